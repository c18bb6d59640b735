/*
 * Lets the user set crop margins for the selected job while watching its source play. The player
 * decodes into a hidden panel; on the decoding thread HookFrame runs each playing frame through
 * the job's edits, draws the crop and copies it into previewCopy_ under previewMutex_, and a 100
 * ms timer paints that copy onto canvas_ for the visible preview. Margins live in preview pixels
 * in the four spin boxes, last_ and the tracker rectangle, kept in step with each other; Store
 * scales them to source pixels on Ok. PrepareShow must run before each show, and done stops the
 * player before it drops the callbacks.
 */
#include "edit/CropDialog.h"

#include "FFPlay/CustomPlayer.h"
#include "edit/RectTracker.h"
#include "edit/SourceNameText.h"
#include "jobs/FileInfoWindow.h"
#include "jobs/JobList.h"
#include "preview/PictureFit.h"
#include "preview/TimeTexts.h"
#include "preview/VideoPanel.h"
#include "skin/Controls.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <climits>

namespace {
constexpr QSize kDialogSize{615, 435};
// The visible preview's area in dialog coordinates; the picture is fitted inside it and the
// tracker placed over it.
constexpr QRect kPreviewBounds{10, 10, 370, 253};
const QColor kSkyBlue(166, 202, 240);

QLabel* Caption(QWidget* parent, const QString& text, QRect bounds) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(bounds);
  return label;
}
}  // namespace

