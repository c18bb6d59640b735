// kelvo-transcode when things go wrong: each failure says what happened, in the libraries' words and with
// the file named once, and leaves no file behind that was not there before, nor an old file changed.
#include "FFmpeg/ConvertCheck.h"
#include "support/SmallFileSystem.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Every name in a folder, hidden ones included: a temporary file left behind shows up here.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class TranscodeFailureToolTest : public EngineTest {
protected:
  TToolRun Run(const std::vector<std::string>& arguments) { return RunTool(KELVO_TRANSCODE_TOOL, arguments); }

  // A GSM sound file: copied as it is, it fits a WAV file but no Matroska one, whose muxer writes its first
  // bytes before it refuses the codec.
  std::string GsmFile() {
    const std::string path = dir.File("speech.gsm");
    const TToolRun made = RunTool("/usr/bin/ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f",
                                                      "lavfi", "-i", "sine=duration=1:sample_rate=8000", "-ac", "1",
                                                      "-c:a", "libgsm", path});
    EXPECT_EQ(made.Status, 0) << made.Err;
    return path;
  }

  TempDir dir;
};

// A missing file and junk bytes fail their own tasks at set-up; the four good tasks still convert.
TEST_F(TranscodeFailureToolTest, SetUpFailuresFailTheirOwnTaskAndTheOthersRun) {
  const std::string missing = dir.File("missing.mp4");
  const std::string good[] = {dir.File("a.avi"), dir.File("c.avi"), dir.File("e.avi"), dir.File("f.wav")};
  const TToolRun run = Run({"--concurrency", "2", "-i", MediaPath("clip.mp4"), "-t", "1", "-vcodec", "mpeg4", good[0],
                            "-i", missing, dir.File("b.avi"), "-i", MediaPath("clip.avi"), "-t", "1", "-vcodec",
                            "mpeg4", good[1], "-i", MediaPath("notmedia.mp4"), dir.File("d.avi"), "-i",
                            MediaPath("clip.mkv"), "-t", "1", "-vcodec", "mpeg4", good[2], "-i",
                            MediaPath("audio.wav"), "-t", "1", good[3]});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(Occurrences(run.Err, "kelvo-transcode: " + missing + ": No such file or directory\n"), 1) << run.Err;
  EXPECT_EQ(Occurrences(run.Err, "kelvo-transcode: " + MediaPath("notmedia.mp4") + ": Unknown format\n"), 1)
      << run.Err;
  EXPECT_TRUE(Contains(run.Err, "tasks 4/4 done")) << run.Err;
  EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"a.avi", "c.avi", "e.avi", "f.wav"}));
  for (const std::string& out : good) {
    const auto streams = DecodeFile(out);
    EXPECT_FALSE(streams.empty()) << out;
    for (const auto& [type, stream] : streams) EXPECT_EQ(stream.Errors, 0) << out << " " << type;
  }
}

// Whatever fails, and wherever: no new file stays, and a file the task would have replaced stays as it was.
TEST_F(TranscodeFailureToolTest, AFailedTaskLeavesNoFileAndNoOldFileChanged) {
  const std::string gsm = GsmFile();
  const std::string mkv = dir.File("out.mkv"), wav = dir.File("out.wav");
  const struct {
    std::string Case;
    std::vector<std::string> Arguments;
    std::vector<std::string> Existing;  // files there before, with old contents
  } cases[] = {
      {"a header the muxer refuses", {"-i", gsm, "-acodec", "copy", mkv}, {}},
      {"the same over an old file", {"-y", "-i", gsm, "-acodec", "copy", mkv}, {mkv}},
      {"a good output beside a refused one", {"-i", gsm, "-acodec", "pcm_s16le", wav, "-acodec", "copy", mkv}, {}},
      {"both over old files", {"-y", "-i", gsm, "-acodec", "pcm_s16le", wav, "-acodec", "copy", mkv}, {wav, mkv}},
  };
  for (const auto& c : cases) {
    for (const std::string& old : c.Existing) WriteFileBytes(old, "old contents of " + old);
    const std::set<std::string> before = Listing(dir.Path());
    const TToolRun run = Run(c.Arguments);
    EXPECT_EQ(run.Status, 1) << c.Case << "\n" << run.Err;
    EXPECT_TRUE(Contains(run.Err, "kelvo-transcode: ")) << c.Case << "\n" << run.Err;
    EXPECT_EQ(Listing(dir.Path()), before) << c.Case;
    for (const std::string& old : c.Existing) EXPECT_EQ(ReadFileBytes(old), "old contents of " + old) << c.Case;
    for (const std::string& old : c.Existing) fs::remove(old);
  }
}

// A replaced file is replaced whole, at the end: it keeps its permissions, a link to it stays a link, and a
// muxer that reads its file again at the end (mp4 with the index moved to the front) finds it.
TEST_F(TranscodeFailureToolTest, OverwritingReplacesTheOldFileOnlyWhenTheNewOneIsComplete) {
  const std::string kept = dir.File("kept.avi"), target = dir.File("target.avi"), link = dir.File("link.avi");
  const std::string front = dir.File("front.mp4");
  for (const std::string& old : {kept, target, front}) WriteFileBytes(old, "old");
  chmod(kept.c_str(), 0640);
  fs::create_symlink("target.avi", link);
  for (const std::string& out : {kept, link}) {
    const TToolRun run = Run({"-y", "-i", MediaPath("clip.mp4"), "-t", "1", "-vcodec", "mpeg4", out});
    ASSERT_EQ(run.Status, 0) << run.Err;
  }
  const TToolRun run = Run({"-y", "-i", MediaPath("clip.mp4"), "-t", "1", "-movflags", "faststart", front});
  ASSERT_EQ(run.Status, 0) << run.Err;

  EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"front.mp4", "kept.avi", "link.avi", "target.avi"}));
  struct stat info {};
  ASSERT_EQ(stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_TRUE(fs::is_symlink(link));
  for (const std::string& out : {kept, target, front}) EXPECT_EQ(DecodeFile(out)["video"].Frames, 25) << out;
}

