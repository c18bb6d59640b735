/*
 * Runs the kelvo-transcode tool as a separate process and checks its exit status, its standard
 * error and the files it writes, using probe and decode helpers. Each test has its own fixture
 * object, and so its own TempDir for the files it writes. The statuses the tests expect are 0 when
 * all tasks finish, 1 when a task fails or cannot be set up, 2 for a command line the tool
 * refuses, and 130 or 131 after a stop signal.
 */
#include "FFmpeg/ConvertCheck.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;

namespace {

class TranscodeToolTest : public EngineTest {
protected:
  // Starts the tool whose path KELVO_TRANSCODE_TOOL names and waits for it; the result carries the
  // exit status and the captured standard error in Err.
  TToolRun Run(const std::vector<std::string>& arguments) { return RunTool(KELVO_TRANSCODE_TOOL, arguments); }
  TempDir dir;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The container duration from the probe, in seconds; atof gives 0 for an empty entry, so a file
// that is missing or unreadable reads as 0 seconds.
double Seconds(const std::string& path) { return std::atof(ProbeEntry(path, "", "duration").c_str()); }

TEST_F(TranscodeToolTest, ConvertsWithTheOptionsWrittenBeforeTheOutput) {
  const std::string out = dir.File("out.avi");
  // Every option written before out belongs to out: frame size, video codec and audio codec.
  const TToolRun run = Run({"-i", MediaPath("clip.mp4"), "-s", "320x240", "-vcodec", "mpeg4", "-acodec",
                            "libmp3lame", out});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ProbeEntry(out, "v:0", "codec_name"), "mpeg4");
  EXPECT_EQ(ProbeEntry(out, "v:0", "width"), "320");
  EXPECT_EQ(ProbeEntry(out, "v:0", "height"), "240");
  EXPECT_EQ(ProbeEntry(out, "a:0", "codec_name"), "mp3");
  EXPECT_NEAR(Seconds(out), Seconds(MediaPath("clip.mp4")), 0.1);
  auto streams = DecodeFile(out);
  // clip.mp4 lasts 3 seconds at 25 frames a second, so a whole conversion decodes to 75 video
  // frames.
  EXPECT_EQ(streams["video"].Frames, 75);
  EXPECT_EQ(streams["video"].Errors, 0);
  // Not a terminal: plain progress lines, and the last one at the end.
  EXPECT_TRUE(Contains(run.Err, "progress: 100%")) << run.Err;
  // Err is captured through a pipe rather than a terminal, so the progress must not redraw one
  // line with carriage returns.
  EXPECT_FALSE(Contains(run.Err, "\r")) << run.Err;
}

TEST_F(TranscodeToolTest, AnExistingOutputIsKeptUnlessOverwritingIsAllowed) {
  const std::string out = dir.File("out.avi");
  // -t 1 makes the first file one second long, and its bytes are kept to show that the refused run
  // leaves it untouched.
  ASSERT_EQ(Run({"-i", MediaPath("clip.mp4"), "-vcodec", "mpeg4", "-t", "1", out}).Status, 0);
  const std::string first = ReadFileBytes(out);

  const TToolRun refused = Run({"-i", MediaPath("clip.mp4"), "-vcodec", "mpeg4", out});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_TRUE(Contains(refused.Err, "'" + out + "' already exists; -y allows overwriting it")) << refused.Err;
  EXPECT_EQ(ReadFileBytes(out), first);

  const TToolRun overwritten = Run({"-y", "-i", MediaPath("clip.mp4"), "-vcodec", "mpeg4", out});
  EXPECT_EQ(overwritten.Status, 0) << overwritten.Err;
  // 3.0 seconds, not 1, shows that the -y run replaced the one-second file with the whole clip.
  EXPECT_NEAR(Seconds(out), 3.0, 0.1);
}

TEST_F(TranscodeToolTest, AnOutputOverItsOwnInputIsRefusedEvenWithOverwriting) {
  const std::string source = dir.File("source.avi");
  WriteFileBytes(source, ReadFileBytes(MediaPath("clip.avi")));
  const std::string before = ReadFileBytes(source);
  // Here even -y does not allow writing over the task's own input: the status is 1, the message
  // names the file, and the bytes stay the same.
  const TToolRun run = Run({"-y", "-i", source, "-vcodec", "mpeg4", source});
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(Contains(run.Err, source)) << run.Err;
  EXPECT_EQ(ReadFileBytes(source), before);
}

// Each group is a task of its own; options before -i belong to that input, the rest to their output.
TEST_F(TranscodeToolTest, GroupsRunAsSeparateTasksSeveralAtOnce) {
  const std::string a = dir.File("a.mkv"), b = dir.File("b.avi");
  // -ss 2 comes before the first -i, so it applies to that input: 2 seconds into a 3-second clip
  // leaves about 1 second. The options after the second -i apply to b, and -t 1 limits b to 1
  // second.
  const TToolRun run = Run({"--concurrency", "2", "-ss", "2", "-i", MediaPath("clip.mp4"), "-vcodec", "mpeg4",
                            "-an", a, "-i", MediaPath("clip.avi"), "-s", "176x144", "-t", "1", "-ar", "22050", b});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NEAR(Seconds(a), 1.0, 0.15);
  // An empty codec name means a has no audio stream, as -an asked.
  EXPECT_EQ(ProbeEntry(a, "a:0", "codec_name"), "");
  EXPECT_EQ(ProbeEntry(b, "v:0", "width"), "176");
  EXPECT_EQ(ProbeEntry(b, "a:0", "sample_rate"), "22050");
  EXPECT_NEAR(Seconds(b), 1.0, 0.15);
  EXPECT_TRUE(Contains(run.Err, "tasks 2/2 done")) << run.Err;
}

TEST_F(TranscodeToolTest, AFailedTaskIsReportedAndTheOthersStillRun) {
  const std::string bad = dir.File("bad.mkv"), good = dir.File("good.avi");
  // The first task asks for audio copied without decoding and for a volume change, which cannot go
  // together; the second task is valid and must still run.
  const TToolRun run = Run({"-i", MediaPath("clip.mkv"), "-acodec", "copy", "-vol", "300", bad, "-i",
                            MediaPath("clip.mp4"), "-vcodec", "mpeg4", good});
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(Contains(run.Err, "kelvo-transcode: " + bad +
                                    ": -acodec copy and -vol are incompatible (frames are not decoded)"))
      << run.Err;
  struct stat info {};
  // A nonzero stat result means the failed task left no output file behind.
  EXPECT_NE(stat(bad.c_str(), &info), 0);
  EXPECT_EQ(DecodeFile(good)["video"].Frames, 75);
}

TEST_F(TranscodeToolTest, CommandLinesItCannotReadAreRefusedBeforeAnythingRuns) {
  const std::string out = dir.File("out.avi");
  // Every case is refused with status 2, with its message and the usage text on standard error.
  const struct {
    std::vector<std::string> Arguments;
    std::string Message;
  } cases[] = {
      {{out}, "output '" + out + "' has no input: name one with -i before it"},
      {{"-i", MediaPath("clip.mp4")}, "has no output after it"},
      {{"-i", MediaPath("clip.mp4"), out, "-vcodec"}, "missing argument for option '-vcodec'"},
      {{"-i", MediaPath("clip.mp4"), out, "-an"}, "option '-an' is not followed by a file"},
      {{"--concurrency", "0", "-i", MediaPath("clip.mp4"), out}, "--concurrency needs a number from 1 to 64"},
      {{"--fast", "-i", MediaPath("clip.mp4"), out}, "unknown option '--fast'"},
      {{"-metadata", "title=a\nb", "-i", MediaPath("clip.mp4"), out}, "holds a line break"},
      // Options are checked against the option table before any task runs, the first task's too.
      {{"-i", MediaPath("clip.mp4"), "-vcodec", "mpeg4", out, "-i", MediaPath("clip.avi"), "-vcodc", "libx264",
        dir.File("second.avi")},
       "unknown option '-vcodc'"},
      {{"-foo", "1", "-i", MediaPath("clip.mp4"), out}, "unknown option '-foo'"},
      {{"-i", MediaPath("clip.mp4"), "-b", "notanumber", out}, "Invalid value \"notanumber\" for option \"b\""},
      {{"-i", MediaPath("clip.mp4"), "-t", "-5", out}, "the recording time must be positive"},
      {{"-i", MediaPath("clip.mp4"), "-t", "0", out}, "the recording time must be positive"},
      {{"-i", MediaPath("clip.mp4"), "-s", "huge", out}, "Incorrect frame size"},
      {{"-i", MediaPath("clip.mp4"), "-ar", "fast", out}, "fast"},
  };
  for (const auto& c : cases) {
    const TToolRun run = Run(c.Arguments);
    EXPECT_EQ(run.Status, 2) << c.Message;
    EXPECT_TRUE(Contains(run.Err, c.Message)) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "usage: kelvo-transcode")) << run.Err;
  }
  struct stat info {};
  // No refused command line created the output.
  EXPECT_NE(stat(out.c_str(), &info), 0);

  // An option value the table rejects fails the task's set-up, named with its file.
  const TToolRun rejected = Run({"-i", MediaPath("clip.mp4"), "-vcodec", "nosuchcodec", out});
  EXPECT_EQ(rejected.Status, 1);
  EXPECT_TRUE(Contains(rejected.Err, "kelvo-transcode: " + out + ": ")) << rejected.Err;
  EXPECT_TRUE(Contains(rejected.Err, "Unknown encoder 'nosuchcodec'")) << rejected.Err;
}

