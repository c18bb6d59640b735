/*
 * Tests the text report from TAVProbe::DumpFormat and the formatting helpers whose output the
 * report's lines are checked against. Report loads a file, with a forced format if one is given,
 * and splits the report into lines. Container header lines are matched exactly at fixed positions,
 * while stream and program lines are matched by prefix or substring. The helper test pins the unit
 * boundaries for sizes, the layout of durations, how rates are rounded and how tags are renamed.
 * Input files are built either as FFMETADATA text or with the ffmpeg command line.
 */
#include "Probe/AVProbe.h"
#include "Probe/ProbeReport.h"
#include "support/EngineTest.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <sstream>

namespace {

// getline stops at the end of the input, so a trailing newline does not add an empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines)
    if (line.starts_with(start)) return true;
  return false;
}

class ReportTest : public EngineTest {
protected:
  // EXPECT is used instead of ASSERT because ASSERT cannot return a value. After a failed load the
  // report is empty, so this returns no lines.
  std::vector<std::string> Report(const std::string& path, const std::string& format = "") {
    TAVProbe probe;
    EXPECT_TRUE(probe.LoadFile(path, format)) << probe.LastError();
    return Lines(probe.DumpFormat());
  }
  TempDir dir;
};

TEST(ReportPiecesTest, SizesDurationsAndRatesAreWrittenInTheirUnits) {
  // A unit is used only above 1024 of the unit below it: 1024 stays in bytes, while 1025 becomes
  // 1.00 KB with two decimals.
  const std::pair<int64_t, const char*> sizes[] = {{0, "0 Byte"},           {1024, "1024 Byte"},
                                                   {1025, "1.00 KB"},        {1048576, "1024.00 KB"},
                                                   {1048577, "1.00 MB"},     {1073741824, "1024.00 MB"},
                                                   {1073741825, "1.00 GB"},  {5368709120, "5.00 GB"}};
  for (auto [bytes, text] : sizes) EXPECT_EQ(FileSizeText(bytes), text) << bytes;

  // The input is in microseconds: 3723456000 is 3723.456 s, which is 1 h 2 min 3.456 s. Hours are
  // neither wrapped at 24 nor limited to two digits, so 360000 s shows as 100 hours.
  EXPECT_EQ(DurationText(3723456000), "01:02:03.456");
  EXPECT_EQ(DurationText(0), "00:00:00.000");
  EXPECT_EQ(DurationText(360000000000), "100:00:00.000");

  // Whole rates print with no decimals and other rates with two. Multiples of 1000 are shortened
  // with k, so 90000 becomes 90k and 1000 becomes 1k, while 12800 stays in full.
  const struct {
    double Value;
    const char* Label;
    const char* Text;
  } rates[] = {{25, "tbr", ", 25 tbr"},         {30000.0 / 1001, "tbr", ", 29.97 tbr"},
               {90000, "tbn", ", 90k tbn"},     {12800, "tbn", ", 12800 tbn"},
               {1000, "tbn", ", 1k tbn"},       {24000.0 / 1001, "fps", ", 23.98 fps"},
               {0.5, "fps", ", 0.50 fps"}};
  for (const auto& r : rates) EXPECT_EQ(RateText(r.Value, r.Label), r.Text) << r.Text;

  // Known frame ids of four or three letters map to common names. The match is case-sensitive, and
  // any other key passes through unchanged.
  EXPECT_EQ(TagDisplayName("TIT2"), "title");
  EXPECT_EQ(TagDisplayName("TP1"), "artist");
  EXPECT_EQ(TagDisplayName("tit2"), "tit2");
  EXPECT_EQ(TagDisplayName("handler_name"), "handler_name");
}

