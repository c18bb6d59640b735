/*
 * Implements the watermark dialog: a source preview drawn with the edits, an output picture, and
 * tabs for text, picture and colour effects. Each control change ends in Refresh, which snapshots
 * the controls into TWaterMarkSettings and hands the snapshot to the hook under the mutex.
 * DrawFrame places that snapshot on each frame with PlacedEdits and draws it along with the job's
 * crop outline. PrepareShow loads the selected job into the controls before the file opens, and Ok
 * stores the settings and the measured positions in the selected job. The picture cache is dropped
 * when the preview ends, when the picture is cleared and when the dialog closes, so the file is
 * decoded again afterwards.
 */
#include "edit/WaterMarkDialog.h"

#include "FFPlay/CustomPlayer.h"
#include "Platform/Bitmap.h"
#include "edit/DialogPreview.h"
#include "edit/SourceNameText.h"
#include "jobs/JobList.h"
#include "preview/VideoPanel.h"
#include "shell/Desktop.h"
#include "skin/Controls.h"
#include "skin/SelectionSlider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr QSize kDialogSize(786, 605);
constexpr QSize kScreenSize(352, 264);
// The opacity that Clear Image puts on the picture's opacity slider.
constexpr int kClearedOpacity = 125;

// A stored position or opacity: what is not positive shows as 0.
void ShowStored(QSlider* slider, QLineEdit* edit, int value) {
  // The slider and its edit get the same clamped value, so they never disagree.
  slider->setValue(value > 0 ? value : 0);
  edit->setText(QString::number(value > 0 ? value : 0));
}

QColor ColorOf(const QComboBox* box) { return box->currentData().value<QColor>(); }

void SelectColor(QComboBox* box, const QColor& color) {
  // findData compares the stored QColor. A colour the box does not list is appended with a 14 × 14
  // swatch and its name, so any stored colour can be selected.
  int index = box->findData(color);
  if (index < 0) {
    QPixmap swatch(14, 14);
    swatch.fill(color);
    box->addItem(QIcon(swatch), color.name(), color);
    index = box->count() - 1;
  }
  box->setCurrentIndex(index);
}

}  // namespace

TfrmWaterMark::TfrmWaterMark(QString libraryFolder, TJobList& jobs, QWidget* parent)
    : QDialog(parent), libraryFolder_(std::move(libraryFolder)), jobs_(jobs) {
  setObjectName("frmWaterMark");
  setWindowTitle("Watermark");
  // The preview is made first because LayOut places its picture, its slider and its button row.
  preview_ = std::make_unique<TDialogPreview>(this, kScreenSize, "spdBtnPlay", "spdBtnPause");
  LayOut();
  Connect();
  preview_->Player().OnHook = [this](TCustomPlayer*, TBitmap* frame, int64_t) { DrawFrame(*frame); };
  // Here the hook is switched on only once the file has opened, not before Open as in the trim
  // dialog.
  preview_->OnFileOpened = [this] { preview_->Player().Hook = true; };
  // When the preview ends, the decoded picture is dropped and read again on the next play.
  preview_->OnEnded = [this] { ForgetPicture(); };
}

TfrmWaterMark::~TfrmWaterMark() { preview_.reset(); }

