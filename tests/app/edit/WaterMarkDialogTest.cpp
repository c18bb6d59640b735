/*
 * Tests the watermark settings helpers as plain functions and then the watermark and effects
 * dialog inside a main window. PercentOf turns slider percentages into pixels, PlacedEdits turns
 * settings plus a picture size into frame edits and updates the measured positions, and
 * StoreWaterMark writes settings and measured positions into a job. The dialog tests add a job
 * with AddJob, open the dialog and check four things: the controls loaded from the job, the Clear
 * and Reset buttons, OK when the preview has processed no picture, and that the red text the
 * preview draws lands where OK stores it.
 */
#include "edit/WaterMarkDialog.h"

#include "edit/DialogPreview.h"
#include "edit/SourceNameText.h"
#include "edit/WaterMarkSettings.h"
#include "jobs/JobList.h"
#include "preview/VideoPanel.h"
#include "support/AppFixture.h"
#include "support/QtWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

namespace {

QString Clip() { return QString::fromStdString(MediaPath("clip.mp4")); }

// Whether the preview shows strongly red pixels inside `area` (panel pixels).
bool RedPixelsIn(TVideoPanel& panel, const QRect& area) {
  // The rendered panel is checked, so the check covers scaling to the panel as well as drawing.
  const QImage image = panel.grab().toImage();
  // Both edges of `area` are included, because QRect's right() and bottom() are inclusive.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Pure red (255, 0, 0) passes, while the clip's own colours, pushed towards black by low
      // brightness, fail on the red threshold.
      if (c.red() > 150 && c.green() < 70 && c.blue() < 70) return true;
    }
  return false;
}

// Unlike the trim fixture, no job is added in SetUp, so each test picks its own source file
// through AddJob.
class WaterMarkDialogTest : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    window = MakeMainWindow();
  }
  // Adds the file as the only, selected row.
  TlvFilesRecord& AddJob(const QString& file) {
    // EXPECT is used here rather than ASSERT, because gtest's ASSERT macros return and so only
    // work in void functions.
    EXPECT_EQ(window->JobList->AddPaths({file}), 1);
    window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(0));
    return *window->JobList->Record(0);
  }
  std::unique_ptr<TfrmWaterMark> OpenDialog() const {
    auto dialog = std::make_unique<TfrmWaterMark>(QString(), *window->JobList, window.get());
    dialog->PrepareShow();
    dialog->show();
    return dialog;
  }
  // Each call writes the same 16 × 16 blue file into the test's temporary folder and returns its
  // path.
  QString Picture() const {
    const QString file = QString::fromStdString(dir.File("mark.bmp"));
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    EXPECT_TRUE(image.save(file));
    return file;
  }

  std::unique_ptr<TfrmMain> window;
};

}  // namespace

TEST(WaterMarkSettings, PositionsArePercentOfThePictureAndStoredAsMeasured) {
  const struct {
    int Size, Percent, Pixels;
  } percents[] = {{320, 10, 32}, {240, 10, 24}, {333, 33, 109}, {240, 100, 240}, {0, 50, 0}, {719, 50, 359}};
  // The result is Size × Percent / 100, truncated: 333 × 33 = 10,989 gives 109, and 719 × 50 =
  // 35,950 gives 359.
  for (const auto& c : percents) EXPECT_EQ(PercentOf(c.Size, c.Percent), c.Pixels) << c.Size << " " << c.Percent;

  TWaterMarkSettings settings;
  settings.TextHorzPos = 10;
  settings.TextVertPos = 20;
  settings.ImageHorzPos = 50;
  settings.ImageVertPos = 100;
  // Earlier measurements are used as the starting point, so the test can see which of them
  // PlacedEdits overwrites.
  TMeasuredPositions measured{QPoint(7, 8), QPoint(9, 9)};
  // Without a text only the picture is placed: the text keeps the position measured before.
  TFrameEdits edits = PlacedEdits(settings, 320, 240, measured);
  EXPECT_EQ(measured.Text, QPoint(7, 8));
  // 50 % of 320 is 160 and 100 % of 240 is 240, so the picture's top edge sits on the bottom row
  // boundary.
  EXPECT_EQ(measured.Image, QPoint(160, 240));
  EXPECT_EQ(QPoint(edits.ImageLeft, edits.ImageTop), QPoint(160, 240));
  settings.Edits.Text = "Kelvo";
  edits = PlacedEdits(settings, 320, 240, measured);
  // With a text present, 10 % of 320 gives 32 and 20 % of 240 gives 48, and both the edits and the
  // measurements take these values.
  EXPECT_EQ(measured.Text, QPoint(32, 48));
  EXPECT_EQ(QPoint(edits.TextLeft, edits.TextTop), QPoint(32, 48));

  settings.Edits.Picture = "/pictures/mark.bmp";
  settings.Edits.TextColor = Qt::red;
  settings.Edits.Brightness = 300;
  // A style of 7 is stored below as 2.
  settings.Edits.TransparentStyle = 7;
  settings.Edits.ProcessImage = true;
  TlvFilesRecord job;
  // The measured positions are passed in directly: the text's top and the picture's left are
  // negative.
  StoreWaterMark(settings, {QPoint(32, -1), QPoint(-5, 240)}, job);
  EXPECT_EQ(job.MarkText, "Kelvo");
  EXPECT_EQ(job.MarkFont.Color, QColor(Qt::red));
  EXPECT_EQ(job.MarkImage, "/pictures/mark.bmp");
  EXPECT_EQ(job.Brightness, 300);
  EXPECT_EQ(job.TransparentStyle, 2);
  EXPECT_TRUE(job.ProcessImage);
  // An axis measured off the picture stores 0 as its pixels and its percentage.
  EXPECT_EQ(std::make_pair(job.TextLeft, job.TextHorzPos), std::make_pair(32, 10));
  EXPECT_EQ(std::make_pair(job.TextTop, job.TextVertPos), std::make_pair(0, 0));
  EXPECT_EQ(std::make_pair(job.ImageLeft, job.ImageHorzPos), std::make_pair(0, 0));
  // StoreWaterMark gets no picture size, so 240 is kept with its 100 %; only the two negative
  // measurements were zeroed.
  EXPECT_EQ(std::make_pair(job.ImageTop, job.ImageVertPos), std::make_pair(240, 100));
}

