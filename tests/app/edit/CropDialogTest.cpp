/*
 * Tests the crop dialog on a job row that has been added to a main window's job list. The dialog
 * fits the source into a picture area and keeps four margin spin boxes and a draggable rectangle
 * in step. On Store or OK it writes the preview margins (CropView*) and the matching even source
 * crops (Crop*) back to the row. The cases cover drags, the 10-pixel minimum, the live preview
 * with the row's effects, the main window's crop command, sources without a picture, and a file
 * that vanished before it could be opened.
 */
#include "edit/CropDialog.h"

#include "FFPlay/CustomPlayer.h"
#include "edit/RectTracker.h"
#include "jobs/JobList.h"
#include "preview/PreviewPanel.h"
#include "support/AppFixture.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {

class CropDialogTest : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    // Each test gets a fresh main window whose job list the dialog edits.
    window = MakeMainWindow();
  }
  TlvFilesRecord& AddRow(const QString& file) {
    EXPECT_EQ(window->JobList->AddPaths({file}), 1);
    // The list's own record is returned, so what the dialog stores can be read through the
    // reference.
    return *window->JobList->Record(window->JobList->Count() - 1);
  }
  std::unique_ptr<TfrmCrop> ShowDialog() {
    // The dialog is parented to the main window and given the test's LibAV folder.
    auto dialog = std::make_unique<TfrmCrop>(*window->JobList, QString::fromStdString(dir.File("LibAV")), window.get());
    dialog->PrepareShow();
    dialog->show();
    return dialog;
  }
  static TCropMargins Spins(const TfrmCrop& dialog) {
    return {dialog.spedUp->value(), dialog.spedLeft->value(), dialog.spedDown->value(), dialog.spedRight->value()};
  }
  static void SetSpins(TfrmCrop& dialog, const TCropMargins& margins) {
    dialog.spedUp->setValue(margins.Up);
    dialog.spedLeft->setValue(margins.Left);
    dialog.spedDown->setValue(margins.Down);
    dialog.spedRight->setValue(margins.Right);
  }
  // Presses on the rectangle at a point of its own, moves the mouse once by delta and lets go.
  static void DragTracker(TRectTracker& tracker, QPoint at, QPoint delta) {
    // The start point is taken in parent coordinates before anything moves; later points are made
    // relative to the tracker's current position, because a move of the whole rectangle shifts it
    // between events.
    const QPoint start = tracker.mapToParent(at);
    QTest::mousePress(&tracker, Qt::LeftButton, {}, at);
    QTest::mouseMove(&tracker, start + delta - tracker.pos());
    QTest::mouseRelease(&tracker, Qt::LeftButton, {}, start + delta - tracker.pos());
  }

  std::unique_ptr<TfrmMain> window;
};

TEST_F(CropDialogTest, OkStoresTheMarginsAndTheirEvenSourceCrops) {
  TlvFilesRecord& job = AddRow(Media("crop720.mp4"));
  auto dialog = ShowDialog();
  // A 720×604 source fits into a 300×251 area, a scale of 720 / 300 = 2.4 that the crops below
  // use.
  ASSERT_EQ(dialog->SourceSize(), QSize(720, 604));
  ASSERT_EQ(dialog->PictureArea().size(), QSize(300, 251));
  EXPECT_TRUE(dialog->RectTracker->isVisible());
  EXPECT_EQ(dialog->RectTracker->geometry(), dialog->PictureArea());
  EXPECT_EQ(dialog->windowTitle(), "Crop");
  EXPECT_EQ(dialog->lblLength->text().right(7), " Second");

  const struct {
    TCropMargins Margins;
    int CropTop, CropLeft, CropBottom, CropRight;
  } cases[] = {
      {{0, 25, 0, 0}, 0, 60, 0, 0},
      {{0, 26, 0, 0}, 0, 62, 0, 0},    // 62.4
      {{0, 27, 0, 0}, 0, 64, 0, 0},    // 64.8 → 65 → even
      {{10, 3, 20, 40}, 24, 6, 48, 96},  // 24.06, 7.2, 48.1, 96
  };
  for (const auto& c : cases) {
    SetSpins(*dialog, c.Margins);
    // Setting the spin boxes moves the rectangle at once, before any Store.
    EXPECT_EQ(dialog->RectTracker->geometry(), RectangleOfMargins(dialog->PictureArea(), c.Margins));
    dialog->Store();
    EXPECT_EQ(TCropMargins({job.CropViewTop, job.CropViewLeft, job.CropViewBottom, job.CropViewRight}), c.Margins);
    EXPECT_EQ(job.CropTop, c.CropTop) << c.Margins.Up;
    EXPECT_EQ(job.CropLeft, c.CropLeft) << c.Margins.Left;
    EXPECT_EQ(job.CropBottom, c.CropBottom) << c.Margins.Down;
    EXPECT_EQ(job.CropRight, c.CropRight) << c.Margins.Right;
  }
  // Cancel after Store keeps the stored values, and the player ends up stopped.
  dialog->btnCancel->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(dialog->CropStopped());
}

