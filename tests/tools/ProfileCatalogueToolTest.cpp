// Every shipped profile of both editions converts a generated two-second clip through
// kelvo-transcode --profile with its default choices, into the container and codecs the profile names.
#include "FFmpeg/ConvertCheck.h"
#include "FFmpegLoader/FFmpegLoader.h"
#include "profiles/ShippedProfiles.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

namespace {

using Profiles::TProfileDefinition;

// Made once by Debian's ffmpeg; parallel test processes each write their own copy and the last rename wins.
std::string TwoSecondClip() {
  const std::string clip = MediaPath("profile-clip-2s.mp4");
  if (std::filesystem::exists(clip)) return clip;
  const std::string partial = clip + "." + std::to_string(getpid()) + ".mp4";
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:v mpeg4 -q:v 5 -c:a aac -b:a 96k '" +
      partial + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::filesystem::rename(partial, clip);
  return clip;
}

// The demuxer that reads what a muxer writes, where their names differ.
const std::map<std::string, std::string> kReadBy = {
    {"mp4", "mov"}, {"ipod", "mov"}, {"psp", "mov"},  {"3gp", "mov"},  {"3g2", "mov"},      {"mov", "mov"},
    {"dvd", "mpeg"}, {"vob", "mpeg"}, {"svcd", "mpeg"}, {"vcd", "mpeg"}, {"mpeg1video", "mpegvideo"},
    {"mpeg2video", "mpegvideo"}, {"adts", "aac"}, {"oga", "ogg"}, {"matroska", "matroska"}, {"webm", "matroska"},
};

bool ReadAs(const std::string& formatName, const std::string& muxer) {
  const auto alias = kReadBy.find(muxer);
  const std::string expected = alias == kReadBy.end() ? muxer : alias->second;
  size_t start = 0;
  for (size_t comma; (comma = formatName.find(',', start)) != std::string::npos; start = comma + 1)
    if (formatName.compare(start, comma - start, expected) == 0) return true;
  return formatName.substr(start) == expected;
}

class ProfileCatalogueToolTest : public ::testing::TestWithParam<TProfileParam> {
protected:
  void SetUp() override { ASSERT_TRUE(FFLoader().Load(kTranscoderLibraries)) << FFLoader().LastError(); }
  TempDir dir;
};

TEST_P(ProfileCatalogueToolTest, DefaultChoicesConvertIntoTheProfilesContainerAndCodecs) {
  const TEditionFile& edition = kEditions[GetParam().Edition];
  const int code = GetParam().Code;
  const TProfileDefinition definition(QString::fromStdString(ShippedFile(edition)), code);
  const std::string clip = TwoSecondClip();
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  const std::string settings = dir.File("settings.ini"), out = dir.File("out");
  WriteFileBytes(settings, "[settings]\n");

  const TToolRun run = RunTool(KELVO_TRANSCODE_TOOL, {"--profile", std::to_string(code), "--edition", edition.Name,
                                                      "--settings", settings, "--output-dir", out, clip});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string file = out + "/profile-clip-2s_(new)." + definition.FileExt().toStdString();
  ASSERT_TRUE(std::filesystem::exists(file)) << run.Err;

  const AVOutputFormat* container = ContainerOf(definition);
  ASSERT_NE(container, nullptr);
  const std::string formatName = ProbeEntry(file, "", "format_name");
  EXPECT_TRUE(ReadAs(formatName, container->name)) << "written by " << container->name << ", read as " << formatName;

  TVideoStreamInfo source;
  source.Width = 320, source.Height = 240;
  TAudioStreamInfo sourceSound;
  sourceSound.SampleRate = 44100, sourceSound.Channels = 2;
  const TExpectedOutput e = ExpectedOutput(definition, source, sourceSound);
  EXPECT_EQ(ProbeEntry(file, "a:0", "codec_name"), lav::avcodec_get_name(e.AudioCodec));
  EXPECT_EQ(ProbeEntry(file, "a:0", "sample_rate"), std::to_string(e.SampleRate));
  EXPECT_EQ(ProbeEntry(file, "a:0", "channels"), std::to_string(e.Channels));
  if (e.Width == 0) {
    EXPECT_EQ(ProbeEntry(file, "v:0", "codec_name"), "") << "a sound-only profile wrote pictures";
  } else {
    EXPECT_EQ(ProbeEntry(file, "v:0", "codec_name"), lav::avcodec_get_name(e.VideoCodec));
    EXPECT_EQ(ProbeEntry(file, "v:0", "width"), std::to_string(e.Width));
    EXPECT_EQ(ProbeEntry(file, "v:0", "height"), std::to_string(e.Height));
  }
  // Decoded to its end (some containers, swf among them, state no duration): whole and two seconds long.
  // Program streams start after a mux delay, so the span counts from the first frame.
  double start = 1e9, end = 0;
  for (const auto& [type, stream] : DecodeFile(file)) {
    EXPECT_EQ(stream.Errors, 0) << type;
    start = std::min(start, stream.StartSeconds);
    end = std::max(end, stream.EndSeconds);
  }
  EXPECT_NEAR(end - start, 2.0, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Shipped, ProfileCatalogueToolTest, ::testing::ValuesIn(AllProfiles()), ProfileName);

}  // namespace
