/*
 * Tests the trim rules as plain functions and then the trim dialog inside a main window that holds
 * one job for a sample clip. StoreTrim turns the in and out marks into the job's start and length,
 * and BarPosition maps a time onto the seek bar. The dialog tests drive the preview's play and
 * pause buttons, take marks with the two mark buttons, and check what OK, Cancel, Reset and
 * Default leave in the job and in the job list's trimmed-length column. Each dialog test opens the
 * dialog either modally through the window's command or directly with OpenDialog.
 */
#include "edit/TrimDialog.h"

#include "FFPlay/CustomPlayer.h"
#include "edit/DialogPreview.h"
#include "edit/SourceNameText.h"
#include "edit/TrimRules.h"
#include "jobs/JobList.h"
#include "preview/TimeTexts.h"
#include "preview/VideoPanel.h"
#include "skin/SelectionSlider.h"
#include "support/AppFixture.h"
#include "support/QtWait.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <optional>

namespace {

// All marks, durations and positions here are in microseconds, so 999 below is just under 1 ms.
constexpr int64_t kSecond = 1'000'000;

QString Clip() { return QString::fromStdString(MediaPath("clip.mp4")); }

// Whether nearly every pixel of the preview's centre is black.
bool CentreIsDark(TVideoPanel& panel) {
  // grab renders the panel as it is currently shown, so the check sees what the user sees and not
  // the decoded frame.
  const QImage image = panel.grab().toImage();
  int dark = 0, all = 0;
  // Only the middle half in each direction is scanned, which keeps panel borders out of the count.
  for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
    for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x, ++all)
      if (qGray(image.pixel(x, y)) < 8) ++dark;
  // More than 90 % must be dark: for 10,000 centre pixels that means at least 9,001 with grey
  // below 8.
  return dark > all * 9 / 10;
}

// Every test starts with a fresh main window whose job list holds the clip as its only row, with
// that row selected.
class TrimDialogTest : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    window = MakeMainWindow();
    // Exactly one path must be added, so Record(0) and topLevelItem(0) both refer to the clip.
    ASSERT_EQ(window->JobList->AddPaths({Clip()}), 1);
    // Selecting the row lets commands that act on the selection, such as TrimSelected, find this
    // job.
    window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(0));
  }
  TlvFilesRecord& Job() const { return *window->JobList->Record(0); }
  // The column shows the trimmed length in whole seconds; tests compare it with the stored length
  // divided by kSecond.
  QString TrimmedColumn() const { return window->lvFiles->topLevelItem(0)->text(TJobList::colTrimmedLength); }
  // Opened non-modally so the test can keep clicking in it; PrepareShow fills the marks and
  // controls from the job, and calling it again later reloads them.
  std::unique_ptr<TfrmTrim> OpenDialog() const {
    auto dialog = std::make_unique<TfrmTrim>(QString(), *window->JobList, window.get());
    dialog->PrepareShow();
    dialog->show();
    return dialog;
  }
  // True once the preview's player has played beyond `microseconds`; callers assert on it, so a
  // preview that stalls fails the test rather than yielding marks from an old position.
  static bool PositionPast(TfrmTrim& dialog, int64_t microseconds) {
    return WaitUntil([&] { return dialog.Preview()->Player().CurrentPosition() > microseconds; });
  }

  std::unique_ptr<TfrmMain> window;
};

}  // namespace