TEST_F(ReportTest, AClipsReportHasEveryContainerLineAndItsStreams) {
  const auto lines = Report(MediaPath("clip.mp4"));
  // The header lines are indexed directly below, so the test stops here if there are too few of
  // them.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], "File Name: " + MediaPath("clip.mp4"));
  EXPECT_EQ(lines[1], "Format Name: mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(lines[2], "Format Long Name: QuickTime / MOV");
  EXPECT_EQ(lines[3], "File Size: " + FileSizeText(std::filesystem::file_size(MediaPath("clip.mp4"))));
  EXPECT_EQ(lines[4], "Duration: 00:00:03.000");
  // StartTime is written in seconds with six decimals, unlike Duration.
  EXPECT_EQ(lines[5], "StartTime: 0.000000");
  EXPECT_TRUE(lines[6].starts_with("Bit Rate: ") && lines[6].ends_with(" kb/s")) << lines[6];
  EXPECT_EQ(lines[7], "Metadata:");
  EXPECT_EQ(lines[8], "  major_brand     : isom");

  // A stream line starts with its index, its id in hex, its language and its time base, followed
  // by the media type.
  EXPECT_TRUE(HasLineStartingWith(lines, "Stream #0[0x1](und), 1/12800: Video: mpeg4"));
  EXPECT_TRUE(HasLineStartingWith(lines, "Stream #1[0x2](und), 1/44100: Audio: aac"));
  for (const std::string& line : lines) {
    if (!line.starts_with("Stream #0")) continue;
    // The frame rate appears as both fps and tbr, followed by the reciprocal of the time base as
    // tbn.
    EXPECT_NE(line.find(", 25 fps, 25 tbr, 12800 tbn, StartTime: 0.000000, Duration: 00:00:03.000"),
              std::string::npos)
        << line;
  }
  // Stream tags are indented four spaces and container tags two, with each key padded to the same
  // width.
  EXPECT_TRUE(HasLineStartingWith(lines, "    handler_name    : VideoHandler"));
}

TEST_F(ReportTest, RatesOfNtscAndTransportStreams) {
  const auto ntsc = Report(MediaPath("ntsc.mp4"));
  ASSERT_TRUE(HasLineStartingWith(ntsc, "Stream #0"));
  for (const std::string& line : ntsc) {
    if (line.starts_with("Stream #0")) {
      // 30000/1001 is rounded to 29.97 for both fps and tbr.
      EXPECT_NE(line.find(", 29.97 fps, 29.97 tbr,"), std::string::npos) << line;
    }
  }

  const auto ts = Report(MediaPath("twoprog.ts"));
  for (const std::string& line : ts) {
    if (line.starts_with("Stream #0")) {
      // The transport stream's 90 kHz time base is shown as 90k.
      EXPECT_NE(line.find(", 25 tbr, 90k tbn,"), std::string::npos) << line;
    }
  }
}

TEST_F(ReportTest, ProgramsListTheirStreamsInTurn) {
  std::vector<std::string> headings;
  // Keeping the first 17 characters of each line is enough to compare the order of program and
  // stream headings while ignoring the rest of each line.
  for (const std::string& line : Report(MediaPath("twoprog.ts")))
    if (line.starts_with("Program") || line.starts_with("Stream")) headings.push_back(line.substr(0, 17));
  const std::vector<std::string> expected = {"Program 1 FFmpeg@", "Stream #0[0x100],", "Stream #1[0x101],",
                                             "Program 2 FFmpeg@", "Stream #2[0x102],", "Stream #3[0x103],"};
  EXPECT_EQ(headings, expected);
  const auto lines = Report(MediaPath("twoprog.ts"));
  EXPECT_TRUE(HasLineStartingWith(lines, "Program 1 FFmpeg@First"));
  EXPECT_TRUE(HasLineStartingWith(lines, "Program 2 FFmpeg@Second"));
  EXPECT_TRUE(HasLineStartingWith(lines, "    service_name    : Second"));
}

TEST_F(ReportTest, TagListsSkipLanguageAndNameTagFramesByTheirCommonNames) {
  WriteFileBytes(dir.File("language.txt"), ";FFMETADATA1\nlanguage=eng\n");
  // A file whose only tag is language produces no Metadata section, so language is left out of tag
  // lists.
  for (const std::string& line : Report(dir.File("language.txt")))
    EXPECT_EQ(line.find("Metadata:"), std::string::npos) << line;

  // Setting UTC makes the Time Stamp line the same in any machine's time zone.
  setenv("TZ", "UTC", 1);
  tzset();
  WriteFileBytes(dir.File("tags.txt"),
                 ";FFMETADATA1\nlanguage=eng\nTIT2=Hello\nTPE1=Ann\ncreation_time=2020-01-02T03:04:05Z\n");
  const auto lines = Report(dir.File("tags.txt"));
  // The last five lines hold the time stamp and the tag list. language is skipped, and TIT2 and
  // TPE1 appear as title and artist.
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  const std::vector<std::string> expected = {"Time Stamp: 2020-01-02 03:04:05", "Metadata:",
                                             "  title           : Hello", "  artist          : Ann",
                                             "  creation_time   : 2020-01-02T03:04:05Z"};
  EXPECT_EQ(tail, expected);
}

TEST_F(ReportTest, AStreamWithItsOwnAspectShowsPixelAndDisplayRatios) {
  const std::string path = dir.File("aspect.mkv");
  // Setting a 16:9 display aspect on 320x240 frames requires a 4:3 pixel aspect, because 320/240 ×
  // 4/3 = 16/9, and the report must show both ratios.
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + MediaPath("clip.mp4") +
                              "' -c copy -aspect 16:9 -t 1 '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto lines = Report(path);
  ASSERT_TRUE(HasLineStartingWith(lines, "Stream #0"));
  for (const std::string& line : lines) {
    if (line.starts_with("Stream #0")) {
      EXPECT_NE(line.find("], PAR 4:3 DAR 16:9, 25 fps"), std::string::npos) << line;
    }
  }
  // The source clip sets no aspect of its own, so its report has no PAR at all.
  for (const std::string& line : Report(MediaPath("clip.mp4"))) EXPECT_EQ(line.find("PAR "), std::string::npos);
}

TEST_F(ReportTest, ForcedRawDataReportsTheFileSize) {
  // Raw data forced to u8 still gets its size on the fourth report line, formatted with the same
  // unit boundaries as FileSizeText.
  const std::pair<size_t, const char*> cases[] = {
      {1024, "File Size: 1024 Byte"}, {1025, "File Size: 1.00 KB"}, {1048577, "File Size: 1.00 MB"}};
  for (auto [size, line] : cases) {
    WriteFileBytes(dir.File("raw.pcm"), std::string(size, '\x80'));
    EXPECT_EQ(Report(dir.File("raw.pcm"), "u8").at(3), line);
  }
}

}  // namespace