TEST_F(CropDialogTest, TheRectangleReopensWhereOkLeftIt) {
  TlvFilesRecord& job = AddRow(Media("crop720.mp4"));
  QRect left;
  {
    auto dialog = ShowDialog();
    SetSpins(*dialog, {30, 40, 30, 40});
    // A move of the whole rectangle by its inside, then OK.
    DragTracker(*dialog->RectTracker, {50, 50}, {-15, 12});
    EXPECT_EQ(Spins(*dialog), (TCropMargins{42, 25, 18, 55}));
    left = dialog->RectTracker->geometry();
    dialog->btnOk->click();
  }
  EXPECT_EQ(TCropMargins({job.CropViewTop, job.CropViewLeft, job.CropViewBottom, job.CropViewRight}),
            (TCropMargins{42, 25, 18, 55}));
  auto dialog = ShowDialog();
  // The reopened dialog rebuilds the rectangle from the stored CropView margins.
  EXPECT_EQ(dialog->RectTracker->geometry(), left);
  EXPECT_EQ(Spins(*dialog), (TCropMargins{42, 25, 18, 55}));
}

TEST_F(CropDialogTest, SidesDraggedPastThePictureStopAtItsEdges) {
  AddRow(Media("crop720.mp4"));
  auto dialog = ShowDialog();
  const struct {
    const char* What;
    QPoint Grip;  // as a fraction of the rectangle: 0 first grip, 1 middle, 2 last
    QPoint By;
    TCropMargins Margins;
  } cases[] = {
      {"top past the picture: top margin 0", {1, 0}, {0, -60}, {0, 20, 20, 20}},
      {"left past the picture: back at the last left margin", {0, 1}, {-60, 0}, {20, 20, 20, 20}},
      {"right past the picture: right margin 0", {2, 1}, {60, 0}, {20, 20, 20, 0}},
      {"bottom-right corner past both: both margins 0", {2, 2}, {60, 60}, {20, 20, 0, 0}},
      {"top inward: follows the mouse", {1, 0}, {0, 15}, {35, 20, 20, 20}},
  };
  for (const auto& c : cases) {
    SetSpins(*dialog, {20, 20, 20, 20});
    TRectTracker& tracker = *dialog->RectTracker;
    // Grip 0 maps to pixel 1, grip 1 to the middle with the half rounded up and then one taken
    // off, and grip 2 to two pixels before the end; for a width of 260 the middle is (260 + 1) / 2
    // − 1 = 129.
    const auto at = [](int fraction, int size) { return fraction == 0 ? 1 : fraction == 1 ? (size + 1) / 2 - 1 : size - 2; };
    DragTracker(tracker, {at(c.Grip.x(), tracker.width()), at(c.Grip.y(), tracker.height())}, c.By);
    EXPECT_EQ(Spins(*dialog), c.Margins) << c.What;
    EXPECT_EQ(tracker.geometry(), RectangleOfMargins(dialog->PictureArea(), c.Margins)) << c.What;
  }
}