// Seconds is what StoreTrim returns: the whole seconds of the kept part, truncated, or nothing
// when there is no duration. A stored length of 0 stands for "up to the end of the file".
TEST(TrimRules, StoringTheMarks) {
  const int64_t d = 60 * kSecond;
  const struct {
    const char* Case;
    int64_t MarkIn, MarkOut, Duration;
    int64_t TrimStart, TrimLength;
    std::optional<int64_t> Seconds;
  } cases[] = {
      {"marks untouched: the whole file", 0, d, d, 0, 0, 60},
      {"end within 1 ms of the end", 0, d - 999, d, 0, 0, 59},
      {"end 1 ms before the end", 0, d - 1000, d, 0, d - 1000, 59},
      {"a part in the middle", 10 * kSecond, 30 * kSecond, d, 10 * kSecond, 20 * kSecond, 20},
      {"59.9 s shows 59", 10 * kSecond, 69'900'000, 100 * kSecond, 10 * kSecond, 59'900'000, 59},
      {"under 1 ms: up to the end", kSecond, kSecond + 999, d, kSecond, 0, 0},
      {"end before start: the whole length, the start kept", 30 * kSecond, 10 * kSecond, d, 30 * kSecond, 0, 60},
      {"end past the file: the whole length", 0, d + 5, d, 0, 0, 60},
      {"no duration: cleared", 5 * kSecond, 9 * kSecond, 0, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    TlvFilesRecord job;
    // Non-zero values are set first so that every expected 0 proves StoreTrim wrote the field.
    job.TrimStart = 77;
    job.TrimLength = 88;
    EXPECT_EQ(StoreTrim(c.MarkIn, c.MarkOut, c.Duration, job), c.Seconds) << c.Case;
    EXPECT_EQ(job.TrimStart, c.TrimStart) << c.Case;
    EXPECT_EQ(job.TrimLength, c.TrimLength) << c.Case;
  }
  // The seek bar's share of a time, in 64-bit arithmetic for long files.
  EXPECT_EQ(BarPosition(372, 30 * kSecond, d), 186);
  // 36,000 s is 3.6e10 microseconds, and multiplied by 372 it reaches about 1.3e13, far beyond 32
  // bits; the end must still map to the full 372.
  EXPECT_EQ(BarPosition(372, 36'000 * kSecond, 36'000 * kSecond), 372);
  // A zero duration gives position 0 rather than a division by zero.
  EXPECT_EQ(BarPosition(372, kSecond, 0), 0);
}

TEST_F(TrimDialogTest, OkWithoutTouchingTheMarksKeepsTheWholeFile) {
  // A placeholder in the column, so the final check proves OK wrote the column again.
  window->lvFiles->topLevelItem(0)->setText(TJobList::colTrimmedLength, "?");
  QString lengthShown, sourceShown;
  int64_t duration = 0;
  // The menu command shows the dialog modally; OK is pressed once it is up.
  WhenModal<TfrmTrim>([&](TfrmTrim* dialog) {
    // Values are copied out while the dialog is up and checked only after TrimSelected returns.
    lengthShown = dialog->edtTrimLength->text();
    sourceShown = dialog->lblSourceName->text();
    duration = dialog->Preview()->SourceDuration();
    dialog->btnOk->click();
  });
  // TrimSelected shows the dialog modally and returns once OK has closed it, so the WhenModal
  // callback has to be registered before this call.
  window->TrimSelected();
  // The clip must be longer than 2 s for the whole-seconds column to be meaningful.
  ASSERT_GT(duration, 2 * kSecond);
  EXPECT_EQ(lengthShown, PositionText(duration));
  EXPECT_EQ(sourceShown, ShortSourceName(Clip()));
  EXPECT_EQ(Job().TrimStart, 0);
  EXPECT_EQ(Job().TrimLength, 0);
  // Integer division truncates, so a duration of 5.8 s shows as 5.
  EXPECT_EQ(TrimmedColumn(), QString::number(duration / kSecond));
}

TEST_F(TrimDialogTest, MarksTakenFromThePreviewAreStoredAndShownAgain) {
  auto dialog = OpenDialog();
  // The job has no trim yet, so the start edit shows zero.
  EXPECT_EQ(dialog->edtStart->text(), "00:00:00.000");
  // The preview starts playing as soon as the dialog opens, so Play is disabled.
  EXPECT_FALSE(dialog->Preview()->btnPlay->isEnabled());
  ASSERT_TRUE(PositionPast(*dialog, kSecond / 2));
  dialog->Preview()->btnPause->click();
  // The first mark button takes the paused preview position as MarkIn, so it must lie past the
  // half second waited for.
  dialog->btnOk1->click();
  const int64_t markIn = dialog->MarkIn;
  EXPECT_GT(markIn, kSecond / 2);
  EXPECT_EQ(dialog->edtStart->text(), PositionText(markIn));
  // Playback resumes, and the out mark is taken at least a second after the in mark, so the kept
  // length is more than zero.
  dialog->Preview()->btnPlay->click();
  ASSERT_TRUE(PositionPast(*dialog, markIn + kSecond));
  dialog->btnOk2->click();
  const int64_t markOut = dialog->MarkOut;
  EXPECT_EQ(dialog->edtTrimLength->text(), PositionText(markOut - markIn));
  dialog->btnOk->click();
  // OK stores the in mark as the start and the gap between the marks as the length.
  EXPECT_EQ(Job().TrimStart, markIn);
  EXPECT_EQ(Job().TrimLength, markOut - markIn);
  EXPECT_EQ(TrimmedColumn(), QString::number((markOut - markIn) / kSecond));

  // Shown again, the dialog starts from the stored trim, the seek bar's selection included.
  dialog->PrepareShow();
  // PrepareShow reloads the marks from the job's stored start and length.
  EXPECT_EQ(dialog->MarkIn, markIn);
  EXPECT_EQ(dialog->MarkOut, markOut);
  EXPECT_EQ(dialog->edtEnd->text(), PositionText(markOut));
  TSelectionSlider* bar = dialog->Preview()->trcPreview;
  const int64_t duration = dialog->Preview()->SourceDuration();
  // The selection ends are BarPosition of the bar's maximum, for example 186 of 372 for 30 s into
  // a 60 s file.
  EXPECT_EQ(bar->SelStart(), BarPosition(bar->maximum(), markIn, duration));
  EXPECT_EQ(bar->SelEnd(), BarPosition(bar->maximum(), markOut, duration));
  EXPECT_GT(bar->SelEnd(), bar->SelStart());

  // Reset and Default both go back to the whole file.
  for (QPushButton* button : {dialog->btnReset, dialog->btnDefault}) {
    // A non-zero MarkIn is planted so that each button's return to 0 can be seen.
    dialog->MarkIn = 5;
    button->click();
    EXPECT_EQ(dialog->MarkIn, 0);
    EXPECT_EQ(dialog->MarkOut, duration);
    EXPECT_EQ(dialog->edtTrimLength->text(), PositionText(duration));
    EXPECT_EQ(bar->SelEnd(), bar->maximum());
  }
  // Cancel after Reset leaves the earlier stored start in the job.
  dialog->btnCancel->click();
  EXPECT_EQ(Job().TrimStart, markIn) << "Cancel stores nothing";
}

TEST_F(TrimDialogTest, TheEffectsAreDrawnAgainWhenPlayResumesAfterTheEnd) {
  // Brightness 0 makes every pixel nearly black, so processed pictures are easy to tell.
  Job().Brightness = 0;
  auto dialog = OpenDialog();
  TVideoPanel& panel = *dialog->Preview()->imgPreview;
  // More than three pictures are required so that the frame being checked has been processed and
  // is not a leftover.
  ASSERT_TRUE(WaitUntil([&] { return panel.PicturesShown() > 3 && CentreIsDark(panel); }));

  // Once playback has ended, Play is enabled again, Pause and the seek bar are disabled, and both
  // time labels read zero.
  ASSERT_TRUE(WaitUntil([&] { return dialog->PreviewEnded(); }));
  EXPECT_TRUE(dialog->Preview()->btnPlay->isEnabled());
  EXPECT_FALSE(dialog->Preview()->btnPause->isEnabled());
  EXPECT_FALSE(dialog->Preview()->trcPreview->isEnabled());
  EXPECT_EQ(dialog->Preview()->lblPTS->text(), "00:00:00");
  EXPECT_EQ(dialog->Preview()->lblLength->text(), "00:00:00");

  // Resuming clears the ended state and re-enables the seek bar.
  dialog->Preview()->btnPlay->click();
  EXPECT_FALSE(dialog->PreviewEnded());
  EXPECT_TRUE(dialog->Preview()->trcPreview->isEnabled());
  const int shown = panel.PicturesShown();
  // Five more pictures must be shown, and they must still be dark, so the effects are applied
  // again after the restart.
  ASSERT_TRUE(WaitUntil([&] { return panel.PicturesShown() > shown + 5; }));
  EXPECT_TRUE(CentreIsDark(panel));
  // The time shown must be under ten seconds, so playback starts again near the beginning of the
  // clip.
  EXPECT_TRUE(dialog->Preview()->lblPTS->text().startsWith("Time:    00:00:0"));
}

TEST_F(TrimDialogTest, AFileThatCannotBeOpenedKeepsItsTrim) {
  // Marks of an earlier use would belong to another file: OK leaves this job's trim as it is.
  auto dialog = OpenDialog();
  // Reset followed by Cancel leaves the dialog holding whole-file marks for the clip while storing
  // nothing.
  dialog->btnReset->click();
  dialog->btnCancel->click();
  // The job now points at a file that holds no media, so the preview has nothing to open.
  Job().SourceFile = QString::fromStdString(dir.File("not-media.mp4"));
  WriteFileBytes(Job().SourceFile.toStdString(), "no media in here");
  Job().TrimStart = 5 * kSecond;
  Job().TrimLength = 2 * kSecond;
  dialog->PrepareShow();
  // The source label stays empty because the file could not be opened.
  EXPECT_EQ(dialog->lblSourceName->text(), "");
  // OK must not write the marks left over from the clip onto this job.
  dialog->btnOk->click();
  EXPECT_EQ(Job().TrimStart, 5 * kSecond);
  EXPECT_EQ(Job().TrimLength, 2 * kSecond);
}
