/*
 * Tests the file-information window. The first test covers the free helpers that turn durations,
 * frame rates, source names and audio reports into the text the window shows. The second test
 * fills one window from job records for several media files and reads every field back. Show
 * builds a record that names only the file, calls PrepareShow and collects the fields into a
 * TShown. Because the same window is reused, later cases check that a file that fails to open, or
 * a null job, clears everything the previous file left.
 */
#include "jobs/FileInfoWindow.h"

#include "jobs/JobRecord.h"
#include "support/AppFixture.h"

#include <QLabel>
#include <QLineEdit>

namespace {

class FileInfoWindowTest : public AppTest {
protected:
  // One string per shown field, in the order Show lists them; the brace initialisation in Show
  // fills the members by position, so the two orders must match.
  struct TShown {
    std::string Name, Length, Format, Size, BitRate, Rate, Frames, AudioFormat, AudioBitRate, SampleRate, Channels;
  };
  // The record names only the source file and keeps every other field at its default, so what the
  // window shows comes from the file alone.
  TShown Show(TfrmFileInfo& window, const std::string& file) {
    TlvFilesRecord job;
    job.SourceFile = QString::fromStdString(file);
    window.PrepareShow(&job);
    auto text = [](QLineEdit* field) { return field->text().toStdString(); };
    return {window.lblSourceName->text().toStdString(), window.lblFileLength->text().toStdString(),
            text(window.edtFormat), text(window.edtResloution), text(window.edtBitRate), text(window.edtFrameRate),
            text(window.edtTotalFrame), text(window.edtAudioForamt), text(window.edtAudioBitRate),
            text(window.edtSampleRate), text(window.edtChannel)};
  }
};

TEST_F(FileInfoWindowTest, NumbersAreWrittenAsTheWindowShowsThem) {
  // Durations are in microseconds and the fraction is cut rather than rounded: 125045678 gives
  // 125.045 even though the next digit is 6, and 999 gives 0.000. A negative duration gives an
  // empty string.
  EXPECT_EQ(DurationText(125045678), "125.045 Second");
  EXPECT_EQ(DurationText(3000000), "3.000 Second");
  EXPECT_EQ(DurationText(999), "0.000 Second");
  EXPECT_EQ(DurationText(-1), "") << "no duration known";
  // Worked rows: 30000/1001 is 29.97; 24000/1001 is 23.976 and shows as 23.98; 50/2 is whole and
  // shows as 25 with no decimals. For frames, 3003000 µs at 29.97 gives 90, and 1000000 µs at
  // 23.976 gives 24, so the count is rounded. A negative rate or duration leaves the text empty.
  const struct {
    int Num, Den;
    int64_t Duration;
    const char *Rate, *Frames;
  } rates[] = {{25, 1, 3000000, "25", "75"},        {30000, 1001, 3003000, "29.97", "90"},
               {24000, 1001, 1000000, "23.98", "24"}, {50, 2, 2000000, "25", "50"},
               {-1, -1, 3000000, "", ""},             {25, 1, -1, "25", ""}};
  for (const auto& r : rates) {
    EXPECT_EQ(FrameRateText(r.Num, r.Den), r.Rate) << r.Num << "/" << r.Den;
    EXPECT_EQ(TotalFrameText(r.Duration, r.Num, r.Den), r.Frames) << r.Num << "/" << r.Den;
  }
  // 8 characters of folder, 33 of name and 4 of extension make 45. A name of exactly 45 characters
  // is kept whole.
  const QString at45 = "/videos/" + QString(33, 'a') + ".avi";
  ASSERT_EQ(at45.size(), 45);
  EXPECT_EQ(InfoSourceName(at45), at45);
  const QString at46 = "/videos/" + QString(34, 'b') + ".mkv";
  // At 46 characters the name becomes its first 40 characters, then "...", then the extension
  // without its dot, then two spaces.
  EXPECT_EQ(InfoSourceName(at46), at46.left(40) + "...mkv  ");
  // The codec is the first word after "Audio: ". It ends at a comma, a space or the end of the
  // line, so "aac (LC)" gives aac. A report with no audio stream gives an empty string.
  EXPECT_EQ(AudioCodecOfReport("Input #0, mov\n  Stream #1, 1/44100: Audio: aac, 44100 Hz, stereo, s16, 128 kb/s\n"), "aac");
  EXPECT_EQ(AudioCodecOfReport("  Stream #0: Video: mpeg4\n  Stream #1: Audio: pcm_s16le\n"), "pcm_s16le");
  EXPECT_EQ(AudioCodecOfReport("  Stream #0:1(und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, stereo\n"), "aac");
  EXPECT_EQ(AudioCodecOfReport("  Stream #0: Video: mpeg4, 320x240\n"), "");
}

TEST_F(FileInfoWindowTest, ShowsTheFirstVideoAndAudioStreamOfTheJobsFile) {
  // The window takes a path inside the test folder; the same window object serves every case
  // below.
  TfrmFileInfo window(QString::fromStdString(dir.File("LibAV")));
  const TShown clip = Show(window, MediaPath("clip.mp4"));
  // Source names longer than 45 characters are shortened, so the expected name depends on how deep
  // the media folder lies.
  EXPECT_EQ(clip.Name, MediaPath("clip.mp4").size() > 45 ? InfoSourceName(QString::fromStdString(MediaPath("clip.mp4"))).toStdString()
                                                          : MediaPath("clip.mp4"));
  // The clip lasts about three seconds; only the whole seconds and the unit are fixed.
  EXPECT_EQ(clip.Length.substr(0, 2), "3.") << clip.Length;
  EXPECT_TRUE(clip.Length.ends_with(" Second"));
  EXPECT_EQ(clip.Format, "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(clip.Size, "320x240");
  EXPECT_GT(std::stoi(clip.BitRate), 0);
  EXPECT_EQ(clip.Rate, "25");
  EXPECT_EQ(clip.Frames, "75");
  EXPECT_EQ(clip.AudioFormat, "aac");
  EXPECT_GT(std::stoi(clip.AudioBitRate), 0);
  EXPECT_EQ(clip.SampleRate, "44100");
  EXPECT_EQ(clip.Channels, "2");

  const TShown ntsc = Show(window, MediaPath("ntsc.mp4"));
  EXPECT_EQ(ntsc.Rate, "29.97");
  EXPECT_EQ(ntsc.Frames, "90");

  const TShown audio = Show(window, MediaPath("audio.mp3"));
  EXPECT_EQ(audio.Format, "mp3");
  // An audio-only file leaves every video field empty instead of keeping the last clip's values.
  for (const std::string& field : {audio.Size, audio.BitRate, audio.Rate, audio.Frames}) EXPECT_EQ(field, "");
  EXPECT_EQ(audio.AudioFormat, "mp3");
  EXPECT_EQ(audio.SampleRate, "44100");

  const TShown video = Show(window, MediaPath("videoonly.mp4"));
  EXPECT_EQ(video.Size, "320x240");
  // A file with no audio stream clears all four audio fields.
  for (const std::string& field : {video.AudioFormat, video.AudioBitRate, video.SampleRate, video.Channels}) EXPECT_EQ(field, "");

  // A file that no longer opens, and an empty job list, leave nothing of the last file shown.
  Show(window, MediaPath("clip.mp4"));
  // clip.mp4 was shown just before, so empty fields prove that a failed open clears them.
  const TShown gone = Show(window, MediaPath("no-such-file.mp4"));
  for (const std::string& field : {gone.Name, gone.Length, gone.Format, gone.Size, gone.AudioFormat}) EXPECT_EQ(field, "");
  Show(window, MediaPath("clip.mp4"));
  // A null job clears the fields in the same way; the title and minimum size are checked
  // afterwards.
  window.PrepareShow(nullptr);
  EXPECT_TRUE(window.lblSourceName->text().isEmpty());
  EXPECT_TRUE(window.edtResloution->text().isEmpty());
  EXPECT_EQ(window.windowTitle(), "File infomation");
  EXPECT_GE(window.width(), 420);
  EXPECT_GE(window.height(), 460);
}

}  // namespace
