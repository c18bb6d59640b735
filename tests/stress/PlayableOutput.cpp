/*
 * Gives the stress tests a playability check, decoding a file with DecodeFile and again with the
 * ffmpeg program into a null sink, and a reader of this process's peak and current resident
 * memory.
 */
#include "stress/PlayableOutput.h"

#include "FFmpeg/ConvertCheck.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

void ExpectPlayableOutput(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  ASSERT_FALSE(error) << path << ": " << error.message();
  ASSERT_GT(size, 0u) << path;
  const auto streams = DecodeFile(path);
  ASSERT_FALSE(streams.empty()) << path << " does not open";
  for (const auto& [type, stream] : streams) EXPECT_EQ(stream.Errors, 0) << path << ", " << type;
  const TToolRun check = RunTool("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
  EXPECT_EQ(check.Status, 0) << path;
  EXPECT_EQ(check.Err, "") << path;
}

TResidentMemory ResidentMemory() {
  TResidentMemory memory;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // substr(6) skips the label; stol skips the leading spaces and stops before the kB unit.
    if (line.rfind("VmHWM:", 0) == 0) memory.PeakKb = std::stol(line.substr(6));
    if (line.rfind("VmRSS:", 0) == 0) memory.CurrentKb = std::stol(line.substr(6));
  }
  return memory;
}