TEST_F(WaterMarkDialogTest, OpensWithTheJobsChoices) {
  // A path of 56 characters or more gives the shortened caption.
  const QString folder = QString::fromStdString(dir.File("a folder whose name makes the path long enough"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString source = folder + "/clip.mp4";
  ASSERT_TRUE(QFile::copy(Clip(), source));
  TlvFilesRecord& job = AddJob(source);
  job.TextHorzPos = 40;
  // A negative vertical position is shown in the edit as 0.
  job.TextVertPos = -3;
  job.ImageAlpha = 0;
  // Style 3 is shown as the second transparency radio button.
  job.TransparentStyle = 3;
  job.Brightness = 300;
  job.Contrast = -20;
  job.Saturation = 100;
  job.Exposure = 50;
  job.ProcessImage = true;
  auto dialog = OpenDialog();
  EXPECT_EQ(dialog->windowTitle(), WaterMarkCaption(source));
  EXPECT_TRUE(dialog->windowTitle().endsWith("...mp4  "));
  EXPECT_EQ(dialog->suiPageControl1->tabText(dialog->suiPageControl1->currentIndex()), "Add Image");
  // No text: the text's sliders are off, still showing the stored places.
  EXPECT_FALSE(dialog->trcTextHoriz->isEnabled());
  EXPECT_FALSE(dialog->trcTextVert->isEnabled());
  EXPECT_EQ(dialog->trcTextHoriz->value(), 40);
  EXPECT_EQ(dialog->edtTextHoriz->text(), "40");
  EXPECT_EQ(dialog->edtTextVert->text(), "0");
  EXPECT_EQ(dialog->edtImageAlpha->text(), "0");
  // With no picture and opacity 0 the opacity slider is disabled; the second opening, with a
  // picture and opacity 200, has it enabled.
  EXPECT_FALSE(dialog->trcImageAlpha->isEnabled());
  EXPECT_TRUE(dialog->rbTransparent2->isChecked());
  // The font size list runs from 7 to 70.
  EXPECT_EQ(dialog->suiFontSizeCmb->itemText(0), "7");
  EXPECT_EQ(dialog->suiFontSizeCmb->itemText(dialog->suiFontSizeCmb->count() - 1), "70");
  const struct {
    QSpinBox* Spin;
    const char* Text;
  } effects[] = {{dialog->spedtBrightness, "300"}, {dialog->spedtContrast, "-20"},
                 {dialog->spedtSaturation, "100"}, {dialog->spedtExposure, "50"}, {dialog->spedtAutoadjust, "0"}};
  for (const auto& e : effects) EXPECT_EQ(e.Spin->text(), e.Text) << e.Spin->objectName().toStdString();
  EXPECT_TRUE(dialog->chkProcessImage->isChecked());
  EXPECT_FALSE(dialog->chkProcessText->isChecked());
  // With no text, the sample output area shows black at (10, 10).
  EXPECT_EQ(dialog->imgOutput->pixmap().toImage().pixelColor(10, 10), QColor(Qt::black));
  dialog->btnCancel->click();

  // A job with a text and a picture: the font controls and the sample take its font.
  job.MarkText = "Kelvo";
  // The first family offered by a font combo box is one that exists on this machine, so the dialog
  // can select it.
  QFont font(QFontComboBox().itemText(0), 20);
  font.setBold(true);
  font.setStrikeOut(true);
  job.MarkFont = {font, QColor(255, 0, 0)};
  job.MarkImage = Picture();
  job.ImageAlpha = 200;
  // The dialog is opened afresh, so every control is loaded again from the changed job.
  dialog = OpenDialog();
  EXPECT_EQ(dialog->edtFont->text(), "Kelvo");
  EXPECT_TRUE(dialog->trcTextHoriz->isEnabled());
  EXPECT_EQ(dialog->suiFontSizeCmb->currentText(), "20");
  EXPECT_EQ(dialog->suiColorBoxcmb->currentText(), "Red");
  EXPECT_TRUE(dialog->suiChkBold->isChecked());
  EXPECT_TRUE(dialog->suiChkStrikeOut->isChecked());
  EXPECT_FALSE(dialog->suiChkItalic->isChecked());
  EXPECT_EQ(dialog->edtFont->font().pointSize(), 20);
  EXPECT_TRUE(dialog->edtFont->font().bold());
  EXPECT_EQ(dialog->edtAddImage->text(), job.MarkImage);
  EXPECT_TRUE(dialog->trcImageAlpha->isEnabled());
  EXPECT_EQ(dialog->edtImageAlpha->text(), "200");
  // Slider and spin edit follow each other.
  dialog->spedtExposure->stepUp();
  // The spin box stepped up from 50 moves the slider to 51, and a slider change shows up in the
  // spin box.
  EXPECT_EQ(dialog->trcExposure->value(), 51);
  dialog->trcContrast->setValue(-100);
  EXPECT_EQ(dialog->spedtContrast->text(), "-100");
}

TEST_F(WaterMarkDialogTest, ClearAndResetButtons) {
  TlvFilesRecord& job = AddJob(Clip());
  job.MarkText = "Kelvo";
  job.TextHorzPos = job.TextVertPos = 30;
  job.MarkImage = Picture();
  job.ImageHorzPos = job.ImageVertPos = 20;
  job.ImageAlpha = 200;
  job.Brightness = 400;
  job.Contrast = 50;
  job.Saturation = 10;
  job.Exposure = -100;
  job.ProcessText = job.ProcessImage = true;
  auto dialog = OpenDialog();
  // The picture's 20 % of 320 × 240 is (64, 48); waiting for it ensures the preview has placed the
  // picture before any button is pressed.
  ASSERT_TRUE(WaitUntil([&] { return dialog->Measured().Image == QPoint(64, 48); }));

  // Clearing the picture empties the path, sets both picture positions to 0 and disables their
  // sliders.
  dialog->btnClearImage->click();
  EXPECT_EQ(dialog->edtAddImage->text(), "");
  // The opacity goes to a fixed middle value, not back to the stored one.
  EXPECT_EQ(dialog->trcImageAlpha->value(), 125);
  EXPECT_EQ(dialog->edtImageAlpha->text(), "125");
  EXPECT_EQ(dialog->trcImageHoriz->value(), 0);
  EXPECT_EQ(dialog->edtImageVert->text(), "0");
  EXPECT_FALSE(dialog->trcImageHoriz->isEnabled());

  // Clearing the text does the same to the text's positions and sliders.
  dialog->btnClearText->click();
  EXPECT_EQ(dialog->edtFont->text(), "");
  EXPECT_EQ(dialog->trcTextHoriz->value(), 0);
  EXPECT_EQ(dialog->edtTextVert->text(), "0");
  EXPECT_FALSE(dialog->trcTextVert->isEnabled());

  // Reset goes to 255, where a conversion leaves the colours alone without touching them.
  dialog->btnReset->click();
  // Reset also unchecks both process switches, which the job had on.
  const struct {
    QSpinBox* Spin;
    const char* Text;
  } effects[] = {{dialog->spedtBrightness, "255"}, {dialog->spedtContrast, "0"},
                 {dialog->spedtSaturation, "255"}, {dialog->spedtExposure, "0"}};
  for (const auto& e : effects) EXPECT_EQ(e.Spin->text(), e.Text) << e.Spin->objectName().toStdString();
  EXPECT_FALSE(dialog->chkProcessText->isChecked());
  EXPECT_FALSE(dialog->chkProcessImage->isChecked());

  // OK stores the cleared text and picture, the opacity of 125 and the reset effects.
  dialog->btnOk->click();
  EXPECT_EQ(job.MarkText, "");
  EXPECT_EQ(job.MarkImage, "");
  EXPECT_EQ(job.ImageAlpha, 125);
  EXPECT_EQ(job.Brightness, 255);
  EXPECT_EQ(job.Saturation, 255);
  // With no text, no picture, no contrast or exposure and 255/0/255, ChangeAnything reports no
  // change, matching the 255/0/255 case in the frame effects tests.
  EXPECT_FALSE(TFrameEdits::Of(job).ChangeAnything());
}

TEST_F(WaterMarkDialogTest, OkBeforeAnyPictureStoresTheTextAtTheCorner) {
  // A file the preview cannot open: no picture is ever processed, and the controls still store.
  TlvFilesRecord& job = AddJob(Clip());
  // The preview cannot open this file, so it never measures a position.
  job.SourceFile = QString::fromStdString(dir.File("not-media.mp4"));
  WriteFileBytes(job.SourceFile.toStdString(), "no media in here");
  WhenModal<TfrmWaterMark>([&](TfrmWaterMark* dialog) {
    dialog->edtFont->setText("Kelvo");
    dialog->trcTextHoriz->setValue(50);
    dialog->trcTextVert->setValue(60);
    dialog->trcBrightness->setValue(320);
    dialog->btnOk->click();
  });
  // EffectsSelected shows the dialog modally, and the callback above fills the controls and
  // presses OK.
  window->EffectsSelected();
  EXPECT_EQ(job.MarkText, "Kelvo");
  // With nothing measured, the pixel position stays at the corner while the percentages from the
  // sliders are stored.
  EXPECT_EQ(job.TextLeft, 0);
  EXPECT_EQ(job.TextTop, 0);
  EXPECT_EQ(job.TextHorzPos, 50);
  EXPECT_EQ(job.TextVertPos, 60);
  EXPECT_EQ(job.Brightness, 320);
}

TEST_F(WaterMarkDialogTest, ThePreviewDrawsTheControlsAndOkStoresWhereItDrewThem) {
  TlvFilesRecord& job = AddJob(Clip());
  auto dialog = OpenDialog();
  // Brightness 0 turns the picture black before the text is drawn on it, so red can only be the text.
  dialog->trcBrightness->setValue(0);
  // The colour is picked by its shown name, so the colour box must offer "Red".
  dialog->suiColorBoxcmb->setCurrentIndex(dialog->suiColorBoxcmb->findText("Red"));
  dialog->edtFont->setText("KELVO");
  dialog->suiFontSizeCmb->setCurrentText("24");
  dialog->suiChkBold->setChecked(true);
  dialog->trcTextHoriz->setValue(10);
  dialog->trcTextVert->setValue(10);
  TVideoPanel& panel = *dialog->Preview()->imgPreview;
  // The 320 × 240 clip fills the 352 × 264 panel: 10 % is 35 panel pixels from the left and 26 from the top.
  // Pictures drawn before the controls changed may still be on show for a moment, red bars included.
  ASSERT_TRUE(WaitUntil([&] {
    // 10 % of 320 × 240 gives the measured (32, 24). Red must appear near the text's place, while
    // the top 20 rows and the lower half (rows 132 to 261) must hold none, so pictures from
    // earlier settings have gone.
    return dialog->Measured().Text == QPoint(32, 24) && RedPixelsIn(panel, QRect(35, 26, 150, 50)) &&
           !RedPixelsIn(panel, QRect(0, 0, 352, 20)) && !RedPixelsIn(panel, QRect(0, 132, 352, 130));
  }));

  // OK stores the pixel position measured by the preview together with the slider percentage.
  dialog->btnOk->click();
  EXPECT_EQ(job.MarkText, "KELVO");
  EXPECT_EQ(QPoint(job.TextLeft, job.TextTop), QPoint(32, 24));
  EXPECT_EQ(job.TextHorzPos, 10);
  EXPECT_EQ(job.MarkFont.Color, QColor(255, 0, 0));
  EXPECT_EQ(job.MarkFont.Font.pointSize(), 24);
  EXPECT_TRUE(job.MarkFont.Font.bold());
  // The brightness of 0 set on the slider is stored as it is.
  EXPECT_EQ(job.Brightness, 0);
}