void TfrmWaterMark::LayOut() {
  suiGroupBox1 = Named<QGroupBox>("suiGroupBox1", this, "Source Preview");
  auto* source = new QVBoxLayout(suiGroupBox1);
  for (QWidget* control : std::initializer_list<QWidget*>{preview_->imgPreview, preview_->trcPreview})
    source->addWidget(control, 0, Qt::AlignHCenter);
  source->addLayout(preview_->ButtonRow());
  suiGroupBox2 = Named<QGroupBox>("suiGroupBox2", this, "Output Preview");
  imgOutput = Named<QLabel>("imgOutput", suiGroupBox2);
  imgOutput->setFixedSize(kScreenSize);
  auto* output = new QVBoxLayout(suiGroupBox2);
  output->addWidget(imgOutput, 0, Qt::AlignHCenter | Qt::AlignTop);
  output->addStretch(1);
  auto* previews = new QHBoxLayout;
  previews->addWidget(suiGroupBox1);
  previews->addWidget(suiGroupBox2);

  suiPageControl1 = Named<QTabWidget>("suiPageControl1", this);
  suiPageControl1->addTab(BuildTextPage(), "Add Text");
  suiPageControl1->addTab(BuildImagePage(), "Add Image");
  suiPageControl1->addTab(BuildEffectPage(), "Effect");
  // The dialog opens on the Add Image tab.
  suiPageControl1->setCurrentIndex(1);

  btnOk = Named<QPushButton>("btnOk", this, "&Ok");
  btnCancel = Named<QPushButton>("btnCancel", this, "&Cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(previews);
  layout->addWidget(suiPageControl1, 1);
  layout->addLayout(buttons);
}

void TfrmWaterMark::Connect() {
  const auto showValue = [this](QSlider* slider, QLineEdit* edit) {
    // Each position or opacity slider writes its number into its edit and refreshes the snapshot
    // on every change.
    connect(slider, &QSlider::valueChanged, this, [this, edit](int value) {
      edit->setText(QString::number(value));
      Refresh();
    });
  };
  showValue(trcTextHoriz, edtTextHoriz);
  showValue(trcTextVert, edtTextVert);
  showValue(trcTextTran, edtTextTran);
  showValue(trcImageHoriz, edtImageHoriz);
  showValue(trcImageVert, edtImageVert);
  showValue(trcImageAlpha, edtImageAlpha);
  for (auto [slider, spin] : {std::pair{trcBrightness, spedtBrightness}, std::pair{trcContrast, spedtContrast},
                              std::pair{trcSaturation, spedtSaturation}, std::pair{trcExposure, spedtExposure},
                              std::pair{trcAutoadjust, spedtAutoadjust}}) {
    // The slider and the spin box follow each other both ways; setValue emits only on a real
    // change, so the pair stops after one round.
    connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
    connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    // Only the slider triggers Refresh, and a spin box change reaches it through the slider, so
    // each change refreshes once.
    connect(slider, &QSlider::valueChanged, this, &TfrmWaterMark::Refresh);
  }
  ConnectFontControls();
  connect(edtAddImage, &QLineEdit::textChanged, this, &TfrmWaterMark::ImagePathChanged);
  for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{rbTransparent1, rbTransparent2, chkProcessText,
                                                                      chkProcessImage})
    connect(box, &QAbstractButton::toggled, this, &TfrmWaterMark::Refresh);
  connect(btnClearText, &QPushButton::clicked, this, &TfrmWaterMark::ClearText);
  connect(btnClearImage, &QPushButton::clicked, this, &TfrmWaterMark::ClearImage);
  connect(btnReset, &QPushButton::clicked, this, &TfrmWaterMark::ResetEffects);
  connect(btnBrows, &QPushButton::clicked, this, &TfrmWaterMark::Browse);
  connect(btnOk, &QPushButton::clicked, this, [this] {
    Store();
    // The preview stops before accept, and done then stops it once more.
    preview_->Stop(true);
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    preview_->Stop(true);
    reject();
  });
}

void TfrmWaterMark::ConnectFontControls() {
  connect(edtFont, &QLineEdit::textChanged, this, &TfrmWaterMark::FontTextChanged);
  connect(suiFontCmb, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
    // Font changes are ignored while there is no text; FontTextChanged takes over the combos' face
    // and size once text is typed.
    if (edtFont->text().isEmpty()) return;
    sample_.setFamily(font.family());
    ApplySampleFont();
  });
  connect(suiFontSizeCmb, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    const int size = text.toInt();
    // A size that is not a positive number, for which toInt gives 0, is ignored.
    if (edtFont->text().isEmpty() || size <= 0) return;
    sample_.setPointSize(size);
    ApplySampleFont();
  });
  connect(suiColorBoxcmb, &QComboBox::currentIndexChanged, this, [this] {
    if (!edtFont->text().isEmpty()) ApplySampleFont();
  });
  // One member-function pointer per checkbox sets its style on the sample font; unlike the combos,
  // this works even without text.
  const auto style = [this](QCheckBox* box, void (QFont::*set)(bool)) {
    connect(box, &QCheckBox::toggled, this, [this, set](bool on) {
      (sample_.*set)(on);
      ApplySampleFont();
    });
  };
  style(suiChkBold, &QFont::setBold);
  style(suiChkItalic, &QFont::setItalic);
  style(suiChkUnderline, &QFont::setUnderline);
  style(suiChkStrikeOut, &QFont::setStrikeOut);
}

void TfrmWaterMark::Execute() {
  PrepareShow();
  exec();
}