TEST_F(CropDialogTest, AMarginThatWouldTakeTheRectangleBelowTenPixelsIsRefused) {
  AddRow(Media("crop720.mp4"));
  auto dialog = ShowDialog();
  const QRect picture = dialog->PictureArea();
  // Ten pixels high and wide.
  SetSpins(*dialog, {picture.height() - 10 - 5, picture.width() - 10 - 7, 5, 7});
  const TCropMargins minimum = Spins(*dialog);
  ASSERT_EQ(dialog->RectTracker->size(), QSize(10, 10));
  for (QSpinBox* edit : {dialog->spedUp, dialog->spedDown, dialog->spedLeft, dialog->spedRight}) {
    // Each single step that would shrink the rectangle below 10 is undone, both in the spin box
    // and in Margins().
    edit->stepBy(1);
    EXPECT_EQ(Spins(*dialog), minimum) << edit->objectName().toStdString();
    EXPECT_EQ(dialog->Margins(), minimum) << edit->objectName().toStdString();
  }
  EXPECT_EQ(dialog->RectTracker->size(), QSize(10, 10));
  // Shrinking a margin grows the rectangle again; a step past the minimum in one go is refused as well.
  dialog->spedUp->stepBy(-3);
  EXPECT_EQ(dialog->RectTracker->height(), 13);
  // Down 30 would leave the height below the minimum, so the spin box stays at 5.
  dialog->spedDown->setValue(30);
  EXPECT_EQ(dialog->spedDown->value(), 5);
  // A negative margin counts as 0.
  dialog->spedRight->setValue(-4);
  EXPECT_EQ(dialog->spedRight->value(), 0);
  EXPECT_EQ(dialog->RectTracker->geometry().right(), picture.right());
  // Reset sets every margin to zero and gives the rectangle the whole picture again.
  dialog->btnReset->click();
  EXPECT_EQ(Spins(*dialog), TCropMargins{});
  EXPECT_EQ(dialog->RectTracker->geometry(), picture);
}

TEST_F(CropDialogTest, ThePreviewShowsTheRowsEffectsAndItsStoredCrop) {
  TlvFilesRecord& job = AddRow(Media("clip.mp4"));
  // Brightness 0 turns every pixel into one colour, so only the crop outline stands out.
  job.Brightness = 0;
  job.CropLeft = 100;
  job.CropViewLeft = 5;  // the rectangle's margin, not the outline's
  auto dialog = ShowDialog();
  // The picture area in imgPreview's own coordinates, because the pixels are read from its pixmap.
  const QRect picture = dialog->PictureArea().translated(-dialog->imgPreview->pos());
  // sky is the colour beside the picture and before the first frame; the wait ends once the centre
  // differs from it.
  const QColor sky(166, 202, 240);
  ASSERT_TRUE(WaitUntil([&] {
    const QImage shown = dialog->imgPreview->pixmap().toImage();
    return QColor(shown.pixel(picture.center())) != sky;
  }));
  // A further wait so that a whole frame has been drawn before any pixel is sampled.
  QTest::qWait(300);
  const QImage shown = dialog->imgPreview->pixmap().toImage();
  const QColor flat = shown.pixel(picture.center());
  EXPECT_EQ(QColor(shown.pixel(picture.left() + 5, picture.top() + 5)), flat);
  EXPECT_EQ(QColor(shown.pixel(picture.right() - 5, picture.bottom() - 5)), flat);
  // The outline at source column 100 of 320, in the middle row.
  const int x = picture.left() - 1 + 100 * (picture.width() + 2) / 320;
  bool green = false;
  // Checks the five columns around x for a pixel whose green clearly exceeds its red and blue,
  // which allows for rounding in the mapping.
  for (int dx = -2; dx <= 2; ++dx) {
    const QColor c = shown.pixel(x + dx, picture.center().y());
    green = green || (c.green() > c.red() + 40 && c.green() > c.blue() + 40);
  }
  EXPECT_TRUE(green) << "no outline near x " << x;
  EXPECT_EQ(QColor(shown.pixel(0, 0)), sky) << "the margin beside the picture stays sky blue";

  // Pause changes which player button is enabled.
  dialog->imgbtnpause->click();
  EXPECT_TRUE(dialog->CropPaused());
  EXPECT_TRUE(dialog->imgbtnPlay->isEnabled());
  EXPECT_FALSE(dialog->imgbtnpause->isEnabled());
  dialog->imgbtnPlay->click();
  // The pause's own report comes after the play: drawing still goes on.
  QTest::qWait(300);
  EXPECT_FALSE(dialog->CropPaused());
  EXPECT_FALSE(dialog->imgbtnPlay->isEnabled());
}

