// kelvo-transcode beside Debian's ffmpeg on the same inputs and options: every output stream must start, last
// and hold as many packets as ffmpeg's, within one frame. The inputs are the awkward ones real files are made
// of (B-frames, late and broken sound, streams that start late); a new case is one more row of the table.
#include "support/TempDir.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TOutputSpec {
  std::vector<std::string> Options;  // written before the output's name, for both tools
  std::string Name;                  // file name; its extension picks the container
};

struct TDiffCase {
  std::string Name;
  std::string Fixture;
  std::vector<std::string> InputOptions;  // before -i
  std::vector<TOutputSpec> Outputs;
};

void PrintTo(const TDiffCase& c, std::ostream* os) { *os << c.Name; }

// What ffprobe reads of one stream's packets.
struct TStreamTimes {
  std::string Type;
  int Packets = 0;
  double Start = 1e300;  // earliest presentation time, seconds
  double End = -1e300;   // latest presentation time plus duration
  double LongestPacket = 0;
  int SampleRate = 0;
};

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Capture(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  if (!pipe) return output;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, got);
  return output;
}

// Streams in file order, keyed "video 0", "audio 0", "video 1"... so that both files' streams pair up by kind.
std::map<std::string, TStreamTimes> ReadStreams(const std::string& path) {
  std::map<int, TStreamTimes> byIndex;
  std::istringstream streams(Capture("ffprobe -v error -show_entries stream=index,codec_type,sample_rate -of csv=p=0 " +
                                     Quote(path)));
  for (std::string line; std::getline(streams, line);) {
    int index = 0, rate = 0;
    char type[32] = {};
    if (std::sscanf(line.c_str(), "%d,%31[a-z],%d", &index, type, &rate) >= 2) {
      byIndex[index].Type = type;
      byIndex[index].SampleRate = rate;
    }
  }
  std::istringstream packets(
      Capture("ffprobe -v error -show_entries packet=stream_index,pts_time,duration_time -of csv=p=0 " + Quote(path)));
  for (std::string line; std::getline(packets, line);) {
    int index = 0;
    double pts = 0, duration = 0;
    const int fields = std::sscanf(line.c_str(), "%d,%lf,%lf", &index, &pts, &duration);
    if (fields < 2 || !byIndex.count(index)) continue;
    if (fields < 3) duration = 0;
    TStreamTimes& s = byIndex[index];
    ++s.Packets;
    s.Start = std::min(s.Start, pts);
    s.End = std::max(s.End, pts + duration);
    s.LongestPacket = std::max(s.LongestPacket, duration);
  }
  std::map<std::string, TStreamTimes> byKind;
  std::map<std::string, int> seen;
  for (auto& [index, s] : byIndex) byKind[s.Type + " " + std::to_string(seen[s.Type]++)] = s;
  return byKind;
}

std::string Describe(const TStreamTimes& s) {
  char text[160];
  std::snprintf(text, sizeof text, "%d packets, %.3f s to %.3f s", s.Packets, s.Start, s.End);
  return text;
}

class DifferentialTest : public ::testing::TestWithParam<TDiffCase> {
protected:
  TempDir dir;

  // Runs one tool over the case, its outputs named with a prefix; the outputs' paths.
  std::vector<std::string> Convert(const std::string& program, const std::vector<std::string>& leading,
                                   const std::string& prefix) {
    const TDiffCase& c = GetParam();
    std::vector<std::string> arguments = leading;
    arguments.insert(arguments.end(), c.InputOptions.begin(), c.InputOptions.end());
    arguments.push_back("-i");
    arguments.push_back(MediaPath(c.Fixture));
    std::vector<std::string> paths;
    for (const TOutputSpec& out : c.Outputs) {
      arguments.insert(arguments.end(), out.Options.begin(), out.Options.end());
      paths.push_back(dir.File(prefix + out.Name));
      arguments.push_back(paths.back());
    }
    const TToolRun run = RunTool(program, arguments);
    EXPECT_EQ(run.Status, 0) << program << ": " << run.Err;
    return paths;
  }
};

