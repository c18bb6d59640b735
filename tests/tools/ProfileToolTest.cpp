// kelvo-transcode --profile: conversions with the converter's profiles, their dry run, the profile list, the
// choices of a given settings file, the output folder, and refusals.
#include "FFmpeg/ConvertCheck.h"
#include "Platform/IniFile.h"
#include "profiles/Catalogue.h"
#include "profiles/FormatFile.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <map>
#include <sstream>

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every file below a folder, by name relative to it, with its size.
std::map<std::string, uintmax_t> FilesIn(const std::string& folder) {
  std::map<std::string, uintmax_t> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), folder).string()] = entry.file_size();
  return files;
}

class ProfileToolTest : public ::testing::Test {
protected:
  void SetUp() override { WriteFileBytes(settings, "[settings]\n"); }

  TToolRun Run(std::vector<std::string> arguments) { return RunTool(KELVO_TRANSCODE_TOOL, arguments); }
  // A conversion with this test's settings file into out/.
  TToolRun Convert(const std::string& code, std::vector<std::string> more, const std::string& file) {
    std::vector<std::string> arguments{"--profile", code, "--settings", settings, "--output-dir", out};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back(file);
    return Run(arguments);
  }
  TToolRun RunShell(const std::string& commandLine) {
    return RunTool("/bin/sh", {"-c", std::string(KELVO_TRANSCODE_TOOL) + " " + commandLine});
  }

  TempDir dir;
  const std::string settings = dir.File("settings.ini");
  const std::string out = dir.File("out");
};

// The x264 settings a file was encoded with, as the encoder writes them into its first picture.
std::string X264Settings(const std::string& bytes) {
  const size_t start = bytes.find("x264 - core");
  return start == std::string::npos ? std::string() : bytes.substr(start, bytes.find('\0', start) - start);
}

// The printed line is what the profile does: run by hand it writes the file the profile writes, with the frame
// hook as the batch runs it and without.
TEST_F(ProfileToolTest, DryRunPrintsArgumentsThatMakeTheSameFile) {
  struct TCase {
    const char* Edition;
    const char* Code;
    const char* Extension;
    const char* Shows;  // part of the printed line
    bool Exact;         // the encoder gives the same bytes each time
  } const cases[] = {
      {"video", "0", "mp4", "-vcodec mpeg4", true},                // a device profile with MPEG-4 video
      {"video", "1", "mp4", "-vpre libx264-ipod", false},          // H.264 with the device's settings
      {"video", "2700", "mp3", "-vn -i", true},                    // sound only: no picture is decoded
      {"video", "2201", "mpg", "-target pal-dvd", true},           // a disc target
      {"video", "2601", "mpg", "-target dvd -acodec mp2", true},   // the target's codec gives way to the profile's
      {"divx", "0", "avi", "-vcodec", true},
  };
  for (const TCase& c : cases)
    for (const bool hook : {true, false}) {
      SCOPED_TRACE(std::string(c.Edition) + " " + c.Code + (hook ? " with the hook" : " without the hook"));
      std::filesystem::remove_all(out);
      std::vector<std::string> options{"--edition", c.Edition};
      if (!hook) options.push_back("--no-hook");
      std::vector<std::string> dryOptions = options;
      dryOptions.push_back("--dry-run");
      const TToolRun dry = Convert(c.Code, dryOptions, MediaPath("clip.mp4"));
      ASSERT_EQ(dry.Status, 0) << dry.Err;
      const std::vector<std::string> lines = Lines(dry.Out);
      ASSERT_EQ(lines.size(), 1u) << dry.Out;
      EXPECT_TRUE(Contains(lines[0], c.Shows)) << lines[0];
      EXPECT_EQ(lines[0].rfind("--identity-hook ", 0) == 0, hook) << lines[0];
      EXPECT_TRUE(FilesIn(out).empty()) << "a dry run wrote a file";

      const std::string first = out + "/clip_(new)." + c.Extension, second = out + "/clip_(new_1)." + c.Extension;
      ASSERT_TRUE(Contains(lines[0], first)) << lines[0];
      const TToolRun byHand = RunShell(lines[0]);
      ASSERT_EQ(byHand.Status, 0) << byHand.Err;
      const TToolRun profile = Convert(c.Code, options, MediaPath("clip.mp4"));
      ASSERT_EQ(profile.Status, 0) << profile.Err;
      const std::string a = ReadFileBytes(first), b = ReadFileBytes(second);
      ASSERT_FALSE(a.empty());
      if (c.Exact) {
        EXPECT_TRUE(a == b) << "the profile's own conversion differs from its printed line";
        continue;
      }
      // Threaded rate control varies from run to run; the settings and the streams may not.
      EXPECT_FALSE(X264Settings(a).empty());
      EXPECT_EQ(X264Settings(a), X264Settings(b));
      for (const char* entry : {"codec_name", "width", "height", "nb_frames"})
        EXPECT_EQ(ProbeEntry(first, "v:0", entry), ProbeEntry(second, "v:0", entry)) << entry;
      for (const char* entry : {"codec_name", "sample_rate", "channels", "nb_frames"})
        EXPECT_EQ(ProbeEntry(first, "a:0", entry), ProbeEntry(second, "a:0", entry)) << entry;
    }
}

