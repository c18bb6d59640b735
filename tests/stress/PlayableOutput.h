#pragma once
#include <string>

// A converted or stopped output as a player takes it: not empty, and every stream decodes to its end without
// an error, by the engine and by Debian's ffmpeg. The media libraries must be loaded.
void ExpectPlayableOutput(const std::string& path);

// Peak and current resident memory of this process in kB, from /proc/self/status.
struct TResidentMemory {
  long PeakKb = 0, CurrentKb = 0;
};
TResidentMemory ResidentMemory();
