// Outputs that need more than the input gives them: picture formats the encoders take, the program streams'
// mux rate and buffer sizes beside what Debian's ffmpeg writes for the same streams, and the log lines that
// explain a conversion.
#include "FFmpeg/ConvertCheck.h"
#include "FFmpeg/CustomFFmpeg.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using TOptions = std::vector<std::pair<std::string, std::string>>;

class OutputFidelityTest : public ConversionTest {
protected:
  TempDir dir;

  // Converts clip.mp4 with the options set between opening the input and the output.
  void Convert(TCustomFFmpeg& engine, const std::string& output, const TOptions& options) {
    ASSERT_TRUE(engine.OpenInput(MediaPath("clip.mp4"))) << engine.LastError();
    for (const auto& [name, value] : options) engine.SetOption(name, value);
    ASSERT_GE(engine.OpenOutput(output, false), 1) << engine.LastError();
    engine.StartConvert(false);
  }

  int CountLogged(const std::string& part) const {
    return static_cast<int>(std::count_if(logged.begin(), logged.end(), [&](const TLoggedLine& line) {
      return line.Text.find(part) != std::string::npos;
    }));
  }
};

struct TPictureFormatCase {
  const char* Name;
  const char* Output;
  TOptions Options;
  const char* PixelFormat;  // as ffprobe names the output's
  double Rate;              // pictures a second of the output
};

// The input's yuv420p goes to each encoder only when it takes it at the task's strictness: the JPEG encoders
// want full range, and DV's format follows its profile for the picture size (4:1:1 for NTSC).
TEST_F(OutputFidelityTest, EachEncoderGetsAPictureFormatItTakes) {
  const TOptions pal = {{"vcodec", "dvvideo"}, {"s", "720x576"}, {"acodec", "pcm_s16le"}, {"ar", "48000"}, {"ac", "2"}};
  TOptions ntsc = pal;
  ntsc[1].second = "720x480";
  ntsc.push_back({"r", "30000/1001"});
  const TPictureFormatCase cases[] = {
      {"mjpeg", "mjpeg.avi", {{"vcodec", "mjpeg"}}, "yuvj420p", 25},
      {"mjpeg, unofficial", "mjpeg-unofficial.avi", {{"vcodec", "mjpeg"}, {"strict", "unofficial"}}, "yuv420p", 25},
      {"ljpeg", "ljpeg.avi", {{"vcodec", "ljpeg"}}, "yuvj420p", 25},
      {"dv pal", "pal.dv", pal, "yuv420p", 25},
      {"dv ntsc", "ntsc.dv", ntsc, "yuv411p", 30000.0 / 1001},
  };
  for (const TPictureFormatCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string output = dir.File(c.Output);
    TCustomFFmpeg engine;
    Convert(engine, output, c.Options);
    ASSERT_FALSE(engine.Failed()) << engine.ErrorMessage();
    EXPECT_EQ(ProbeEntry(output, "v:0", "pix_fmt"), c.PixelFormat);
    auto streams = DecodeFile(output);
    EXPECT_EQ(streams["video"].Errors, 0);
    EXPECT_EQ(streams["video"].Frames, std::lround(3 * c.Rate));
    EXPECT_EQ(streams["audio"].Errors, 0);
    EXPECT_GT(streams["audio"].Samples, 0);
  }
}

// What a program stream's headers say: pack headers with their mux rate, and the buffer bound of each stream
// in the first system header.
struct TProgramStream {
  int Packs = 0;
  int64_t MuxRate = 0;  // bytes a second, the largest of the packs
  std::vector<std::pair<int, int>> Buffers;  // stream id, buffer size in bytes
};

TProgramStream ReadProgramStream(const std::string& path) {
  const std::string data = ReadFileBytes(path);
  const auto byte = [&](size_t at) { return at < data.size() ? static_cast<uint8_t>(data[at]) : 0; };
  TProgramStream result;
  const std::string packStart("\0\0\1\xba", 4), systemStart("\0\0\1\xbb", 4);
  for (size_t at = data.find(packStart); at != std::string::npos; at = data.find(packStart, at + 4)) {
    ++result.Packs;
    int64_t rate;
    if ((byte(at + 4) >> 6) == 1)  // MPEG-2 pack: 22 bits after the 6 bytes of clock
      rate = (byte(at + 10) << 14) | (byte(at + 11) << 6) | (byte(at + 12) >> 2);
    else  // MPEG-1 pack: 22 bits between markers after the 5 bytes of clock
      rate = ((byte(at + 9) & 0x7f) << 15) | (byte(at + 10) << 7) | (byte(at + 11) >> 1);
    result.MuxRate = std::max(result.MuxRate, rate * 50);
  }
  if (const size_t at = data.find(systemStart); at != std::string::npos) {
    const size_t length = (byte(at + 4) << 8) | byte(at + 5);
    // Six bytes of bounds and flags, then three bytes a stream while the first bit is set.
    for (size_t entry = at + 12; entry + 3 <= at + 6 + length && (byte(entry) & 0x80); entry += 3) {
      const int bound = ((byte(entry + 1) & 0x1f) << 8) | byte(entry + 2);
      result.Buffers.push_back({byte(entry), bound * ((byte(entry + 1) & 0x20) ? 1024 : 128)});
    }
  }
  return result;
}

struct TProgramStreamCase {
  const char* Name;
  TOptions Options;
  std::vector<std::string> Reference;  // the same for Debian's ffmpeg
};