TEST_P(DifferentialTest, OutputStreamsMatchFfmpegs) {
  const std::vector<std::string> ours = Convert(KELVO_TRANSCODE_TOOL, {"-y"}, "kelvo-");
  const std::vector<std::string> theirs =
      Convert("/usr/bin/ffmpeg", {"-hide_banner", "-nostdin", "-v", "error", "-y"}, "ffmpeg-");
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    const auto reference = ReadStreams(theirs[i]);
    const auto produced = ReadStreams(ours[i]);
    ASSERT_FALSE(reference.empty()) << "ffmpeg made nothing readable of " << theirs[i];
    for (const auto& [kind, want] : reference) {
      SCOPED_TRACE(GetParam().Outputs[i].Name + ", " + kind + ": ffmpeg " + Describe(want));
      auto found = produced.find(kind);
      ASSERT_NE(found, produced.end()) << "no such stream in our output";
      const TStreamTimes& got = found->second;
      // One frame: a picture, or an audio packet, and never less than 1024 samples.
      double frame = want.LongestPacket;
      if (want.Type == "audio" && want.SampleRate > 0) frame = std::max(frame, 1024.0 / want.SampleRate);
      frame += 1e-3;  // time stamps are rounded to the containers' clocks
      EXPECT_NEAR(got.Start, want.Start, frame) << "ours: " << Describe(got);
      EXPECT_NEAR(got.End, want.End, frame) << "ours: " << Describe(got);
      EXPECT_NEAR(got.Packets, want.Packets, 1) << "ours: " << Describe(got);
    }
    for (const auto& [kind, got] : produced)
      EXPECT_TRUE(reference.count(kind)) << GetParam().Outputs[i].Name << ": a stream ffmpeg does not write, "
                                         << kind;
  }
}

const std::vector<std::string> kEncode = {"-vcodec", "mpeg4", "-acodec", "mp2"};
const std::vector<std::string> kCopy = {"-vcodec", "copy", "-acodec", "copy"};

std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

const TDiffCase kCases[] = {
    // Stream copy keeps every picture of a stream whose first key frame is decoded before time 0.
    {"CopyBFramesMp4", "bframes.mp4", {}, {{kCopy, "copy.mp4"}}},
    {"CopyBFramesMp4ToMkv", "bframes.mp4", {}, {{kCopy, "copy.mkv"}}},
    {"CopyBFramesTs", "bframes.ts", {}, {{kCopy, "copy.ts"}}},
    {"EncodeBFramesMp4", "bframes.mp4", {}, {{kEncode, "encoded.mkv"}}},
    {"EncodeBFramesTs", "bframes.ts", {}, {{kEncode, "encoded.mkv"}}},
    // One input into two outputs: one copies, one encodes, from the same packets and frames.
    {"CopyAndEncodeOneInput", "clip.mp4", {}, {{kCopy, "copy.mkv"}, {kEncode, "encoded.avi"}}},
    {"CopyAndEncodeBFrames", "bframes.mp4", {}, {{kCopy, "copy.mkv"}, {kEncode, "encoded.mkv"}}},
    {"TwoEncodingsOfLateSound", "late1s.mp4", {}, {{kEncode, "one.mkv"}, {With(kEncode, {"-ar", "22050"}), "two.mkv"}}},
    // Seeking before the input, then cutting exactly.
    {"SeekInputEncodeTs", "bframes.ts", {"-ss", "2"}, {{kEncode, "seek.mkv"}}},
    {"SeekInputEncodeMp4", "bframes.mp4", {"-ss", "2"}, {{kEncode, "seek.mkv"}}},
    {"SeekInputCopyMp4", "bframes.mp4", {"-ss", "2"}, {{kCopy, "seek.mkv"}}},
    // A start time on the output: decoded from the beginning, output from the start time.
    {"SeekOutputEncodeMp4", "bframes.mp4", {}, {{With(kEncode, {"-ss", "2"}), "seek.mkv"}}},
    {"RecordingTimeEncode", "bframes.mp4", {}, {{With(kEncode, {"-t", "3"}), "three.mkv"}}},
    {"RecordingTimeCopy", "bframes.mp4", {}, {{With(kCopy, {"-t", "3"}), "three.mkv"}}},
    // Sound with a hole and sound that starts late, followed (sync 0) or filled (sync 1).
    {"GapSync0", "gapaudio.mkv", {}, {{With(kEncode, {"-async", "0"}), "gap.mkv"}}},
    {"GapSync1", "gapaudio.mkv", {}, {{With(kEncode, {"-async", "1"}), "gap.mkv"}}},
    {"LateSoundSync0", "late1s.mp4", {}, {{With(kEncode, {"-async", "0"}), "late.mkv"}}},
    {"LateSoundSync1", "late1s.mp4", {}, {{With(kEncode, {"-async", "1"}), "late.mkv"}}},
    {"LateSoundSync1TwoOutputs", "late1s.mp4", {},
     {{With(kEncode, {"-async", "1"}), "one.mkv"}, {With(kEncode, {"-async", "1"}), "two.mkv"}}},
};

INSTANTIATE_TEST_SUITE_P(AgainstFfmpeg, DifferentialTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TDiffCase>& info) { return info.param.Name; });

}  // namespace
