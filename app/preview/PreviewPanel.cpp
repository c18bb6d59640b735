#include "preview/PreviewPanel.h"

#include "FFPlay/CustomPlayer.h"
#include "jobs/JobList.h"
#include "jobs/JobRecord.h"
#include "preview/Snapshot.h"
#include "preview/TimeTexts.h"
#include "preview/VideoPanel.h"
#include "shell/Desktop.h"
#include "shell/Settings.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSlider>
#include <QToolButton>
#include <QTreeWidget>

#include <initializer_list>

namespace {
constexpr int kVolumeMax = 128;
constexpr int kSeekToAnyFrame = 4;  // the libraries' AVSEEK_FLAG_ANY
}  // namespace

TPreviewPanel::TPreviewPanel(const TPreviewControls& controls, TFFPlayer& player, TJobList& jobs,
                             std::function<bool()> loadLibraries, std::function<void()> playAfterAdd, QObject* parent)
    : QObject(parent),
      c_(controls),
      player_(player),
      jobs_(jobs),
      loadLibraries_(std::move(loadLibraries)),
      playAfterAdd_(std::move(playAfterAdd)) {
  // The preview shows pictures unprocessed: a hook that leaves them as they are would only send each one
  // through RGB and back, which costs a large picture's time and its colours' accuracy.
  player_.Hook = false;
  player_.OnFileOpen = [this](TCustomPlayer*, int64_t duration, int width, int height, int& screenWidth,
                              int& screenHeight) { FileOpened(duration, width, height, screenWidth, screenHeight); };
  player_.OnPosition = [this](TCustomPlayer*, int64_t pts) { PositionChanged(pts); };
  player_.OnState = [this](TCustomPlayer*, TPlayState state) { StateChanged(state); };

  c_.trcPreview->installEventFilter(this);
  connect(c_.ckMute, &QCheckBox::toggled, this, [this](bool checked) {
    player_.Mute = checked;
    Settings::WriteInteger("mute", checked ? 1 : 0);
  });
  connect(c_.trcVolume, &QSlider::valueChanged, this, [this](int value) { player_.AudioVolume = value; });
  connect(c_.trcVolume, &QSlider::sliderReleased, this,
          [this] { Settings::WriteInteger("volume", c_.trcVolume->value()); });
}

TPreviewPanel::~TPreviewPanel() {
  player_.OnFileOpen = nullptr;
  player_.OnPosition = nullptr;
  player_.OnState = nullptr;
}

void TPreviewPanel::Reset() {
  c_.imgbtnPlay->setEnabled(true);
  for (QWidget* control : std::initializer_list<QWidget*>{c_.imgbtnPAuse, c_.imgbtnStop, c_.imgbtnSnap, c_.trcPreview})
    control->setEnabled(false);
  stopped_ = true;
  paused_ = false;
  const int volume = Settings::ReadInteger("volume", 0);
  c_.trcVolume->setRange(0, kVolumeMax);
  c_.trcVolume->setValue(volume >= 0 && volume <= kVolumeMax ? volume : 64);
  const int mute = Settings::ReadInteger("mute", 0);
  if (mute == 1) c_.ckMute->setChecked(true);
  if (mute == 0) c_.ckMute->setChecked(false);
  // The slider only notifies changes, and a stored value may equal its position: hand both over directly.
  player_.AudioVolume = c_.trcVolume->value();
  player_.Mute = c_.ckMute->isChecked();
}

void TPreviewPanel::ShowPlaying() {
  stopped_ = false;
  paused_ = false;
  for (QWidget* control : std::initializer_list<QWidget*>{c_.trcPreview, c_.imgbtnStop, c_.imgbtnPAuse, c_.imgbtnSnap})
    control->setEnabled(true);
  c_.imgbtnPlay->setEnabled(false);
}

void TPreviewPanel::ShowStopped() {
  paused_ = false;
  stopped_ = true;
  c_.imgbtnPlay->setEnabled(true);
  for (QWidget* control : std::initializer_list<QWidget*>{c_.imgbtnPAuse, c_.imgbtnStop, c_.imgbtnSnap})
    control->setEnabled(false);
  c_.trcPreview->setValue(0);
  c_.trcPreview->setEnabled(false);
  c_.lblTime->setText(ResetTimeText());
  c_.lblPTS->setText(ResetTimeText());
}

