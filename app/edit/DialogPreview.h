#pragma once
// The preview of an edit dialog: its own player drawing into imgPreview, the seek bar (seeking where the left
// button is released over it), play and pause, the time and duration labels, and the rewind at the end of
// the file. The dialog places the controls and hands the player a hook of its own.
#include <QObject>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QWidget;
class TFFPlayer;
class TSelectionSlider;
class TVideoPanel;

class TDialogPreview : public QObject {
  Q_OBJECT
public:
  // The controls are made as children of parent; the player is told `screen` as its picture area.
  TDialogPreview(QWidget* parent, QSize screen, const char* playName, const char* pauseName);
  ~TDialogPreview() override;

  TVideoPanel* imgPreview;
  TSelectionSlider* trcPreview;
  QToolButton *btnPlay, *btnPause;
  QLabel *lblPTS, *lblLength;

  TFFPlayer& Player() { return *player_; }
  // Play, pause and the two time labels in one row, for the dialog's layout.
  QHBoxLayout* ButtonRow() const;
  // Loads the media libraries from libraryFolder when they are not loaded, then opens the file playing. False
  // when either fails; the preview then shows nothing.
  bool Open(const QString& file, const QString& libraryFolder);
  void Play();
  void Pause();
  // Ends the playback; the player's hook is off from then on.
  void Stop(bool wait);
  // Seeks to the seek bar's position (what a release over the bar does).
  void SeekToBar();
  int64_t SourceDuration() const { return duration_; }

  // Main-thread additions of the dialog to the player's events.
  std::function<void()> OnFileOpened;
  std::function<void()> OnEnded;
  std::function<void()> OnPlay;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FileOpened(int64_t duration, int& screenWidth, int& screenHeight);
  void PositionChanged(int64_t pts);
  void StateChanged(int state);

  std::unique_ptr<TFFPlayer> player_;
  QSize screen_;
  int64_t duration_ = 0;
  bool ended_ = false;  // rewound after the end, waiting for play
};

// "HH:MM:SS.mmm" texts of the two labels.
QString PlayTimeText(int64_t microseconds);
QString DurationLabelText(int64_t microseconds);
