#pragma once
// What the fuzz entry functions share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A folder of this process's own under the system's temporary folder, removed when the process exits.
const std::string& ScratchFolder();
// Writes the bytes to a file of the scratch folder, replacing it; its path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);
// Removes everything in the scratch folder.
void ClearScratchFolder();
// The bytes cut at every NUL.
std::vector<std::string> NulSeparatedWords(const uint8_t* data, size_t size);
// Loads the media libraries once and keeps their log and the engine's quiet. Aborts when they are missing.
void LoadMediaLibrariesQuietly();
// A broken promise: the message on stderr, then abort, which both libFuzzer and the test suite report.
[[noreturn]] void FuzzFailure(const std::string& message);