// The encoders' rate and buffer limits reach the muxer: without them it falls back to a made-up mux rate,
// a 230 KB video buffer and a handful of pack headers, and a VCD or DVD player's buffer would be wrong.
TEST_F(OutputFidelityTest, ProgramStreamsDeclareTheMuxRateAndBuffersTheReferenceDoes) {
  const TProgramStreamCase cases[] = {
      {"plain mpg", {}, {}},
      {"mpeg2 mpg", {{"vcodec", "mpeg2video"}}, {"-vcodec", "mpeg2video"}},
      {"vcd", {{"target", "vcd"}}, {"-target", "pal-vcd"}},
      {"pal dvd", {{"target", "pal-dvd"}}, {"-target", "pal-dvd"}},
      {"ntsc dvd", {{"target", "ntsc-dvd"}}, {"-target", "ntsc-dvd"}},
  };
  const auto near = [](double ours, double theirs) { return std::abs(ours - theirs) <= 0.1 * theirs; };
  for (const TProgramStreamCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string output = dir.File(std::string(c.Name) + ".mpg");
    const std::string reference = dir.File(std::string(c.Name) + " reference.mpg");
    std::vector<std::string> arguments = {"-nostdin", "-v", "warning", "-y", "-i", MediaPath("clip.mp4")};
    arguments.insert(arguments.end(), c.Reference.begin(), c.Reference.end());
    arguments.push_back(reference);
    const TToolRun run = RunTool("/usr/bin/ffmpeg", arguments);
    ASSERT_EQ(run.Status, 0) << run.Err;

    logged.clear();
    TCustomFFmpeg engine;
    Convert(engine, output, c.Options);
    ASSERT_FALSE(engine.Failed()) << engine.ErrorMessage();
    const TProgramStream ours = ReadProgramStream(output), theirs = ReadProgramStream(reference);
    ASSERT_GT(theirs.Packs, 0);
    EXPECT_TRUE(near(ours.Packs, theirs.Packs)) << ours.Packs << " pack headers, reference " << theirs.Packs;
    EXPECT_TRUE(near(ours.MuxRate, theirs.MuxRate)) << ours.MuxRate << " B/s, reference " << theirs.MuxRate;
    ASSERT_EQ(ours.Buffers.size(), theirs.Buffers.size());
    for (size_t i = 0; i < ours.Buffers.size(); ++i) {
      EXPECT_EQ(ours.Buffers[i].first, theirs.Buffers[i].first);
      EXPECT_TRUE(near(ours.Buffers[i].second, theirs.Buffers[i].second))
          << "stream 0x" << std::hex << ours.Buffers[i].first << std::dec << ": " << ours.Buffers[i].second
          << " bytes, reference " << theirs.Buffers[i].second;
    }
    // The muxer's own complaints are the reference's, no more.
    for (const char* warning : {"VBV buffer size not set", "buffer underflow"})
      EXPECT_EQ(CountLogged(warning) > 0, run.Err.find(warning) != std::string::npos) << warning;
    auto streams = DecodeFile(output);
    EXPECT_EQ(streams["video"].Errors, 0);
    EXPECT_GT(streams["video"].Frames, 0);
    EXPECT_EQ(streams["audio"].Errors, 0);
  }
}

// A stream whose codec counts time unlike its container (MPEG-4 at 29.97 pictures a second counts in
// 1/30000 s) gets a note when its file is opened; MPEG-4 at 25, and H.264 and MPEG-2 counting fields at the
// container's rate, do not.
TEST_F(OutputFidelityTest, ACodecRateUnlikeTheContainersIsNoted) {
  const std::string ntsc = dir.File("ntsc.avi");
  {
    TCustomFFmpeg engine;
    Convert(engine, ntsc, {{"vcodec", "mpeg4"}, {"r", "30000/1001"}});
    ASSERT_FALSE(engine.Failed()) << engine.ErrorMessage();
  }
  const std::string note = "Seems stream 0 codec frame rate differs from container frame rate";
  const std::pair<std::string, const char*> inputs[] = {
      {ntsc, "Seems stream 0 codec frame rate differs from container frame rate: 30000.00 (30000/1) -> 29.97 "
             "(30000/1001)"},
      {MediaPath("clip.avi"), nullptr},
      {MediaPath("bframes.mp4"), nullptr},
      {MediaPath("sizes.ts"), nullptr},
  };
  for (const auto& [input, expected] : inputs) {
    SCOPED_TRACE(input);
    logged.clear();
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInput(input)) << engine.LastError();
    EXPECT_EQ(CountLogged(note), expected ? 1 : 0);
    if (expected) {
      EXPECT_NE(Logged(llInfo, expected), nullptr);
    }
  }
}

// A map whose sync stream is not its source shows it after its entry in the stream mapping.
TEST_F(OutputFidelityTest, TheStreamMappingShowsASyncStreamOtherThanTheSource) {
  TCustomFFmpeg engine;
  Convert(engine, dir.File("mapped.mkv"), {{"map", "0:0"}, {"map", "0:1:0:0"}});
  ASSERT_FALSE(engine.Failed()) << engine.ErrorMessage();
  std::vector<std::string> mapping;
  for (const TLoggedLine& line : logged)
    if (line.Level == llVerbose && (!mapping.empty() || line.Text == "Stream mapping:")) mapping.push_back(line.Text);
  mapping.resize(std::min<size_t>(mapping.size(), 4));
  EXPECT_EQ(mapping, (std::vector<std::string>{"Stream mapping:", "  Stream #0.0 -> #0.0 (Video)",
                                                "  Stream #0.1 -> #0.1 (Audio)", " [sync #0.0 (Video)]"}));
}

}  // namespace