// A task that would write what another task reads or writes is a command line the tool cannot run: refused
// before anything runs, whichever task would come first, and every file stays as it was.
TEST_F(TranscodeToolTest, FilesSharedBetweenTasksAreRefusedBeforeAnythingRuns) {
  // Copies in the temporary folder, so the refused runs can be shown to leave b's bytes unchanged.
  const std::string a = dir.File("a.ts"), b = dir.File("b.mp4"), c = dir.File("c.mkv"), same = dir.File("same.avi");
  WriteFileBytes(a, ReadFileBytes(MediaPath("bframes.ts")));
  WriteFileBytes(b, ReadFileBytes(MediaPath("clip.mp4")));
  const std::string before = ReadFileBytes(b);
  const struct {
    std::vector<std::string> Arguments;
    std::string Message;
  } cases[] = {
      {{"-y", "-i", a, b, "-i", b, c}, b + ": the output file is input file #0 (" + b + ") of task #1"},
      {{"-y", "-i", b, c, "-i", a, b}, b + ": the output file is input file #0 (" + b + ") of task #0"},
      {{"--concurrency", "2", "-i", b, same, "-i", a, dir.Path() + "/./same.avi"},
       same + ": the output file is also written by task #1"},
  };
  // In the first two cases task #0 writes what task #1 reads, and then the reverse. The third case
  // names one output through "/./", so the clash must be found on the file itself and not its
  // spelling.
  for (const auto& t : cases) {
    const TToolRun run = Run(t.Arguments);
    EXPECT_EQ(run.Status, 2) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "kelvo-transcode: " + t.Message)) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "usage: kelvo-transcode")) << run.Err;
    EXPECT_EQ(ReadFileBytes(b), before);
    struct stat info {};
    EXPECT_NE(stat(c.c_str(), &info), 0);
    EXPECT_NE(stat(same.c_str(), &info), 0);
  }
}

