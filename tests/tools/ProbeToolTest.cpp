#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace {

struct TRun {
  int Status = -1;
  std::string Out, Err;
};

// Runs kelvo-probe with the arguments, no shell between, and collects what it wrote.
TRun RunProbeTool(const std::vector<std::string>& arguments) {
  TempDir dir;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, dir.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words = {KELVO_PROBE_TOOL};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  TRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, KELVO_PROBE_TOOL, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.Out = ReadFileBytes(dir.File("out"));
  run.Err = ReadFileBytes(dir.File("err"));
  return run;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ProbeToolTest, ReportsAClipWithItsStreams) {
  const TRun run = RunProbeTool({MediaPath("clip.mp4")});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(Contains(run.Out, "\nFormat Name: mov,mp4,m4a,3gp,3g2,mj2\n")) << run.Out;
  EXPECT_TRUE(Contains(run.Out, "\nDuration: 00:00:0")) << run.Out;
  EXPECT_TRUE(Contains(run.Out, "\nStream #0[0x1](und), 1/12800: Video: mpeg4 (Simple Profile)")) << run.Out;
  EXPECT_TRUE(Contains(run.Out, "\nStream #1[0x2](und), 1/44100: Audio: aac (LC)")) << run.Out;
  EXPECT_TRUE(Contains(run.Out, "Video stream #0: CodecName=mpeg4(MPEG-4 part 2)")) << run.Out;
  EXPECT_TRUE(Contains(run.Out, " Width=320 Height=240 ")) << run.Out;
  EXPECT_TRUE(Contains(run.Out, "Audio stream #1: CodecName=aac(AAC (Advanced Audio Coding))")) << run.Out;
  EXPECT_TRUE(Contains(run.Out, " Channels=2 SampleRate=44100 ")) << run.Out;
  EXPECT_EQ(run.Err, "");
}

TEST(ProbeToolTest, FilesThatCannotBeReadSayWhyOnStandardErrorAndFailTheRun) {
  const std::string missing = MediaPath("no such file.mp4");
  const TRun run = RunProbeTool({missing, MediaPath("notmedia.mp4"), MediaPath("truncated.mp4"),
                                 MediaPath("empty.mp4"), MediaPath("audio.wav")});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, missing + ": No such file or directory\n" + MediaPath("notmedia.mp4") +
                         ": Unknown format\n" + MediaPath("truncated.mp4") +
                         ": Invalid data found when processing input\n" + MediaPath("empty.mp4") +
                         ": Unknown format\n");
  // The readable file among them is still reported.
  EXPECT_TRUE(Contains(run.Out, "Format Name: wav\n")) << run.Out;
}

TEST(ProbeToolTest, WithoutFilesItShowsItsUse) {
  const TRun run = RunProbeTool({});
  EXPECT_EQ(run.Status, 2);
  EXPECT_TRUE(Contains(run.Err, "usage: kelvo-probe FILE...")) << run.Err;
}

}  // namespace
