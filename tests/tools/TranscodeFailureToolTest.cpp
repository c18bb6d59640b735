// kelvo-transcode when things go wrong: each failure says what happened, in the libraries' words and with
// the file named once, and leaves no file behind that was not there before, nor an old file changed.
#include "FFmpeg/ConvertCheck.h"
#include "support/SmallFileSystem.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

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

// Everything in a folder and its subfolders by relative name with its bytes (folders end in "/").
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_directory()) files[name + "/"] = "";
    else files[name] = ReadFileBytes(entry.path());
  }
  return files;
}

// Writes "old NAME" into each file of a listing in folder, and makes its folders.
void WriteOldFiles(const std::string& folder, const std::set<std::string>& names) {
  for (const std::string& name : names)
    if (name.ends_with("/")) fs::create_directories(folder + "/" + name);
  for (const std::string& name : names)
    if (!name.ends_with("/")) WriteFileBytes(folder + "/" + name, "old " + name);
}

// The lines of a playlist's text that name its segments.
std::vector<std::string> ListedFiles(const std::string& playlist) {
  std::vector<std::string> names;
  std::istringstream lines(playlist);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') names.push_back(line);
  return names;
}

// Outputs whose muxer makes its files itself, with options both this tool and Debian's ffmpeg take ("{}"
// stands for the output's folder), and the subfolder the options name.
struct TMuxerCase {
  std::string Case;
  std::vector<std::string> Options;
  std::string Output;
  std::string Subfolder;
};
const TMuxerCase kMuxerCases[] = {
    {"a picture sequence", {"-t", "0.4", "-vcodec", "bmp"}, "picture%03d.bmp", ""},
    {"segments", {"-f", "segment", "-segment_time", "1", "-vcodec", "mpeg2video", "-g", "25"}, "part%03d.ts", ""},
    {"a playlist with its segments", {"-f", "hls", "-hls_time", "1", "-vcodec", "mpeg2video", "-g", "25"},
     "list.m3u8", ""},
    {"segments with a list the muxer renames into place",
     {"-f", "segment", "-segment_time", "1", "-segment_list", "{}/list.m3u8", "-vcodec", "mpeg2video", "-g", "25"},
     "part%03d.ts", ""},
    {"a playlist with its segments named by an option",
     {"-f", "hls", "-hls_time", "1", "-vcodec", "mpeg2video", "-g", "25", "-hls_segment_filename", "{}/seg%d.ts"},
     "list.m3u8", ""},
    {"a playlist with its segments in a folder of their own",
     {"-f", "hls", "-hls_time", "1", "-vcodec", "mpeg2video", "-g", "25", "-hls_segment_filename", "{}/s/%d.ts"},
     "list.m3u8", "s"},
};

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

// The arguments converting the test clip, without sound, with a muxer case's options into folder.
std::vector<std::string> MuxerArguments(const TMuxerCase& c, const std::string& folder, bool overwrite) {
  std::vector<std::string> arguments = {"-i", MediaPath("clip.mp4"), "-an"};
  if (overwrite) arguments.insert(arguments.begin(), "-y");
  for (std::string option : c.Options) {
    if (const size_t at = option.find("{}"); at != std::string::npos) option.replace(at, 2, folder);
    arguments.push_back(option);
  }
  arguments.push_back(folder + "/" + c.Output);
  return arguments;
}

// The files Debian's ffmpeg makes for a muxer case, by name with their bytes.
std::map<std::string, std::string> ReferenceFiles(const TMuxerCase& c) {
  TempDir folder;
  if (!c.Subfolder.empty()) fs::create_directory(folder.File(c.Subfolder));
  std::vector<std::string> arguments = {"-hide_banner", "-loglevel", "error", "-nostdin"};
  const std::vector<std::string> conversion = MuxerArguments(c, folder.Path(), false);
  arguments.insert(arguments.end(), conversion.begin(), conversion.end());
  const TToolRun made = RunTool("/usr/bin/ffmpeg", arguments);
  EXPECT_EQ(made.Status, 0) << c.Case << "\n" << made.Err;
  return Contents(folder.Path());
}

std::set<std::string> NamesOf(const std::map<std::string, std::string>& files) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  return names;
}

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