void TfrmWaterMark::PrepareShow() {
  resize(kDialogSize);
  // With no selection the first row is shown, and with no rows the controls keep what they had.
  const TlvFilesRecord* job = jobs_.Record(jobs_.SelectedOrFirstRow());
  if (!job) return;
  LoadJob(*job);
  setWindowTitle(WaterMarkCaption(job->SourceFile));
  {
    std::lock_guard lock(hookMutex_);
    // The hook may be drawing, so the crop copy is replaced under the mutex.
    cropJob_ = *job;
  }
  // Refresh runs before Open, so the first frame is drawn with this job's settings.
  Refresh();
  preview_->Open(job->SourceFile, libraryFolder_);
}

void TfrmWaterMark::LoadJob(const TlvFilesRecord& job) {
  ShowStored(trcTextHoriz, edtTextHoriz, job.TextHorzPos);
  ShowStored(trcTextVert, edtTextVert, job.TextVertPos);
  ShowStored(trcImageHoriz, edtImageHoriz, job.ImageHorzPos);
  ShowStored(trcImageVert, edtImageVert, job.ImageVertPos);
  ShowStored(trcImageAlpha, edtImageAlpha, job.ImageAlpha);
  (job.TransparentStyle == 1 ? rbTransparent1 : rbTransparent2)->setChecked(true);
  // The sliders' ranges clamp stored values that lie outside them.
  trcBrightness->setValue(job.Brightness);
  trcContrast->setValue(job.Contrast);
  trcSaturation->setValue(job.Saturation);
  trcExposure->setValue(job.Exposure);
  for (QSlider* slider : {trcBrightness, trcContrast, trcSaturation, trcExposure, trcAutoadjust})
    emit slider->valueChanged(slider->value());  // the spin edits show the value even when it did not change
  chkProcessText->setChecked(job.ProcessText);
  chkProcessImage->setChecked(job.ProcessImage);
  LoadFont(job);
  if (!job.MarkImage.isEmpty()) {
    edtAddImage->setText(job.MarkImage);
    ShowStored(trcImageAlpha, edtImageAlpha, job.ImageAlpha);
  }
  // These two are called directly because setText emits nothing when the text is unchanged, yet
  // the sliders' enabled state and the snapshot must still be set.
  ImagePathChanged();
  FontTextChanged();
  // The output picture starts black.
  QPixmap black(imgOutput->size());
  black.fill(Qt::black);
  imgOutput->setPixmap(black);
}

void TfrmWaterMark::LoadFont(const TlvFilesRecord& job) {
  if (job.MarkText.isEmpty()) {
    // Without stored text, the font, size and colour combos go back to their first entries.
    suiFontCmb->setCurrentIndex(0);
    suiFontSizeCmb->setCurrentIndex(0);
    suiColorBoxcmb->setCurrentIndex(0);
    return;
  }
  const QFont& font = job.MarkFont.Font;
  edtFont->setText(job.MarkText);
  sample_ = font;
  suiFontCmb->setCurrentFont(font);
  suiFontSizeCmb->setCurrentText(QString::number(font.pointSize()));
  SelectColor(suiColorBoxcmb, job.MarkFont.Color);
  suiChkBold->setChecked(font.bold());
  suiChkItalic->setChecked(font.italic());
  suiChkUnderline->setChecked(font.underline());
  suiChkStrikeOut->setChecked(font.strikeOut());
  // The combos' own changes above may have replaced the face with the nearest one they list.
  sample_ = font;
  ApplySampleFont();
}

void TfrmWaterMark::FontTextChanged() {
  // The text position sliders are enabled only while there is text.
  const bool text = !edtFont->text().isEmpty();
  trcTextHoriz->setEnabled(text);
  trcTextVert->setEnabled(text);
  if (text) {
    sample_.setFamily(suiFontCmb->currentFont().family());
    const int size = suiFontSizeCmb->currentText().toInt();
    // A size combo that holds no positive number gives 7 points.
    sample_.setPointSize(size > 0 ? size : 7);
    ApplySampleFont();
  }
  Refresh();
}

void TfrmWaterMark::ImagePathChanged() {
  const bool picture = !edtAddImage->text().isEmpty();
  for (QSlider* slider : {trcImageHoriz, trcImageVert, trcImageAlpha}) slider->setEnabled(picture);
  Refresh();
}

void TfrmWaterMark::ApplySampleFont() {
  edtFont->setFont(sample_);
  QPalette palette = edtFont->palette();
  // The chosen colour goes into the edit's Text palette role, so the typed text shows in the
  // watermark colour.
  palette.setColor(QPalette::Text, ColorOf(suiColorBoxcmb));
  edtFont->setPalette(palette);
  Refresh();
}