TfrmCrop::TfrmCrop(TJobList& jobs, const QString& libraryFolder, QWidget* parent)
    : QDialog(parent), FFPlayer(std::make_unique<TFFPlayer>()), jobs_(jobs), libraryFolder_(libraryFolder) {
  setObjectName("frmCrop");
  setWindowTitle("Crop");
  BuildPreview();
  BuildCropPage();
  btnDefault = Named<QPushButton>("btnDefault", this, "&Default");
  btnDefault->setGeometry(390, 395, 70, 27);
  btnOk = Named<QPushButton>("btnOk", this, "Ok");
  btnOk->setGeometry(460, 395, 70, 27);
  btnOk->setDefault(true);
  btnCancel = Named<QPushButton>("btnCancel", this, "Cancel");
  btnCancel->setGeometry(535, 395, 70, 27);
  connect(btnDefault, &QPushButton::clicked, this, &TfrmCrop::ResetMargins);
  connect(btnOk, &QPushButton::clicked, this, [this] {
    Store();
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  Timer = new QTimer(this);
  Timer->setInterval(100);
  connect(Timer, &QTimer::timeout, this, &TfrmCrop::DrawPreview);

  // The media libraries are loaded once per player, from the folder given to the dialog.
  if (!FFPlayer->MediaLibrariesLoaded()) FFPlayer->LoadMediaLibraries(libraryFolder_.toStdString());
  FFPlayer->Hook = true;
  FFPlayer->OnFileOpen = [this](TCustomPlayer*, int64_t duration, int, int, int&, int&) { FileOpened(duration); };
}

// Runs at each show: done clears these three callbacks, while OnFileOpen stays set from the
// constructor.
void TfrmCrop::ConnectPlayer() {
  FFPlayer->OnPosition = [this](TCustomPlayer*, int64_t pts) { lblPTS->setText(LengthText(pts)); };
  FFPlayer->OnState = [this](TCustomPlayer*, TPlayState state) { StateChanged(state); };
  FFPlayer->OnHook = [this](TCustomPlayer*, TBitmap* frame, int64_t) { HookFrame(*frame); };
}

TfrmCrop::~TfrmCrop() {
  // The decoding thread draws into members of this dialog: it ends first.
  FFPlayer->Stop(true);
}

void TfrmCrop::BuildPreview() {
  // The player's own screen lies under the visible preview, which shows the processed pictures.
  pan1 = Named<TVideoPanel>("pan1", this);
  // Created before imgPreview, so that later sibling covers it.
  pan1->setGeometry(kPreviewBounds.x(), kPreviewBounds.y(), 33, 41);
  imgPreview = Named<QLabel>("imgPreview", this);
  imgPreview->setGeometry(kPreviewBounds);
  RectTracker = Named<TRectTracker>("RectTracker", this);
  RectTracker->hide();  // until there is a picture to place it on
  connect(RectTracker, &TRectTracker::MouseMoved, this, &TfrmCrop::TrackerMoved);

  trcPreview = Named<QSlider>("trcPreview", this, Qt::Horizontal);
  trcPreview->setGeometry(10, 268, 370, 22);
  trcPreview->setTickPosition(QSlider::NoTicks);
  // The filter catches the left-button release that ends a drag on the bar.
  trcPreview->installEventFilter(this);
  connect(trcPreview, &QSlider::valueChanged, this, &TfrmCrop::SeekBarChanged);

  imgbtnPlay = PlayerButton(this, "imgbtnPlay", "play", QStyle::SP_MediaPlay);
  imgbtnPlay->setGeometry(10, 294, 26, 26);
  imgbtnpause = PlayerButton(this, "imgbtnpause", "pause", QStyle::SP_MediaPause);
  imgbtnpause->setGeometry(38, 294, 26, 26);
  connect(imgbtnPlay, &QToolButton::clicked, this, &TfrmCrop::Play);
  connect(imgbtnpause, &QToolButton::clicked, this, &TfrmCrop::Pause);

  Caption(this, "Time:", QRect(76, 298, 40, 18));
  lblPTS = Named<QLabel>("lblPTS", this);
  lblPTS->setGeometry(116, 298, 90, 18);
  lblLength = Named<QLabel>("lblLength", this);
  lblLength->setGeometry(230, 298, 150, 18);
  Caption(this, "Source File:", QRect(10, 330, 80, 18));
  lblSourceName = Named<QLabel>("lblSourceName", this);
  lblSourceName->setGeometry(90, 330, 290, 18);
}

QSpinBox* TfrmCrop::MarginEdit(const char* name, const QString& caption, int row) {
  Caption(grpbxCrop, caption, QRect(16, 30 + row * 34, 50, 22));
  auto* edit = Named<QSpinBox>(name, grpbxCrop);
  edit->setGeometry(70, 28 + row * 34, 100, 24);
  // The full int range lets a step go below zero so MarginChanged can see it and put the value
  // back: stepping down from 0 gives -1, which becomes 0 again.
  edit->setRange(INT_MIN, INT_MAX);
  edit->setSingleStep(1);
  // Steps only: the arrows and keys change a margin, typing does not.
  if (auto* field = edit->findChild<QLineEdit*>()) field->setReadOnly(true);
  // The edit is captured so MarginChanged knows which side moved.
  connect(edit, &QSpinBox::valueChanged, this, [this, edit] { MarginChanged(edit); });
  return edit;
}

void TfrmCrop::BuildCropPage() {
  pageEdit = Named<QTabWidget>("pageEdit", this);
  pageEdit->setGeometry(390, 10, 215, 375);
  auto* page = new QWidget;
  page->setObjectName("tabCrop");
  pageEdit->addTab(page, "Crop");
  grpbxCrop = Named<QGroupBox>("grpbxCrop", page, "Crop Size");
  grpbxCrop->setGeometry(8, 8, 195, 215);
  spedUp = MarginEdit("spedUp", "Up", 0);
  spedLeft = MarginEdit("spedLeft", "Left", 1);
  spedDown = MarginEdit("spedDown", "Down", 2);
  spedRight = MarginEdit("spedRight", "Right", 3);
  btnReset = Named<QPushButton>("btnReset", grpbxCrop, "Reset");
  btnReset->setGeometry(70, 170, 100, 27);
  connect(btnReset, &QPushButton::clicked, this, &TfrmCrop::ResetMargins);

  // The zoom mode is kept, not chosen, here: the drop-down stays hidden.
  lblZoom = Named<QLabel>("lblZoom", page, "Zoom");
  lblZoom->setGeometry(16, 240, 50, 22);
  cmbZoom = Named<QComboBox>("cmbZoom", page);
  cmbZoom->setGeometry(70, 238, 120, 24);
  cmbZoom->addItems({"Full screen", "Letterbox"});
  lblZoom->hide();
  cmbZoom->hide();
}

void TfrmCrop::Execute() {
  PrepareShow();
  exec();
}

void TfrmCrop::PrepareShow() {
  resize(kDialogSize);
  lblSourceName->clear();
  lblPTS->clear();
  lblLength->clear();
  // With both flags set, HookFrame drops frames until ShowPlaying clears them.
  paused_ = true;
  stopped_ = true;
  row_ = jobs_.SelectedIndex();
  // With no selection the first job is taken and selected in the list.
  if (row_ < 0 && jobs_.Count() > 0) {
    row_ = 0;
    jobs_.List()->setCurrentItem(jobs_.List()->topLevelItem(0));
  }
  const TlvFilesRecord* record = jobs_.Record(row_);
  // With no job the dialog shows empty and the timer stays off.
  if (!record) return;
  static const QStringList kZoomModes{"full", "lbox", "orig", "cent"};
  // "orig" and "cent" have no item here: the drop-down then shows none, and OK keeps the mode.
  const int zoom = kZoomModes.indexOf(record->ZoomMode);
  cmbZoom->setCurrentIndex(zoom < 0 ? 0 : zoom);
  {
    // HookFrame reads job_ and edits_ on the decoding thread, so they change only under the mutex;
    // the emptied copy keeps DrawPreview from painting the previous job's picture.
    std::lock_guard lock(previewMutex_);
    job_ = *record;
    edits_ = TFrameEdits::Of(*record);
    previewCopy_.SetSize(0, 0);
  }
  // The canvas shows a plain background until the first picture is copied.
  canvas_ = QImage(kPreviewBounds.size(), QImage::Format_RGB32);
  canvas_.fill(kSkyBlue);
  imgPreview->setPixmap(QPixmap::fromImage(canvas_));
  Timer->start();

  // Callbacks are installed before Open so its first reports reach this dialog.
  ConnectPlayer();
  // A file that will not open leaves both player buttons off.
  if (!OpenFile()) {
    imgbtnPlay->setEnabled(false);
    imgbtnpause->setEnabled(false);
    return;
  }
  ShowPlaying();
  ShowPicture();
  lblSourceName->setText(ShortSourceName(record->SourceFile));
  lblLength->setText(DurationText(FFPlayer->Probe().GetFileStreamInfo().Duration));
  RectTracker->update();
}

bool TfrmCrop::OpenFile() {
  const TlvFilesRecord* record = jobs_.Record(row_);
  return record && FFPlayer->Open(record->SourceFile.toStdString(), pan1, false);
}

void TfrmCrop::ShowPlaying() {
  paused_ = false;
  stopped_ = false;
  imgbtnPlay->setEnabled(false);
  imgbtnpause->setEnabled(true);
}

void TfrmCrop::ShowPicture() {
  TAVProbe& probe = FFPlayer->Probe();
  TVideoStreamInfo video;
  // A picture needs a video stream with a positive size; otherwise the margins are zeroed and
  // locked, and the empty picture_ makes MarginChanged, TrackerMoved and PlaceRectangle do
  // nothing.
  const bool hasVideo = probe.FirstVideoStream() >= 0 && probe.GetVideoStreamInfo(-1, video) && video.Width > 0 &&
                        video.Height > 0;
  const std::initializer_list<QSpinBox*> edits{spedUp, spedLeft, spedDown, spedRight};
  if (!hasVideo) {
    RectTracker->hide();
    RectTracker->setEnabled(false);
    picture_ = QRect();
    SetSpinMargins({});
    for (QSpinBox* edit : edits) edit->setEnabled(false);
    return;
  }
  source_ = QSize(video.Width, video.Height);
  // The source's area within the preview, moved into dialog coordinates, which is where the
  // tracker lives.
  picture_ = PictureAreaIn(kPreviewBounds.size(), source_).translated(kPreviewBounds.topLeft());
  {
    // The first picture, if one is decoded already; the timer keeps it current.
    TBitmap* frame = FFPlayer->FrameBitmap();
    std::lock_guard lock(previewMutex_);
    if (frame && !frame->Empty()) {
      std::lock_guard canvas(frame->Canvas());
      previewCopy_.Assign(*frame);
    }
  }
  DrawPreview();
  const TlvFilesRecord* record = jobs_.Record(row_);
  // The margins last stored in preview pixels come back as they were.
  SetSpinMargins({record->CropViewTop, record->CropViewLeft, record->CropViewBottom, record->CropViewRight});
  PlaceRectangle();
  RectTracker->show();
  RectTracker->raise();
}

TCropMargins TfrmCrop::SpinMargins() const {
  return {spedUp->value(), spedLeft->value(), spedDown->value(), spedRight->value()};
}

void TfrmCrop::SetSpinMargins(const TCropMargins& margins) {
  // The flag keeps the four setValue calls from running MarginChanged; last_ is set afterwards to
  // match the boxes.
  trackerMoving_ = true;
  spedUp->setValue(margins.Up);
  spedLeft->setValue(margins.Left);
  spedDown->setValue(margins.Down);
  spedRight->setValue(margins.Right);
  trackerMoving_ = false;
  last_ = margins;
}

void TfrmCrop::PlaceRectangle() {
  if (picture_.isEmpty()) return;
  RectTracker->setGeometry(RectangleOfMargins(picture_, last_));
}

void TfrmCrop::ResetMargins() {
  SetSpinMargins({});
  PlaceRectangle();
}

void TfrmCrop::MarginChanged(QSpinBox* edit) {
  if (trackerMoving_ || picture_.isEmpty()) return;
  const bool vertical = edit == spedUp || edit == spedDown;
  // last refers into last_ for the side this edit controls, and wanted differs from last_ only on
  // that side.
  int& last = edit == spedUp ? last_.Up : edit == spedLeft ? last_.Left : edit == spedDown ? last_.Down : last_.Right;
  int value = edit->value();
  if (value < 0) value = 0;
  TCropMargins wanted = last_;
  (edit == spedUp ? wanted.Up : edit == spedLeft ? wanted.Left : edit == spedDown ? wanted.Down : wanted.Right) = value;
  const QRect rectangle = RectangleOfMargins(picture_, wanted);
  const int size = vertical ? rectangle.height() : rectangle.width();
  // Growing a margin may not take the rectangle below its minimum size.
  if (value > last && size < TRectTracker::kMinimumSize) value = last;
  // E.g. last is 10, the user steps to 11 and the rectangle's height would fall below
  // kMinimumSize: value becomes 10 and the box is set back under the flag.
  if (value != edit->value()) {
    trackerMoving_ = true;
    edit->setValue(value);
    trackerMoving_ = false;
  }
  // Nothing changed, as when a step is undone, so the rectangle stays where it is.
  if (value == last) return;
  last = value;
  PlaceRectangle();
}

void TfrmCrop::TrackerMoved() {
  // Only a drag moves the margins; htInside moves the whole rectangle rather than one edge.
  if (RectTracker->DragHit() == TRectTracker::htNone || picture_.isEmpty()) return;
  const bool wholeMove = RectTracker->DragHit() == TRectTracker::htInside;
  const QRect kept = KeepOnPicture(picture_, RectTracker->geometry(), wholeMove, last_.Left);
  if (kept != RectTracker->geometry()) RectTracker->setGeometry(kept);
  // The boxes and last_ follow the rectangle, under SetSpinMargins' flag so no step handler runs.
  SetSpinMargins(MarginsOfRectangle(picture_, kept));
}

void TfrmCrop::Store() {
  TlvFilesRecord* record = jobs_.Record(row_);
  if (!record) return;
  // The boxes hold preview pixels: they are stored as they are for the next show, and scaled by
  // SourceCrop from the picture's size to the source's for the conversion.
  const TCropMargins m = SpinMargins();
  record->CropViewTop = m.Up;
  record->CropViewLeft = m.Left;
  record->CropViewBottom = m.Down;
  record->CropViewRight = m.Right;
  record->CropTop = SourceCrop(m.Up, source_.height(), picture_.height());
  record->CropBottom = SourceCrop(m.Down, source_.height(), picture_.height());
  record->CropLeft = SourceCrop(m.Left, source_.width(), picture_.width());
  record->CropRight = SourceCrop(m.Right, source_.width(), picture_.width());
  // Any other index, such as none for "orig" or "cent", leaves the mode as stored.
  if (cmbZoom->currentIndex() == 0) record->ZoomMode = "full";
  if (cmbZoom->currentIndex() == 1) record->ZoomMode = "lbox";
}

void TfrmCrop::FileOpened(int64_t duration) {
  duration_ = duration;
  lblLength->setText(LengthText(duration));
  lblPTS->setText("0.0");
  // The flag stops the range and value changes from seeking.
  settingBar_ = true;
  trcPreview->setTickInterval(5);
  // One step per slider pixel: a 370-pixel bar gives 0..370.
  trcPreview->setRange(0, trcPreview->width());
  // A duration of 0 or less hides the bar.
  trcPreview->setVisible(duration > 0);
  trcPreview->setValue(0);
  settingBar_ = false;
}

void TfrmCrop::StateChanged(int state) {
  if (state == psPause) {
    paused_ = true;
    stopped_ = false;
    imgbtnPlay->setEnabled(true);
    imgbtnpause->setEnabled(false);
  } else if (state == psResume) {
    // A pause's report may arrive after a quick play: the resume that follows it sets drawing on again.
    ShowPlaying();
  } else if (state == psEnd) {
    imgbtnPlay->setEnabled(true);
    imgbtnpause->setEnabled(false);
    stopped_ = true;
    FFPlayer->Seek(0, 0);
    FFPlayer->Pause();
  }
}

bool TfrmCrop::eventFilter(QObject* watched, QEvent* event) {
  if (watched == trcPreview && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // The slider takes the release first, so the seek reads the position the user let go at.
    QMetaObject::invokeMethod(this, &TfrmCrop::SeekBarChanged, Qt::QueuedConnection);
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmCrop::SeekBarChanged() {
  // A drag seeks once, where it ends.
  if (settingBar_ || trcPreview->isSliderDown() || QApplication::mouseButtons() & Qt::LeftButton) return;
  const int maximum = trcPreview->maximum();
  if (maximum <= 0) return;
  // E.g. value 185 of 370 with a duration of 60,000,000 seeks to 30,000,000; a target of 0 sends
  // no seek.
  const double target = static_cast<double>(trcPreview->value()) / maximum * duration_;
  if (target > 0) FFPlayer->Seek(static_cast<int64_t>(target), 0);
}

void TfrmCrop::Play() {
  // A pause resumes; after a stop or the end the file is opened again.
  if (paused_) {
    FFPlayer->Resume();
    ShowPlaying();
  } else if (stopped_) {
    if (OpenFile()) {
      ShowPlaying();
    } else {
      imgbtnPlay->setEnabled(false);
      imgbtnpause->setEnabled(false);
    }
  }
}

void TfrmCrop::Pause() {
  paused_ = true;
  stopped_ = false;
  FFPlayer->Pause();
  imgbtnPlay->setEnabled(true);
  imgbtnpause->setEnabled(false);
}

void TfrmCrop::HookFrame(TBitmap& frame) {
  // On the decoding thread, with the frame's canvas held. While paused the preview keeps its last picture.
  if (paused_ || stopped_) return;
  std::lock_guard lock(previewMutex_);
  try {
    // The frame is run through the job's edits and has the crop drawn on it before the copy, all
    // under the mutex that guards job_ and edits_.
    ProcessFrame(frame, edits_, pictures_);
  } catch (const std::exception&) {
    // An unreadable watermark picture: the conversion leaves such frames as decoded, and so does the preview.
  }
  DrawCropFrame(frame, job_, false);
  previewCopy_.Assign(frame);
}

void TfrmCrop::DrawPreview() {
  {
    std::lock_guard lock(previewMutex_);
    if (previewCopy_.Empty() || canvas_.isNull()) return;
    // The image wraps previewCopy_'s bytes without copying them, so it is painted before the lock
    // is released.
    const QImage picture(previewCopy_.Bits(), previewCopy_.Width(), previewCopy_.Height(), previewCopy_.Stride(),
                         QImage::Format_BGR888);
    QPainter painter(&canvas_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(FitPicture(canvas_.size(), picture.size()), picture);
  }
  // The pixmap is set outside the lock, from canvas_ alone.
  imgPreview->setPixmap(QPixmap::fromImage(canvas_));
}

void TfrmCrop::done(int result) {
  // The player stops before the copy and callbacks are cleared, so no hook runs against them
  // afterwards.
  FFPlayer->Stop(true);
  {
    std::lock_guard lock(previewMutex_);
    previewCopy_.SetSize(0, 0);
  }
  FFPlayer->OnPosition = nullptr;
  FFPlayer->OnState = nullptr;
  FFPlayer->OnHook = nullptr;
  stopped_ = true;
  // PrepareShow starts the timer again at the next show.
  Timer->stop();
  QDialog::done(result);
}
