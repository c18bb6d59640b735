#pragma once
#include <string>

// Folder of the running executable, without a trailing slash.
std::string ExecutableFolder();
// The user's home folder: $HOME when set, otherwise the password database's entry.
std::string HomeFolder();
// The default output and snapshot folder: the home folder's "videoconverter", always expanded.
std::string DefaultFolder();
// Joins a folder and a name with exactly one "/" between them.
std::string JoinPath(const std::string& folder, const std::string& name);
// The file a replacement of path goes to: a symbolic link stays one, and what it points at is replaced.
std::string ReplacementTarget(const std::string& path);
