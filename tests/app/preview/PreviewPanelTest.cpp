/*
 * Drives the main window's preview panel through its buttons. It then checks the labels, button
 * states, player state, stored settings and snapshot files that result. The fixture builds a shown
 * main window, with or without one clip in the job list, and counts file opens from the log. Tests
 * poll with WaitUntil because the labels change only as playback advances. Snapshot tests point
 * the SnapOutPutDir setting at a folder under the fixture directory, then read back the files plus
 * the folders and messages the fixture's desktop recorded.
 */
#include "FFPlay/CustomPlayer.h"
#include "jobs/JobList.h"
#include "preview/PreviewPanel.h"
#include "preview/TimeTexts.h"
#include "preview/VideoPanel.h"
#include "shell/Settings.h"
#include "support/AppFixture.h"
#include "support/QtWait.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>


namespace {

class PreviewPanelTest : public AppTest {
protected:
  // Builds and shows a main window. With a clip name it adds that one medium and expects exactly
  // one path accepted; with nullptr the job list stays empty, so only the state taken from
  // settings is exercised.
  std::unique_ptr<TfrmMain> WindowWith(const char* clip) {
    auto window = MakeMainWindow();
    window->show();
    if (clip) EXPECT_EQ(window->JobList->AddPaths({Media(clip)}), 1);
    return window;
  }
  // Each file open writes one log line containing "duration: ", so this count is the number of
  // opens.
  static int Opens(const TfrmMain& window) { return window.mmoLog->toPlainText().count("duration: "); }
  QString SnapshotFolder() const { return QString::fromStdString(dir.File("snaps")); }
};

// PositionText truncates to milliseconds while LengthText rounds to whole seconds: 1499999 µs
// gives 00:00:01.499 and 0:00:01, but 1500000 gives 0:00:02. A negative length reads as 0:00:00,
// and its nullptr position skips that check.
TEST(PreviewTimeTextTest, PositionAndLengthTexts) {
  const struct {
    int64_t Microseconds;
    const char *Position, *Length;
  } cases[] = {{0, "00:00:00.000", "0:00:00"},
               {187000000, "00:03:07.000", "0:03:07"},
               {3723456789, "01:02:03.456", "1:02:03"},
               {1499999, "00:00:01.499", "0:00:01"},
               {1500000, "00:00:01.500", "0:00:02"},
               {-5000000, nullptr, "0:00:00"}};
  for (const auto& c : cases) {
    if (c.Position) EXPECT_EQ(PositionText(c.Microseconds), c.Position) << c.Microseconds;
    EXPECT_EQ(LengthText(c.Microseconds), c.Length) << c.Microseconds;
  }
}

TEST_F(PreviewPanelTest, PlayWhilePausedResumesWithoutReopening) {
  auto window = WindowWith("clip.mp4");
  window->imgbtnPlay->click();
  // The time label leaving its stopped text proves frames are shown; the length label then reads
  // 0:00:03 for this clip.
  ASSERT_TRUE(WaitUntil([&] { return window->lblTime->text() != "00:00:00"; }));
  EXPECT_EQ(Opens(*window), 1);
  EXPECT_EQ(window->lblPTS->text(), "0:00:03");
  EXPECT_TRUE(window->mmoLog->toPlainText().contains("frame size: 320x240"));
  EXPECT_FALSE(window->imgbtnPlay->isEnabled());

  window->imgbtnPAuse->click();
  EXPECT_TRUE(window->imgbtnPlay->isEnabled());
  EXPECT_FALSE(window->imgbtnPAuse->isEnabled());
  // Two readings 300 ms apart must agree, so the position is frozen while paused rather than
  // merely slow to update.
  QTest::qWait(300);
  const QString pausedAt = window->lblTime->text();
  QTest::qWait(300);
  EXPECT_EQ(window->lblTime->text(), pausedAt);

  window->imgbtnPlay->click();
  ASSERT_TRUE(WaitUntil([&] { return window->lblTime->text() != pausedAt; }));
  // Still one open: resuming continues the same playback instead of reopening the file.
  EXPECT_EQ(Opens(*window), 1);
  EXPECT_TRUE(window->imgbtnPAuse->isEnabled());
  EXPECT_GT(window->pan1->PicturesShown(), 0);
}

TEST_F(PreviewPanelTest, PlayAfterTheEndReopensFromTheStart) {
  auto window = WindowWith("clip.mp4");
  window->imgbtnPlay->click();
  // At the end the panel goes back to its stopped arrangement, the file paused at its start.
  ASSERT_TRUE(WaitUntil([&] { return window->Preview->PreviewStopped(); }));
  EXPECT_TRUE(window->imgbtnPlay->isEnabled());
  EXPECT_FALSE(window->imgbtnStop->isEnabled());
  EXPECT_FALSE(window->trcPreview->isEnabled());
  EXPECT_EQ(window->lblTime->text(), "00:00:00");
  EXPECT_EQ(window->lblPTS->text(), "00:00:00");

  window->imgbtnPlay->click();
  // Play after the end opens the file again, so the count rises to two, and Play is disabled at
  // once.
  EXPECT_EQ(Opens(*window), 2);
  EXPECT_FALSE(window->imgbtnPlay->isEnabled());
  // The new playback runs from the start (the old one's last events may still arrive while it stops).
  ASSERT_TRUE(WaitUntil([&] {
    const QString time = window->lblTime->text();
    // Plain string comparison orders times here because the text is fixed width and zero padded.
    // The 0.1 to 1.5 s window rules out both the stopped text and a position left over from the
    // old playback near its end.
    return time > QString("00:00:00.100") && time < QString("00:00:01.500");
  })) << window->lblTime->text().toStdString();
}

TEST_F(PreviewPanelTest, ThePlayerFollowsTheStoredVolumeFromTheStart) {
  const struct {
    const char* Stored;
    int Volume;
  } cases[] = {{"200", 64}, {"0", 0}, {"77", 77}};
  for (const auto& c : cases) {
    WriteSetting("volume", c.Stored);
    auto window = WindowWith(nullptr);
    EXPECT_EQ(window->trcVolume->value(), c.Volume) << c.Stored;
    EXPECT_EQ(window->FFPlayer->AudioVolume.load(), c.Volume) << c.Stored;
  }
}

TEST_F(PreviewPanelTest, TheMuteBoxMutesThePlayerFromTheStartAndIsKept) {
  // What the player then hands the device is checked with the player itself.
  WriteSetting("mute", "1");
  auto window = WindowWith(nullptr);
  EXPECT_TRUE(window->ckMute->isChecked());
  EXPECT_TRUE(window->FFPlayer->Mute.load());
  // The box starts checked, so the first click unmutes and the second mutes again; each click
  // rewrites the mute setting as 0 or 1, where -1 would mean nothing was read.
  for (const bool muted : {false, true}) {
    window->ckMute->click();
    EXPECT_EQ(window->FFPlayer->Mute.load(), muted);
    EXPECT_EQ(Settings::ReadInteger("mute", -1), muted ? 1 : 0);
  }
}

// A snapshot writes a full and a small picture as both bmp and jpg under fixed names, so the
// second snapshot overwrites the same four files. Seeking to 2 s makes the second picture differ
// from the first, and each snapshot opens the folder once.
TEST_F(PreviewPanelTest, TwoSnapshotsLeaveOneSetOfFilesTheSecond) {
  WriteSetting("SnapOutPutDir", SnapshotFolder());
  auto window = WindowWith("clip.mp4");
  window->imgbtnPlay->click();
  ASSERT_TRUE(WaitUntil([&] { return window->pan1->PicturesShown() > 5; }));
  window->imgbtnPAuse->click();
  QTest::qWait(300);
  window->imgbtnSnap->click();
  const QDir folder(SnapshotFolder());
  const QStringList all{"Snapshot_full.bmp", "Snapshot_full.jpg", "Snapshot_small.bmp", "Snapshot_small.jpg"};
  ASSERT_EQ(folder.entryList(QDir::Files, QDir::Name), all);
  const QImage first(folder.filePath("Snapshot_full.bmp"));

  window->FFPlayer->Seek(2000000);
  // Polling the shown frame's pts, not the time label, makes sure the picture the snapshot takes
  // is past the seek.
  ASSERT_TRUE(WaitUntil([&] {
    int64_t pts = -1;
    window->FFPlayer->FrameBitmap(&pts);
    return pts > 1900000;
  }));
  window->imgbtnSnap->click();
  EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name), all);
  const QImage second(folder.filePath("Snapshot_full.bmp"));
  EXPECT_EQ(second.size(), QSize(320, 240));
  // The small picture is 243x171 for the 320x240 source.
  EXPECT_EQ(QImage(folder.filePath("Snapshot_small.bmp")).size(), QSize(243, 171));
  EXPECT_NE(first, second);
  EXPECT_EQ(desktop.OpenedFolders, (QStringList{SnapshotFolder(), SnapshotFolder()}));
}