void TfrmWaterMark::ClearText() {
  edtFont->clear();
  {
    std::lock_guard lock(hookMutex_);
    // The measured text position is cleared under the mutex because the hook passes measured_ to
    // PlacedEdits.
    measured_.Text = QPoint();
  }
  ShowStored(trcTextHoriz, edtTextHoriz, 0);
  ShowStored(trcTextVert, edtTextVert, 0);
}

void TfrmWaterMark::ClearImage() {
  edtAddImage->clear();
  {
    std::lock_guard lock(hookMutex_);
    measured_.Image = QPoint();
  }
  ShowStored(trcImageHoriz, edtImageHoriz, 0);
  ShowStored(trcImageVert, edtImageVert, 0);
  // A cleared picture leaves the opacity at 125, not at 0.
  ShowStored(trcImageAlpha, edtImageAlpha, kClearedOpacity);
  // Dropping the cache makes a picture chosen later be decoded anew.
  ForgetPicture();
}

void TfrmWaterMark::ResetEffects() {
  // 255 rather than 256: the values at which a conversion leaves the colours alone without any work.
  trcBrightness->setValue(255);
  trcContrast->setValue(0);
  trcSaturation->setValue(255);
  trcExposure->setValue(0);
  // The effects then change neither the text nor the picture.
  chkProcessText->setChecked(false);
  chkProcessImage->setChecked(false);
}

void TfrmWaterMark::Browse() {
  // Only the first chosen file is used.
  const QStringList files = Desktop().ChooseOpenFiles(this, QString(), "Bitmap files (*.bmp)");
  if (!files.isEmpty()) edtAddImage->setText(files.first());
}

TWaterMarkSettings TfrmWaterMark::Settings() const {
  TWaterMarkSettings settings;
  TFrameEdits& edits = settings.Edits;
  edits.Text = edtFont->text();
  edits.Font = sample_;
  edits.TextColor = ColorOf(suiColorBoxcmb);
  edits.Picture = edtAddImage->text();
  edits.ImageAlpha = trcImageAlpha->value();
  // Anything but the first radio button stores style 2, which BlendPicture treats as multiply.
  edits.TransparentStyle = rbTransparent1->isChecked() ? 1 : 2;
  edits.Brightness = trcBrightness->value();
  edits.Contrast = trcContrast->value();
  edits.Saturation = trcSaturation->value();
  edits.Exposure = trcExposure->value();
  edits.ProcessText = chkProcessText->isChecked();
  edits.ProcessImage = chkProcessImage->isChecked();
  // The positions stay outside the edits; PlacedEdits turns them into the edits' coordinates for
  // each frame's size.
  settings.TextHorzPos = trcTextHoriz->value();
  settings.TextVertPos = trcTextVert->value();
  settings.ImageHorzPos = trcImageHoriz->value();
  settings.ImageVertPos = trcImageVert->value();
  return settings;
}

TMeasuredPositions TfrmWaterMark::Measured() const {
  std::lock_guard lock(hookMutex_);
  return measured_;
}

void TfrmWaterMark::Refresh() {
  // The controls are read outside the lock, so the hook waits only for the assignment.
  TWaterMarkSettings settings = Settings();
  std::lock_guard lock(hookMutex_);
  settings_ = std::move(settings);
}

void TfrmWaterMark::ForgetPicture() {
  std::lock_guard lock(hookMutex_);
  // Replacing the cache with an empty one frees the decoded picture and its file record.
  pictures_ = TPictureCache();
}

void TfrmWaterMark::Store() {
  TlvFilesRecord* job = jobs_.Record(jobs_.SelectedIndex());
  // With no selected row Record gives null and nothing is stored.
  if (job) StoreWaterMark(Settings(), Measured(), *job);
}

void TfrmWaterMark::done(int result) {
  preview_->Stop(false);
  // The cache is dropped after the player stops, so the next showing reads the picture file again.
  ForgetPicture();
  QDialog::done(result);
}

void TfrmWaterMark::DrawFrame(TBitmap& frame) {
  std::lock_guard lock(hookMutex_);
  // The edits are placed from each frame's own width and height, under the same lock that guards
  // settings_ and measured_.
  const TFrameEdits edits = PlacedEdits(settings_, frame.Width(), frame.Height(), measured_);
  ProcessFrame(frame, edits, pictures_);
  // The crop outline is drawn with the inset, one pixel in at the top left and two at the bottom
  // right.
  DrawCropFrame(frame, cropJob_, true);
}
