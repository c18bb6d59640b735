#pragma once
// The main window's preview: plays the selected job row's file in pan1 with the window's player, drives the
// play/pause/stop/snapshot buttons, the seek bar, the time labels, mute and volume, and takes snapshots.
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QSlider;
class QToolButton;
class TFFPlayer;
class TJobList;
class TVideoPanel;

struct TPreviewControls {
  TVideoPanel* pan1 = nullptr;
  QSlider* trcPreview = nullptr;
  QLabel* lblTime = nullptr;
  QLabel* lblPTS = nullptr;
  QToolButton *imgbtnPlay = nullptr, *imgbtnPAuse = nullptr, *imgbtnStop = nullptr, *imgbtnSnap = nullptr;
  QCheckBox* ckMute = nullptr;
  QSlider* trcVolume = nullptr;
  QPlainTextEdit* mmoLog = nullptr;
};

class TPreviewPanel : public QObject {
  Q_OBJECT
public:
  // loadLibraries loads the media libraries when they are not (its failure text goes to mmoLog);
  // playAfterAdd runs the window's add command so that the first file added then plays.
  TPreviewPanel(const TPreviewControls& controls, TFFPlayer& player, TJobList& jobs,
                std::function<bool()> loadLibraries, std::function<void()> playAfterAdd, QObject* parent = nullptr);
  ~TPreviewPanel() override;

  // The start-up arrangement; the player takes the stored volume and mute at once.
  void Reset();
  void Play();
  void Pause();
  void Stop();
  void Snapshot();
  // Seeks to the seek bar's position (what a release over the bar does).
  void SeekToBar();

  bool PreviewPaused() const { return paused_; }
  bool PreviewStopped() const { return stopped_; }
  int64_t PreviewDuration() const { return duration_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FileOpened(int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight);
  void PositionChanged(int64_t pts);
  void StateChanged(int state);
  void ShowPlaying();
  void ShowStopped();

  TPreviewControls c_;
  TFFPlayer& player_;
  TJobList& jobs_;
  std::function<bool()> loadLibraries_;
  std::function<void()> playAfterAdd_;
  bool paused_ = false;
  bool stopped_ = true;
  int64_t duration_ = 0;
};
