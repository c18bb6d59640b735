/*
 * Runs the probe tool as its own process on generated clips and on files it cannot read, and
 * checks its report, standard error and exit status. The checks look for substrings of the output,
 * so other lines of the report may change without breaking them.
 */
#include "support/ToolRun.h"

#include <gtest/gtest.h>

namespace {

TToolRun RunProbeTool(const std::vector<std::string>& arguments) { return RunTool(KELVO_PROBE_TOOL, arguments); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ProbeToolTest, ReportsAClipWithItsStreams) {
  const TToolRun run = RunProbeTool({MediaPath("clip.mp4")});
  EXPECT_EQ(run.Status, 0) << run.Err;
  // A leading line break ties each expected line to the start of a line of the report.
  EXPECT_TRUE(Contains(run.Out, "\nFormat Name: mov,mp4,m4a,3gp,3g2,mj2\n")) << run.Out;
  // Only the prefix is checked, which holds for any duration under ten seconds.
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
  // One run takes several files: each unreadable one adds a line, path then reason, in argument
  // order, and the status here is 1.
  const TToolRun run = RunProbeTool({missing, MediaPath("notmedia.mp4"), MediaPath("truncated.mp4"),
                                 MediaPath("empty.mp4"), MediaPath("audio.wav")});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, missing + ": No such file or directory\n" + MediaPath("notmedia.mp4") +
                         ": Unknown format\n" + MediaPath("truncated.mp4") +
                         ": Invalid data found when processing input\n" + MediaPath("empty.mp4") +
                         ": Unknown format\n");
  // The readable file among them is still reported.
  EXPECT_TRUE(Contains(run.Out, "Format Name: wav\n")) << run.Out;
}

// Tags are the file's author's text: escape sequences would reach the terminal, and a line break could
// start a line that reads as one of the tool's own.
TEST(ProbeToolTest, ControlCharactersInTagsArePrintedEscaped) {
  TempDir dir;
  const std::string path = dir.File("tagged.mkv");
  // ffmpeg writes a one-second tone whose title holds terminal escape sequences and whose comment
  // holds a line break, a carriage return and a two-byte C1 control.
  const TToolRun made = RunTool("/usr/bin/ffmpeg",
                                {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                 "sine=duration=1", "-metadata", "title=\x1b]0;owned\x07\x1b[31mred",
                                 "-metadata", "comment=first\nFile: StartTime=0 Duration=1\rback\xc2\x9bx", path});
  ASSERT_EQ(made.Status, 0) << made.Err;
  const TToolRun run = RunProbeTool({path});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // None of escape, bell or carriage return may reach the output raw.
  for (const char control : {'\x1b', '\x07', '\r'}) EXPECT_FALSE(Contains(run.Out, std::string(1, control))) << run.Out;
  EXPECT_FALSE(Contains(run.Out, "\xc2\x9b")) << run.Out;
  // The forged line inside the comment must not stand as a line of its own.
  EXPECT_FALSE(Contains(run.Out, "\nFile: StartTime=0 Duration=1\n")) << run.Out;
  EXPECT_TRUE(Contains(run.Out, "  Title=\\x1b]0;owned\\x07\\x1b[31mred\n")) << run.Out;
  EXPECT_TRUE(Contains(run.Out, "  Comment=first\\nFile: StartTime=0 Duration=1\\rback\\u009bx\n")) << run.Out;
  // The report keeps a tag's second line as a continuation of the tag.
  EXPECT_TRUE(Contains(run.Out, "                  : File: StartTime=0 Duration=1\\rback\\u009bx\n")) << run.Out;
}

TEST(ProbeToolTest, WithoutFilesItShowsItsUse) {
  const TToolRun run = RunProbeTool({});
  // Status 2 sets a usage error apart from the 1 of unreadable files.
  EXPECT_EQ(run.Status, 2);
  EXPECT_TRUE(Contains(run.Err, "usage: kelvo-probe FILE...")) << run.Err;
}

}  // namespace