// After "--" a word that begins with a dash is an output's name.
TEST_F(TranscodeToolTest, NamesAfterADoubleDashAreFiles) {
  // The output name is relative, so the working folder becomes dir. It is restored before
  // ASSERT_EQ can return early, so a failure does not leave it changed for later tests.
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  const TToolRun run = Run({"-i", MediaPath("clip.mp4"), "-t", "1", "-vcodec", "mpeg4", "--", "-dash.avi"});
  fs::current_path(before);
  ASSERT_EQ(run.Status, 0) << run.Err;
  // -t 1 at 25 frames a second gives 25 frames.
  EXPECT_EQ(DecodeFile(dir.File("-dash.avi"))["video"].Frames, 25);
}

TEST_F(TranscodeToolTest, PrintsABuiltInPreset) {
  // A preset prints as name=value option lines; an unknown preset name gives status 2.
  const TToolRun run = Run({"--print-preset", "libx264-mp4"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(Contains(run.Out, "=")) << run.Out;
  EXPECT_EQ(Run({"--print-preset", "no-such-preset"}).Status, 2);
}

// The stop goes through the component: tasks end with their trailer written.
TEST_F(TranscodeToolTest, StopSignalsEndTheBatchWithValidShorterFiles) {
  const std::string source = dir.File("long.mp4");
  // Needs an ffmpeg program on the PATH to build a 20-second test source with video and audio.
  const std::string make = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                           "testsrc2=size=160x120:rate=25:duration=20 -f lavfi -i sine=duration=20 "
                           "-c:v mpeg4 -c:a aac '" + source + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // The exit status expected for each stop signal: 131 for SIGQUIT and 130 for the others.
  const std::pair<int, int> signalStatus[] = {{SIGINT, 130}, {SIGTERM, 130}, {SIGHUP, 130}, {SIGQUIT, 131}};
  for (const auto& [signalNumber, status] : signalStatus) {
    // An old file is replaced by the shorter one, which is whole.
    const std::string out = dir.File("stopped" + std::to_string(signalNumber) + ".avi");
    // A 3-byte file that -y lets the tool replace; afterwards it must hold a whole, shorter
    // conversion.
    WriteFileBytes(out, "old");
    // Reading at the input's own rate makes the conversion last its 20 seconds.
    TToolProcess tool(KELVO_TRANSCODE_TOOL, {"-y", "-re", "-i", source, "-vcodec", "mpeg4", out});
    ASSERT_TRUE(tool.Started());
    // If no progress line appears within 15 seconds, the signal is sent anyway and the checks
    // below show what went wrong.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The first plain progress line comes two seconds in.
    while (!Contains(tool.ErrSoFar(), "progress:") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tool.Signal(signalNumber);
    const TToolRun run = tool.Wait();
    EXPECT_EQ(run.Status, status) << signalNumber << "\n" << run.Err;
    // Between 0.5 and 15 seconds: the stop came after some output was written and before the
    // 20-second source ended.
    const double seconds = Seconds(out);
    EXPECT_GT(seconds, 0.5);
    EXPECT_LT(seconds, 15.0);
    auto streams = DecodeFile(out);
    EXPECT_GT(streams["video"].Frames, 10);
    EXPECT_EQ(streams["video"].Errors, 0);
    EXPECT_EQ(streams["audio"].Errors, 0);
  }
  // Nothing but the sources and the stopped files: no temporary file stayed behind.
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_TRUE(entry.path().extension() == ".avi" || entry.path().extension() == ".mp4") << entry.path();
}

}  // namespace
