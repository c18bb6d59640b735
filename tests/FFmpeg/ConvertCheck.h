#pragma once
// What conversion tests check a converted file with: the engine's probe and a decode loop, and Debian's
// ffprobe as a second opinion.
#include "support/EngineTest.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Engine tests that run conversions on the main thread. Log lines are taken on whatever thread writes them, so
// a test reads everything that was logged as soon as the conversion returns, without serving the main thread.
class ConversionTest : public EngineTest {
protected:
  void SetUp() override;
  void TearDown() override;

  std::mutex logMutex;  // guards logged
};

// One stream of a converted file, decoded to its end.
struct TDecodedStream {
  std::string Codec;       // decoder name
  int Frames = 0;          // pictures, audio frames or subtitles
  std::string Text;        // subtitles: the text of each, one a line
  int64_t Samples = 0;     // audio samples per channel
  int Errors = 0;          // packets or frames the decoder refused
  double StartSeconds = -1;  // time stamp of the first frame
  double EndSeconds = 0;     // end of the last frame, from its time stamp and duration
  // Audio: the widest break in the time stamps, from the end of one frame to the time stamp of the next, and
  // where the frame after it starts.
  double LongestBreak = 0;
  double AfterBreakSeconds = -1;
  int Width = 0, Height = 0, SampleRate = 0, Channels = 0;
  std::vector<uint64_t> Pictures;  // video: a hash of each picture's pixels, in the order they are shown
};

// Every stream of the file by media type ("video", "audio"); empty when the file cannot be opened.
std::map<std::string, TDecodedStream> DecodeFile(const std::string& path);

// A conversion of clip.mp4 ended early, after at least `pictures` of its 75 pictures (stopped at the tenth,
// by default): a complete file that decodes to its end without errors, shorter than the input.
void ExpectStoppedOutput(const std::string& path, int pictures = 10);

// ffprobe's value of one entry for a stream selector ("v:0", "a:0") or the format (empty selector),
// e.g. ProbeEntry(path, "v:0", "codec_name"). Empty when there is none.
std::string ProbeEntry(const std::string& path, const std::string& selector, const std::string& entry);