// A disk that fills up during the conversion: the old file survives, the partial new one goes.
TEST_F(TranscodeFailureToolTest, AFullDiskKeepsTheOldFileAndSaysSo) {
  TSmallFileSystem small(256 * 1024);
  SKIP_UNLESS_MOUNTED(small);
  const std::string out = small.File("out.avi");
  WriteFileBytes(out, "precious");
  const TToolRun run = Run({"-y", "-i", MediaPath("clip.mp4"), "-vcodec", "rawvideo", "-an", out});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(Occurrences(run.Err, out + ": No space left on device"), 1) << run.Err;
  EXPECT_FALSE(Contains(run.Err, out + ": " + out)) << run.Err;
  EXPECT_EQ(Listing(small.Path()), (std::set<std::string>{"out.avi"}));
  EXPECT_EQ(ReadFileBytes(out), "precious");

  // A picture sequence's muxer makes its files itself: those it made before the disk was full go too.
  const TToolRun pictures = Run({"-i", MediaPath("clip.mp4"), "-vcodec", "bmp", small.File("picture%03d.bmp")});
  EXPECT_EQ(pictures.Status, 1);
  EXPECT_TRUE(Contains(pictures.Err, "No space left on device")) << pictures.Err;
  EXPECT_EQ(Listing(small.Path()), (std::set<std::string>{"out.avi"}));
}

// The file stops growing at a limit (the process's file-size limit, its signal ignored, so that writes fail
// with EFBIG as on a file system that takes no more): whether the write fails among the packets, in the index
// written at the end or while the finished file is rearranged, the task fails and nothing stays.
TEST_F(TranscodeFailureToolTest, AWriteThatFailsAnywhereInTheFileFailsTheTask) {
  const struct {
    std::string Name;
    std::vector<std::string> Options;
    bool AtTheEnd;  // the limit falls just short of the whole file: only its last writes fail
  } cases[] = {
      {"raw.avi", {"-vcodec", "rawvideo", "-an"}, false},
      {"index.mp4", {"-vcodec", "mpeg4", "-acodec", "aac"}, true},
      {"front.mp4", {"-vcodec", "mpeg4", "-acodec", "aac", "-movflags", "faststart"}, true},
      {"cues.mkv", {"-vcodec", "mpeg4", "-acodec", "libvorbis"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> arguments = {"-i", MediaPath("clip.mp4")};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    long limit = 64 * 1024;
    if (c.AtTheEnd) {
      TempDir whole;
      std::vector<std::string> unlimited = arguments;
      unlimited.push_back(whole.File(c.Name));
      const TToolRun run = Run(unlimited);
      ASSERT_EQ(run.Status, 0) << run.Err;
      const long size = static_cast<long>(fs::file_size(whole.File(c.Name)));
      limit = (size - 1) / 512 * 512;
      ASSERT_GT(limit, size - 2048) << "the limit should leave out only the file's last bytes";
    }
    arguments.push_back(dir.File(c.Name));
    std::vector<std::string> limited = {"-c", "trap '' XFSZ; ulimit -f " + std::to_string(limit / 512) +
                                                  "; exec \"$0\" \"$@\"",
                                        KELVO_TRANSCODE_TOOL};
    limited.insert(limited.end(), arguments.begin(), arguments.end());
    const TToolRun run = RunTool("/bin/sh", limited);
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_EQ(Occurrences(run.Err, dir.File(c.Name) + ": File too large"), 1) << run.Err;
    EXPECT_TRUE(Listing(dir.Path()).empty()) << "the partial file goes, under either name";
  }
}

// A device that takes nothing (every write answers "no space") as the output: there is no file to remove, but
// the task fails and says why.
TEST_F(TranscodeFailureToolTest, AnOutputDeviceThatRefusesEveryWriteFailsTheTask) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const TToolRun run = Run({"-y", "-i", MediaPath("clip.mp4"), "-f", "avi", "-vcodec", "mpeg4", "/dev/full"});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(Occurrences(run.Err, "/dev/full: No space left on device"), 1) << run.Err;
}

// Failures of the file system read as what they are, with the file's name once.
TEST_F(TranscodeFailureToolTest, FileSystemErrorsAreNamedInPlainWords) {
  TSmallFileSystem readOnly(64 * 1024, true);
  const std::string folder = dir.File("folder.avi");
  fs::create_directory(folder);
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Name, Text;
  };
  std::vector<TCase> cases = {
      {{"-i", folder, dir.File("out.avi")}, folder, "Is a directory"},
      {{"-y", "-i", MediaPath("clip.mp4"), folder}, folder, "Is a directory"},
  };
  if (readOnly.Mounted())
    cases.push_back({{"-i", MediaPath("clip.mp4"), readOnly.File("out.avi")}, readOnly.File("out.avi"),
                     "Read-only file system"});
  else
    std::printf("read-only case skipped: %s\n", readOnly.Why().c_str());
  for (const TCase& c : cases) {
    const TToolRun run = Run(c.Arguments);
    EXPECT_EQ(run.Status, 1) << c.Text;
    EXPECT_EQ(Occurrences(run.Err, c.Name + ": " + c.Text), 1) << run.Err;
    EXPECT_FALSE(Contains(run.Err, c.Name + ": " + c.Name)) << run.Err;
    EXPECT_FALSE(Contains(run.Err, "Error number")) << run.Err;
  }
  EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"folder.avi"}));
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