TEST_F(ProfileToolTest, ListsEveryProfileOfTheEditionWithCaptionAndExtension) {
  struct TCase {
    const char* Edition;
    const TCatalogue& (*Catalogue)();
    const char* FormatFile;
  } const cases[] = {{"video", VideoCatalogue, "kelvovideoformat.ini"}, {"divx", DivxCatalogue, "kelvodivxformat.ini"}};
  size_t total = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Edition);
    const TToolRun run = Run({"--list-profiles", "--edition", c.Edition});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    const std::vector<int> codes = FormatCodes(c.Catalogue());
    ASSERT_EQ(lines.size(), codes.size());
    const QString formatFile = QString::fromStdString(
        std::filesystem::path(KELVO_TRANSCODE_TOOL).parent_path().append(c.FormatFile).string());
    for (size_t i = 0; i < codes.size(); ++i) {
      const std::string expected = std::to_string(codes[i]) + "\t" +
                                   ProfileCaption(c.Catalogue(), codes[i]).toStdString() + "\t" +
                                   Profiles::TProfileDefinition(formatFile, codes[i]).FileExt().toStdString();
      EXPECT_EQ(lines[i], expected);
    }
    total += lines.size();
  }
  EXPECT_EQ(total, 144u);
}

// The choices and the output folder come from the given settings file, which is only read; a profile without
// choices there takes its defaults.
TEST_F(ProfileToolTest, TakesChoicesAndOutputFolderFromTheSettingsFileWithoutWritingIt) {
  const std::string stored = dir.File("stored");
  WriteFileBytes(settings, "[settings]\nOutPutDir=" + stored +
                               "\n[formatInfo0]\niVideoSize=-1\nparaVideoSize=176x144\nparaVideoEncoder=mpeg4\n"
                               "paraAudioEncoder=libfaac\nparaSampleRate=22050\nparaChannel=1\nparaZoom=full\n");
  const std::string before = ReadFileBytes(settings);
  const TToolRun chosen = Run({"--profile", "0", "--settings", settings, MediaPath("clip.mp4")});
  ASSERT_EQ(chosen.Status, 0) << chosen.Err;
  const std::string file = stored + "/clip_(new).mp4";
  EXPECT_EQ(ProbeEntry(file, "v:0", "width"), "176");
  EXPECT_EQ(ProbeEntry(file, "v:0", "height"), "144");
  EXPECT_EQ(ProbeEntry(file, "a:0", "sample_rate"), "22050");
  EXPECT_EQ(ProbeEntry(file, "a:0", "channels"), "1");

  // Profile 1 has no choices in the file: its default items, as the option panel stores them.
  const TToolRun defaults = Run({"--profile", "1", "--settings", settings, MediaPath("clip.mp4")});
  ASSERT_EQ(defaults.Status, 0) << defaults.Err;
  EXPECT_EQ(ProbeEntry(stored + "/clip_(new_1).mp4", "v:0", "codec_name"), "h264");
  EXPECT_EQ(ProbeEntry(stored + "/clip_(new_1).mp4", "v:0", "width"), "320");
  EXPECT_EQ(ReadFileBytes(settings), before);
}