// Muxers that make their files themselves write them aside too: run with -y over the files of an earlier
// run, they leave the names Debian's ffmpeg makes, each replaced, and a playlist lists what it listed.
TEST_F(TranscodeFailureToolTest, SequencesAndSegmentsReplaceTheFilesFfmpegWouldMake) {
  for (const TMuxerCase& c : kMuxerCases) {
    SCOPED_TRACE(c.Case);
    const auto reference = ReferenceFiles(c);
    ASSERT_GT(reference.size(), 1u);
    TempDir folder;
    WriteOldFiles(folder.Path(), NamesOf(reference));
    WriteFileBytes(folder.File("unrelated.txt"), "stays");
    const TToolRun run = Run(MuxerArguments(c, folder.Path(), true));
    ASSERT_EQ(run.Status, 0) << run.Err;
    auto made = Contents(folder.Path());
    EXPECT_EQ(made["unrelated.txt"], "stays");
    made.erase("unrelated.txt");
    EXPECT_EQ(NamesOf(made), NamesOf(reference));
    for (const auto& [name, bytes] : made) {
      if (name.ends_with("/")) continue;
      EXPECT_GT(bytes.size(), ("old " + name).size()) << name;
    }
    for (const auto& [name, bytes] : reference) {
      if (!name.ends_with(".m3u8")) continue;
      EXPECT_EQ(ListedFiles(made[name]), ListedFiles(bytes)) << name;
    }
  }
}

// The same outputs onto a disk that fills up: the old files stay byte for byte, and no new file stays.
TEST_F(TranscodeFailureToolTest, AFailedSequenceOrSegmentRunKeepsTheOldFilesAndLeavesNoNewOne) {
  for (const TMuxerCase& c : kMuxerCases) {
    const std::set<std::string> names = NamesOf(ReferenceFiles(c));
    for (const bool overwrite : {false, true}) {
      SCOPED_TRACE(c.Case + (overwrite ? " over old files" : " into an empty folder"));
      TSmallFileSystem small(64 * 1024);
      SKIP_UNLESS_MOUNTED(small);
      if (!c.Subfolder.empty()) fs::create_directory(small.File(c.Subfolder));
      if (overwrite) WriteOldFiles(small.Path(), names);
      const auto before = Contents(small.Path());
      const TToolRun run = Run(MuxerArguments(c, small.Path(), overwrite));
      EXPECT_EQ(run.Status, 1) << run.Err;
      EXPECT_TRUE(Contains(run.Err, "No space left on device")) << run.Err;
      const auto after = Contents(small.Path());
      EXPECT_EQ(NamesOf(after), NamesOf(before));
      for (const auto& [name, bytes] : before) EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name;
    }
  }
}

// A run killed outright leaves its hidden part behind; the next run into the folder removes it, and
// only parts whose writer is surely gone: not one a live process holds, nor a new one, nor another user's.
TEST_F(TranscodeFailureToolTest, ARunIntoAFolderRemovesThePartsOfKilledRuns) {
  const auto parts = [&] {
    std::set<std::string> found;
    for (const std::string& name : Listing(dir.Path()))
      if (name.ends_with(".part")) found.insert(name);
    return found;
  };
  {
    TToolProcess killed(KELVO_TRANSCODE_TOOL, {"-re", "-i", MediaPath("sync.mp4"), dir.File("killed.avi")});
    ASSERT_TRUE(killed.Started());
    for (int wait = 0; wait < 6000 && parts().empty(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    killed.Signal(SIGKILL);
    EXPECT_EQ(killed.Wait().Status, 128 + SIGKILL);
  }
  ASSERT_EQ(parts().size(), 1u) << "the killed run's part";
  const std::string killedPart = dir.File(*parts().begin());

  // Parts are made a moment before they are locked: only those older than a minute are looked at.
  const auto age = [](const std::string& path) {
    const timespec times[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  const std::string held = dir.File(".held.avi.abcdefghij.part"), fresh = dir.File(".new.avi.0123456789.part");
  const std::string folder = dir.File(".seq%03d.png.q1w2e3r4t5.part"), notOurs = dir.File(".short.part");
  const std::string foreign = dir.File(".theirs.avi.zyxwvutsrq.part");
  for (const std::string& path : {held, fresh, notOurs, foreign}) WriteFileBytes(path, "bytes");
  fs::create_directory(folder);
  WriteFileBytes(folder + "/seq001.png", "bytes");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  for (const std::string& path : {killedPart, held, folder, notOurs, foreign}) age(path);
  const int lock = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

  const TToolRun run = Run({"-i", MediaPath("audio.wav"), "-t", "1", dir.File("next.wav")});
  close(lock);
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::set<std::string> left = {fs::path(held).filename(), fs::path(fresh).filename(), fs::path(notOurs).filename()};
  if (root) left.insert(fs::path(foreign).filename());
  EXPECT_EQ(parts(), left);
  EXPECT_TRUE(fs::exists(dir.File("next.wav")));
}

}  // namespace