void TPreviewPanel::Play() {
  if (paused_) {
    paused_ = false;
    stopped_ = false;
    c_.imgbtnPAuse->setEnabled(true);
    c_.imgbtnSnap->setEnabled(true);
    c_.imgbtnPlay->setEnabled(false);
    player_.Resume();
    return;
  }
  if (!player_.MediaLibrariesLoaded() && !loadLibraries_()) return;
  if (jobs_.Count() == 0) {
    playAfterAdd_();
    return;
  }
  const TlvFilesRecord* record = jobs_.Record(jobs_.SelectedOrFirstRow());
  if (!record) return;
  player_.AudioVolume = c_.trcVolume->value();
  player_.Mute = c_.ckMute->isChecked();
  if (!player_.Open(record->SourceFile.toStdString(), c_.pan1, false)) {
    // Nothing would play and nothing would say so: the log is hidden.
    const QString reason = QString::fromStdString(player_.LastErrorMessage());
    Desktop().MessageBox(c_.pan1->window(),
                         "The file " + record->SourceFile + " cannot be played." + (reason.isEmpty() ? "" : "\n" + reason),
                         "Warning", TMsgIcon::Warning, TMsgButtons::Ok);
    ShowStopped();
    return;
  }
  ShowPlaying();
}

void TPreviewPanel::Pause() {
  if (paused_) return;
  player_.Pause();
  paused_ = true;
  stopped_ = false;
  c_.imgbtnPlay->setEnabled(true);
  c_.imgbtnStop->setEnabled(true);
  c_.imgbtnSnap->setEnabled(true);
  c_.imgbtnPAuse->setEnabled(false);
}

void TPreviewPanel::Stop() {
  if (stopped_) return;
  player_.Stop(true);
  ShowStopped();
  c_.pan1->Clear();
}

void TPreviewPanel::SeekToBar() {
  const int maximum = c_.trcPreview->maximum();
  if (maximum <= 0) return;
  player_.Seek(static_cast<int64_t>(static_cast<double>(c_.trcPreview->value()) / maximum * duration_), 0);
}

bool TPreviewPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == c_.trcPreview && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // The slider takes the release first, so the seek reads the position the user let go at.
    QMetaObject::invokeMethod(this, &TPreviewPanel::SeekToBar, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

void TPreviewPanel::Snapshot() {
  TBitmap* frame = player_.FrameBitmap();
  if (!frame || frame->Width() <= 0) return;
  QImage full;
  {
    std::lock_guard canvas(frame->Canvas());
    full = QImage(frame->Bits(), frame->Width(), frame->Height(), frame->Stride(), QImage::Format_BGR888).copy();
  }
  // The small picture has the panel's size, stretched without regard to the aspect.
  const QImage small = full.scaled(c_.pan1->width(), c_.pan1->height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  Desktop().OpenFolder(SaveSnapshot(c_.pan1->window(), full, small).Folder, false);
}

void TPreviewPanel::FileOpened(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                               int& screenHeight) {
  c_.mmoLog->appendPlainText(QString::fromStdString(player_.Probe().DumpFormat()));
  c_.mmoLog->appendPlainText(
      QString::asprintf("duration: %f, frame size: %dx%d", duration / 1e6, frameWidth, frameHeight));
  screenWidth = c_.pan1->width();
  screenHeight = c_.pan1->height();
  duration_ = duration;
  c_.lblPTS->setText(LengthText(duration));
  c_.trcPreview->setRange(0, duration > 0 ? c_.trcPreview->width() : 0);
  c_.trcPreview->setValue(0);
}

void TPreviewPanel::PositionChanged(int64_t pts) {
  // After the end the file rests paused at its start while the panel shows stopped: late positions of the
  // old playback and the rewind's own would bring a time back into the reset label.
  if (stopped_) return;
  c_.lblTime->setText(PositionText(pts));
}

void TPreviewPanel::StateChanged(int state) {
  if (state != psEnd) return;
  c_.trcPreview->setValue(0);
  // The file stays open, paused at its start; the next play opens it again.
  player_.Seek(0, kSeekToAnyFrame);
  player_.Pause();
  ShowStopped();
}