// --output-dir wins over the stored folder, is created with its parents, and a second run never overwrites.
TEST_F(ProfileToolTest, OutputFolderIsCreatedAndEachRunTakesAFreeName) {
  WriteFileBytes(settings, "[settings]\nOutPutDir=" + dir.File("stored") + "\n");
  const std::string nested = dir.File("a/b/c");
  const std::string source = dir.File("my clip 'one'.avi");
  std::filesystem::copy_file(MediaPath("clip.avi"), source);
  for (int run = 0; run < 2; ++run) {
    const TToolRun converted = Run({"--profile", "0", "--settings", settings, "--output-dir", nested, source});
    ASSERT_EQ(converted.Status, 0) << converted.Err;
  }
  // The printed line quotes the names for the shell, quotes and spaces included.
  const TToolRun dry = Run({"--profile", "0", "--settings", settings, "--output-dir", nested, "--dry-run", source});
  ASSERT_EQ(dry.Status, 0) << dry.Err;
  const TToolRun byHand = RunShell(dry.Out);
  ASSERT_EQ(byHand.Status, 0) << dry.Out << byHand.Err;
  const auto files = FilesIn(nested);
  EXPECT_EQ(files.size(), 3u);
  EXPECT_TRUE(files.count("my clip 'one'_(new).mp4") && files.count("my clip 'one'_(new_1).mp4") &&
              files.count("my clip 'one'_(new_2).mp4"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("stored")));
  EXPECT_EQ(ReadFileBytes(source), ReadFileBytes(MediaPath("clip.avi")));
}

// Each refusal says what is wrong, ends with a status other than 0 and leaves no empty output behind; a file
// that cannot be read is named and skipped while the others convert.
TEST_F(ProfileToolTest, RefusalsAreNamedAndLeaveNoEmptyOutput) {
  const std::string missing = dir.File("missing.mp4");
  const std::string garbage = dir.File("garbage.mp4");
  WriteFileBytes(garbage, std::string(4096, 'x'));
  struct TCase {
    std::vector<std::string> Arguments;
    int Status;
    std::string Message;
    size_t Outputs;
  } const cases[] = {
      {{"--profile", "9999", "--settings", settings, "--output-dir", out, MediaPath("clip.mp4")}, 2,
       "the video edition has no profile 9999", 0},
      {{"--profile", "1", "--edition", "divx", "--settings", settings, "--output-dir", out, MediaPath("clip.mp4")}, 2,
       "the divx edition has no profile 1", 0},
      {{"--profile", "1", "--edition", "audio", MediaPath("clip.mp4")}, 2, "--edition is video or divx", 0},
      {{"--profile", "ipod", MediaPath("clip.mp4")}, 2, "--profile needs a format code", 0},
      {{"--profile", "1", "--settings", settings}, 2, "no file to convert", 0},
      {{"--profile", "1", "--settings", dir.File("none.ini"), MediaPath("clip.mp4")}, 2,
       "the settings file '" + dir.File("none.ini") + "' does not exist", 0},
      {{"--profile", "0", "--settings", settings, "--output-dir", out, "--frobnicate", MediaPath("clip.mp4")}, 2,
       "unknown option '--frobnicate'", 0},
      {{"--profile", "0", "--settings", settings, "--output-dir", out, missing, MediaPath("clip.mp4")}, 1,
       missing + ": No such file or directory; skipped", 1},
      {{"--profile", "0", "--settings", settings, "--output-dir", out, garbage}, 1, garbage + ": ", 0},
      {{"--profile", "0", "--settings", settings, "--output-dir", out, "--dry-run", missing}, 1,
       missing + ": No such file or directory; skipped", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    std::filesystem::remove_all(out);
    const TToolRun run = Run(c.Arguments);
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "kelvo-transcode: " + c.Message)) << run.Err;
    const auto files = FilesIn(out);
    EXPECT_EQ(files.size(), c.Outputs);
    for (const auto& [name, size] : files) EXPECT_GT(size, 0u) << name;
  }
}

TEST_F(ProfileToolTest, HelpDescribesTheHookAndTheDefaultAnswer) {
  const TToolRun run = Run({"--profile", "--help"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(Contains(run.Out, "--no-hook")) << run.Out;
  EXPECT_TRUE(Contains(run.Out, "320x240")) << run.Out;
}

}  // namespace