// With snapBmp 0 and snapJpg 1 only the jpg pair is written, in the same sizes as the bmp pair.
TEST_F(PreviewPanelTest, WithOnlyTheJpegSwitchOnlyTheTwoJpegFilesAreWritten) {
  WriteSetting("SnapOutPutDir", SnapshotFolder());
  WriteSetting("snapBmp", "0");
  WriteSetting("snapJpg", "1");
  auto window = WindowWith("clip.mp4");
  window->imgbtnPlay->click();
  ASSERT_TRUE(WaitUntil([&] { return window->pan1->PicturesShown() > 5; }));
  window->imgbtnSnap->click();
  const QDir folder(SnapshotFolder());
  EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name), (QStringList{"Snapshot_full.jpg", "Snapshot_small.jpg"}));
  EXPECT_EQ(QImage(folder.filePath("Snapshot_full.jpg")).size(), QSize(320, 240));
  EXPECT_EQ(QImage(folder.filePath("Snapshot_small.jpg")).size(), QSize(243, 171));
}

TEST_F(PreviewPanelTest, ASnapshotFolderThatCannotBeMadeFallsBackToTheDefaultWithAWarning) {
  // A folder below a file can never be made.
  const QString blocked = QString::fromStdString(dir.File("plain-file")) + "/snaps";
  QFile file(QString::fromStdString(dir.File("plain-file")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  WriteSetting("SnapOutPutDir", blocked);
  auto window = WindowWith("clip.mp4");
  window->imgbtnPlay->click();
  ASSERT_TRUE(WaitUntil([&] { return window->pan1->PicturesShown() > 5; }));
  window->imgbtnSnap->click();
  // The warning names both the blocked path and the default folder, the picture is written there,
  // and the setting is rewritten to the default folder.
  const QString fallback = DefaultOutputFolder();
  ASSERT_EQ(desktop.Messages.size(), 1u);
  EXPECT_EQ(desktop.Messages[0].Text,
            "Cannot create output directory:" + blocked + ".It will create default directory " + fallback + "!");
  EXPECT_EQ(desktop.Messages[0].Caption, "Warning");
  EXPECT_TRUE(QFileInfo::exists(fallback + "/Snapshot_full.jpg"));
  EXPECT_EQ(Settings::ReadString("SnapOutPutDir", ""), fallback);
}

// A snapshot with no picture must not even create the folder, both before playback and after Stop
// has reset the labels and disabled Snap.
TEST_F(PreviewPanelTest, StopResetsThePanelAndASnapshotWithoutAPictureWritesNothing) {
  WriteSetting("SnapOutPutDir", SnapshotFolder());
  auto window = WindowWith("clip.mp4");
  window->Preview->Snapshot();
  EXPECT_FALSE(QDir(SnapshotFolder()).exists());
  window->imgbtnPlay->click();
  ASSERT_TRUE(WaitUntil([&] { return window->lblTime->text() != "00:00:00"; }));
  window->imgbtnStop->click();
  EXPECT_TRUE(window->Preview->PreviewStopped());
  EXPECT_EQ(window->lblTime->text(), "00:00:00");
  EXPECT_EQ(window->lblPTS->text(), "00:00:00");
  EXPECT_TRUE(window->imgbtnPlay->isEnabled());
  EXPECT_FALSE(window->imgbtnSnap->isEnabled());
  window->Preview->Snapshot();
  EXPECT_FALSE(QDir(SnapshotFolder()).exists());
}

}  // namespace
