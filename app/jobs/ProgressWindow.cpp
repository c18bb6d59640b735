/*
 * Builds the batch progress dialog in code and runs two timers of its own: a 100 ms timer redraws
 * the live picture from the batch's preview bitmap, and a 10 s timer rotates the news line. The
 * window keeps a reference to the batch's unique_ptr rather than to the bitmap, so each draw and
 * snapshot reads whatever bitmap the pointer holds at that moment. Every non-spontaneous show
 * resets the labels, buttons, picture and progress bar. done() runs OnCloseQuery once per close
 * and then stops the redraw timer.
 */
#include "jobs/ProgressWindow.h"

#include "Platform/Bitmap.h"
#include "preview/PictureFit.h"
#include "preview/Snapshot.h"
#include "shell/Desktop.h"
#include "shell/Edition.h"
#include "skin/Controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <random>

namespace {

// A minimum size: the constructor takes the larger of this and the layout's own hint.
constexpr QSize kWindowSize(450, 490);

QLabel* Caption(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

}  // namespace

TfrmProgress::TfrmProgress(const std::unique_ptr<TBitmap>& previewBitmap, QWidget* parent)
    : QDialog(parent), previewBitmap_(previewBitmap), live_(kLiveSize, QImage::Format_RGB32) {
  setObjectName("frmProgress");
  setWindowTitle("Progress");

  auto* layout = new QVBoxLayout(this);
  mem1 = Named<QPlainTextEdit>("mem1", this);
  mem1->setReadOnly(true);
  mem1->setFixedHeight(44);
  mem1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mem1->viewport()->setCursor(Qt::PointingHandCursor);
  // Mouse clicks land on the viewport, not on the edit itself, so the filter watches the viewport.
  mem1->viewport()->installEventFilter(this);
  QPalette news = mem1->palette();
  news.setColor(QPalette::Text, QColor(0x00, 0x00, 0xFF));
  mem1->setPalette(news);
  layout->addWidget(mem1);

  imgPreview = Named<QLabel>("imgPreview", this);
  imgPreview->setFixedSize(kLiveSize);
  layout->addWidget(imgPreview, 0, Qt::AlignHCenter);

  auto* grid = new QGridLayout;
  lblTime = Named<QLabel>("lblTime", this);
  lblLength = Named<QLabel>("lblLength", this);
  lblSize = Named<QLabel>("lblSize", this);
  lblProgress = Named<QLabel>("lblProgress", this);
  lblOutput = Named<QLabel>("lblOutput", this);
  lblOutput->setFixedWidth(283);
  lblRemaining = Named<QLabel>("lblRemaining", this);
  grid->addWidget(Caption(this, "Current Time:"), 0, 0);
  grid->addWidget(lblTime, 0, 1);
  grid->addWidget(Caption(this, "Length:"), 0, 2);
  grid->addWidget(lblLength, 0, 3);
  grid->addWidget(Caption(this, "File Size:"), 1, 0);
  grid->addWidget(lblSize, 1, 1);
  grid->addWidget(Caption(this, "Progress:"), 1, 2);
  grid->addWidget(lblProgress, 1, 3);
  grid->addWidget(Caption(this, "File:"), 2, 0);
  grid->addWidget(lblOutput, 2, 1, 1, 3);
  grid->addWidget(Caption(this, "Remaining:"), 3, 0);
  grid->addWidget(lblRemaining, 3, 1, 1, 3);
  // Only the two value columns take spare width; the captions stay at their natural size.
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  layout->addLayout(grid);

  progbarFile = Named<QProgressBar>("progbarFile", this);
  progbarFile->setTextVisible(true);
  layout->addWidget(progbarFile);

  ckShutDown = Named<QCheckBox>("ckShutDown", this, "Shut down computer after conversion");
  ckOpen = Named<QCheckBox>("ckOpen", this, "Open the output folder after conversion");
  layout->addWidget(ckShutDown);
  layout->addWidget(ckOpen);

  auto* buttons = new QHBoxLayout;
  imgbtnSnap = Named<QToolButton>("imgbtnSnap", this);
  imgbtnSnap->setToolTip("Save snapshot picture");
  imgbtnSnap->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  imgbtnSnap->setAutoRaise(true);
  btnPause = Named<QPushButton>("btnPause", this, "Pause");
  btnResume = Named<QPushButton>("btnResume", this, "Resume");
  btnCancel = Named<QPushButton>("btnCancel", this, "Cancel");
  // Enter must not cancel a batch.
  for (QPushButton* button : {btnPause, btnResume, btnCancel}) button->setAutoDefault(false);
  buttons->addWidget(imgbtnSnap);
  buttons->addStretch(1);
  for (QPushButton* button : {btnPause, btnResume, btnCancel}) buttons->addWidget(button);
  layout->addLayout(buttons);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  tmr1 = new QTimer(this);
  tmr1->setObjectName("tmr1");
  // tmr1 runs from construction on, even while the window is hidden, while Timer1 starts only when
  // the window is shown.
  tmr1->setInterval(10'000);
  tmr1->start();
  connect(Timer1, &QTimer::timeout, this, &TfrmProgress::DrawLivePicture);
  connect(tmr1, &QTimer::timeout, this, &TfrmProgress::PickNewsEntry);

  connect(btnPause, &QPushButton::clicked, this, [this] {
    SetPaused(true);
    if (OnPause) OnPause();
  });
  connect(btnResume, &QPushButton::clicked, this, [this] {
    SetPaused(false);
    if (OnResume) OnResume();
  });
  // QDialog's close handling calls reject, so Cancel reaches done() and OnCloseQuery like every
  // other close.
  connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
  connect(imgbtnSnap, &QToolButton::clicked, this, &TfrmProgress::SaveSnapshotFiles);

  ClearLivePicture();
  setFixedSize(kWindowSize.expandedTo(sizeHint()));
}

void TfrmProgress::showEvent(QShowEvent* event) {
  // Spontaneous shows, such as restoring from minimised, come from the window system and must not
  // reset a running batch's figures.
  if (!event->spontaneous()) {
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    for (QLabel* label : {lblTime, lblSize, lblLength, lblProgress, lblOutput, lblRemaining}) label->clear();
    // ckOpen is checked again on each show, while ckShutDown keeps whatever state it had.
    ckOpen->setChecked(true);
    SetPaused(false);
    ClearLivePicture();
    Timer1->start();
    progbarFile->setRange(0, 100);
    progbarFile->setValue(0);
    PickNewsEntry();
    // Cleared here so the same dialog can close again for the next batch.
    closing_ = false;
  }
  QDialog::showEvent(event);
}

void TfrmProgress::SetPaused(bool paused) {
  btnPause->setEnabled(!paused);
  btnResume->setEnabled(paused);
}

void TfrmProgress::done(int result) {
  // A close that starts while another is waiting for the conversion to stop is the same close.
  if (closing_) return;
  closing_ = true;
  // OnCloseQuery may block while the conversion stops. A second close arriving meanwhile returns
  // at the guard above, and the live picture is only stopped once the callback returns.
  if (OnCloseQuery) OnCloseQuery();
  Timer1->stop();
  QDialog::done(result);
}

void TfrmProgress::SetFeedEntries(std::vector<TAdInfo> entries, const QString& latestVersion) {
  entries_ = std::move(entries);
  latestVersion_ = latestVersion;
}

void TfrmProgress::PickNewsEntry() {
  if (entries_.empty()) return;
  // A new generator is seeded on every pick, so the same entry can appear twice in a row.
  std::mt19937 generator(std::random_device{}());
  std::uniform_int_distribution<size_t> pick(0, entries_.size() - 1);
  const TAdInfo& entry = entries_[pick(generator)];
  mem1->setPlainText(entry.Info);
  url_ = entry.Url;
}

void TfrmProgress::NewsClicked() {
  // An empty url_ (no entry shown yet) or one without "http" does nothing.
  if (!url_.contains("http")) return;
  const QString title = GlobalObject() ? GlobalObject()->AppTitle() : QString();
  // The query is appended as plain text: the link, then "?", the app title, a space and the latest
  // version.
  Desktop().OpenUrl(url_ + "?" + title + " " + latestVersion_);
}

bool TfrmProgress::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mem1->viewport() && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    NewsClicked();
  // The click is not consumed; the edit still receives it.
  return QDialog::eventFilter(watched, event);
}

void TfrmProgress::ClearLivePicture() {
  live_.fill(kLiveBackground);
  imgPreview->setPixmap(QPixmap::fromImage(live_));
}

void TfrmProgress::DrawLivePicture() {
  TBitmap* bitmap = previewBitmap_.get();
  // Without a usable bitmap the previous picture stays on screen.
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
  live_.fill(kLiveBackground);
  {
    // The painter is scoped so it finishes on live_ before the pixmap is taken from it.
    QPainter painter(&live_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // This QImage wraps the bitmap's memory without copying, 3 bytes per pixel in B, G, R order,
    // with Stride bytes per line.
    const QImage picture(bitmap->Bits(), bitmap->Width(), bitmap->Height(), bitmap->Stride(), QImage::Format_BGR888);
    // The fitted rectangle leaves the margins in kLiveBackground.
    painter.drawImage(FitPicture(kLiveSize, picture.size()), picture);
  }
  imgPreview->setPixmap(QPixmap::fromImage(live_));
}

bool TfrmProgress::SaveSnapshotFiles() {
  TBitmap* bitmap = previewBitmap_.get();
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return false;
  const QImage full =
      QImage(bitmap->Bits(), bitmap->Width(), bitmap->Height(), bitmap->Stride(), QImage::Format_BGR888).copy();
  // Success means SaveSnapshot reported written files; the second picture is live_ as shown,
  // margins included.
  return !SaveSnapshot(this, full, live_).Written.isEmpty();
}
