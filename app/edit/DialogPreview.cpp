/*
 * Wires one player to a dialog's preview controls. The constructor makes the panel, seek bar,
 * buttons and labels under the parent and routes the player's open, position and state events into
 * private handlers. Those handlers update the labels and the bar, then call the dialog's
 * OnFileOpened or OnEnded. A left-button release on the bar queues SeekToBar, which maps the bar's
 * value onto the duration. At the end of the file the player is rewound and paused, and ended_
 * drops position updates until Play or Open clears it.
 */
#include "edit/DialogPreview.h"

#include "FFPlay/CustomPlayer.h"
#include "preview/TimeTexts.h"
#include "preview/VideoPanel.h"
#include "skin/Controls.h"
#include "skin/SelectionSlider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

namespace {

constexpr int kSeekToAnyFrame = 4;  // the libraries' AVSEEK_FLAG_ANY

}  // namespace

QString PlayTimeText(int64_t microseconds) { return QStringLiteral("Time:    ") + PositionText(microseconds); }
QString DurationLabelText(int64_t microseconds) { return QStringLiteral("Duration:    ") + PositionText(microseconds); }

TDialogPreview::TDialogPreview(QWidget* parent, QSize screen, const char* playName, const char* pauseName)
    : QObject(nullptr), player_(std::make_unique<TFFPlayer>()), screen_(screen) {
  imgPreview = Named<TVideoPanel>("imgPreview", parent);
  imgPreview->setFixedSize(screen);
  imgPreview->setStyleSheet("background: black");
  trcPreview = Named<TSelectionSlider>("trcPreview", parent);
  // The bar's maximum is its width in pixels, known before the dialog is first laid out.
  trcPreview->setFixedWidth(screen.width());
  trcPreview->setTickPosition(QSlider::NoTicks);
  trcPreview->setSingleStep(1);
  // The range stays 0..0 until FileOpened sets it, so SeekToBar does nothing before a file has
  // opened.
  trcPreview->setRange(0, 0);
  btnPlay = PlayerButton(parent, playName, "play", QStyle::SP_MediaPlay);
  btnPause = PlayerButton(parent, pauseName, "pause", QStyle::SP_MediaPause);
  lblPTS = Named<QLabel>("lblPTS", parent, "Play Time");
  lblLength = Named<QLabel>("lblLength", parent, "Length");

  // The player's width and height are out parameters: FileOpened writes the fixed screen size into
  // them, and the other two ints are ignored.
  player_->OnFileOpen = [this](TCustomPlayer*, int64_t duration, int, int, int& screenWidth, int& screenHeight) {
    FileOpened(duration, screenWidth, screenHeight);
  };
  player_->OnPosition = [this](TCustomPlayer*, int64_t pts) { PositionChanged(pts); };
  player_->OnState = [this](TCustomPlayer*, TPlayState state) { StateChanged(state); };
  trcPreview->installEventFilter(this);
  connect(btnPlay, &QToolButton::clicked, this, &TDialogPreview::Play);
  connect(btnPause, &QToolButton::clicked, this, &TDialogPreview::Pause);
}

TDialogPreview::~TDialogPreview() {
  // The hook works on the dialog's state, which goes with the dialog: nothing may run it any more.
  player_->Hook = false;
  // Waits for the playback to finish before reset frees the player.
  player_->Stop(true);
  player_.reset();
}

QHBoxLayout* TDialogPreview::ButtonRow() const {
  auto* row = new QHBoxLayout;
  row->addWidget(btnPlay);
  row->addWidget(btnPause);
  row->addSpacing(8);
  row->addWidget(lblPTS);
  row->addStretch(1);
  row->addWidget(lblLength);
  return row;
}

bool TDialogPreview::Open(const QString& file, const QString& libraryFolder) {
  // The libraries load only once; on failure the buttons keep their current state.
  if (!player_->MediaLibrariesLoaded() && !player_->LoadMediaLibraries(libraryFolder.toStdString())) return false;
  // Cleared before opening so that the new file's positions reach lblPTS again.
  ended_ = false;
  if (!player_->Open(file.toStdString(), imgPreview, false)) return false;
  btnPlay->setEnabled(false);
  btnPause->setEnabled(true);
  return true;
}

void TDialogPreview::Play() {
  player_->Resume();
  ended_ = false;
  btnPlay->setEnabled(false);
  btnPause->setEnabled(true);
  trcPreview->setEnabled(true);
  // Runs after the buttons and the bar are set, so the dialog sees the playing state.
  if (OnPlay) OnPlay();
}

void TDialogPreview::Pause() {
  player_->Pause();
  btnPause->setEnabled(false);
  btnPlay->setEnabled(true);
}

void TDialogPreview::Stop(bool wait) {
  player_->Hook = false;
  player_->Stop(wait);
}

void TDialogPreview::SeekToBar() {
  const int maximum = trcPreview->maximum();
  if (maximum <= 0) return;
  // Example: value 150 on a 600-step bar with a duration of 40,000,000 µs seeks to 10,000,000 µs.
  player_->Seek(static_cast<int64_t>(static_cast<double>(trcPreview->value()) / maximum * duration_), 0);
}

bool TDialogPreview::eventFilter(QObject* watched, QEvent* event) {
  if (watched == trcPreview && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // The slider takes the release first, so the seek reads the position the user let go at.
    QMetaObject::invokeMethod(this, &TDialogPreview::SeekToBar, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

void TDialogPreview::FileOpened(int64_t duration, int& screenWidth, int& screenHeight) {
  screenWidth = screen_.width();
  screenHeight = screen_.height();
  duration_ = duration;
  lblLength->setText(DurationLabelText(duration));
  lblPTS->setText("0.0");
  trcPreview->setRange(0, trcPreview->width());
  trcPreview->SetSelection(0, 0);
  // A zero duration leaves the bar disabled, and its maximum still guards SeekToBar.
  trcPreview->setEnabled(duration > 0);
  trcPreview->setValue(0);
  if (OnFileOpened) OnFileOpened();
}

void TDialogPreview::PositionChanged(int64_t pts) {
  // Rewound after the end: the rewind's own positions would bring a time back into the reset labels.
  if (ended_) return;
  lblPTS->setText(PlayTimeText(pts));
}

void TDialogPreview::StateChanged(int state) {
  if (state != psEnd) return;
  trcPreview->setValue(0);
  // Rewinds with the any-frame flag and then pauses, so that Play resumes from the start.
  player_->Seek(0, kSeekToAnyFrame);
  player_->Pause();
  ended_ = true;
  btnPlay->setEnabled(true);
  btnPause->setEnabled(false);
  trcPreview->SetSelection(0, 0);
  // Stays disabled until Play enables it again.
  trcPreview->setEnabled(false);
  if (OnEnded) OnEnded();
}