TEST_F(CropDialogTest, TheCropCommandStopsTheMainPreviewAndCropsTheFirstRowWhenNoneIsSelected) {
  TlvFilesRecord& job = AddRow(Media("crop720.mp4"));
  window->show();
  // With no row selected, the command must pick the first row.
  window->JobList->List()->clearSelection();
  // The main preview is playing before the command runs.
  window->imgbtnPlay->click();
  ASSERT_FALSE(window->Preview->PreviewStopped());
  bool stoppedBeforeShow = false;
  // Answers the modal dialog once it shows.
  QTimer answer;
  int tries = 0;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = window->findChild<TfrmCrop*>();
    // Polls every 20 ms, up to 500 tries, until the dialog is visible, because CropSelected blocks
    // while the modal dialog runs.
    if (!(dialog && dialog->isVisible()) && ++tries < 500) return;
    answer.stop();
    if (!dialog) return;
    EXPECT_TRUE(dialog->isModal());
    // Read while the dialog runs, which shows that the preview stopped before the dialog appeared.
    stoppedBeforeShow = window->Preview->PreviewStopped();
    dialog->spedLeft->setValue(25);
    dialog->btnOk->click();
  });
  answer.start(20);
  window->CropSelected();
  EXPECT_TRUE(stoppedBeforeShow);
  EXPECT_EQ(window->JobList->SelectedIndex(), 0);
  // A left margin of 25 gives 60 source pixels, as in the first test.
  EXPECT_EQ(job.CropLeft, 60);
}

TEST_F(CropDialogTest, WithoutAPictureTheRectangleIsHiddenAndOkStoresNoCrop) {
  const struct {
    const char* Zoom;
    const char* Stored;
  } zooms[] = {{"full", "full"}, {"lbox", "lbox"}, {"orig", "orig"}, {"cent", "cent"}, {"other", "full"}};
  TlvFilesRecord& job = AddRow(Media("audio.mp3"));
  for (const auto& z : zooms) {
    job.ZoomMode = z.Zoom;
    // An old crop that OK must clear, because the audio file gives no picture.
    job.CropViewTop = job.CropTop = 8;
    auto dialog = ShowDialog();
    EXPECT_FALSE(dialog->RectTracker->isVisible());
    EXPECT_FALSE(dialog->spedUp->isEnabled());
    EXPECT_EQ(Spins(*dialog), TCropMargins{});
    dialog->btnOk->click();
    EXPECT_EQ(job.CropViewTop, 0);
    EXPECT_EQ(job.CropTop, 0);
    EXPECT_EQ(job.ZoomMode, z.Stored);
  }
}

TEST_F(CropDialogTest, AFileThatCannotBeOpenedLeavesThePlayerButtonsOff) {
  const QString copy = QString::fromStdString(dir.File("gone.mp4"));
  // The file is copied, added and then deleted, so the row exists but the dialog cannot open its
  // file.
  ASSERT_TRUE(QFile::copy(Media("clip.mp4"), copy));
  TlvFilesRecord& job = AddRow(copy);
  ASSERT_TRUE(QFile::remove(copy));
  auto dialog = ShowDialog();
  EXPECT_FALSE(dialog->imgbtnPlay->isEnabled());
  EXPECT_FALSE(dialog->imgbtnpause->isEnabled());
  EXPECT_TRUE(dialog->CropStopped());
  // Without a picture to measure, a margin is stored as it is, down to even.
  dialog->spedLeft->setValue(9);
  dialog->btnOk->click();
  EXPECT_EQ(job.CropViewLeft, 9);
  // 9 is lowered to the even 8.
  EXPECT_EQ(job.CropLeft, 8);
}

}  // namespace
