#pragma once
// Hidden work files beside an output's target (".NAME.xxxxxxxxxx.part", a file or a folder). The writer
// holds a lock on each for as long as it exists, so a later run tells the parts of a process that was killed
// from those of a conversion still under way, on this machine or another one sharing the folder.
#include <string>

struct TPart {
  std::string Path;
  int LockFd = -1;  // open on the part, locked
};

// Makes a new part for the file named base in folder: an empty file, or an empty folder when asked, locked
// until ReleasePart. 0, or a negative error code.
int CreatePart(const std::string& folder, const std::string& base, bool isFolder, TPart& part);
// Drops the lock; the part itself was renamed or removed by its owner before.
void ReleasePart(TPart& part);
// Removes from folder the parts whose writer is gone: nobody holds their lock and they are not brand new
// (a part is made a moment before it is locked). Parts of other users, and names not of our form, stay.
void RemoveStaleParts(const std::string& folder);
// The folder a path is in: "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& path);
