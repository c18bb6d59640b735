#pragma once
#include "aux/AdInfo.h"

#include <QDialog>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class TBitmap;

// The window shown while a batch runs: the current file's figures and progress, a live picture of the frames
// being converted, a rotating news line, pause / resume / cancel, a snapshot of the live picture and what to
// do after the last file. The batch fills its labels; the window itself only draws and forwards the buttons.
class TfrmProgress : public QDialog {
  Q_OBJECT
public:
  // previewBitmap: where the batch keeps the latest converted picture (it may be replaced or be null).
  TfrmProgress(const std::unique_ptr<TBitmap>& previewBitmap, QWidget* parent = nullptr);

  QPlainTextEdit* mem1;
  QLabel* imgPreview;
  QLabel *lblTime, *lblLength, *lblSize, *lblProgress, *lblOutput, *lblRemaining;
  QProgressBar* progbarFile;
  QCheckBox *ckShutDown, *ckOpen;
  QToolButton* imgbtnSnap;
  QPushButton *btnPause, *btnResume, *btnCancel;
  QTimer *Timer1, *tmr1;

  // Called by "Pause" and "Resume" after the buttons changed; the batch passes them on to the conversion.
  std::function<void()> OnPause, OnResume;
  // Called on every close before the window goes: the batch stops and waits for the conversion here.
  std::function<void()> OnCloseQuery;

  // The news entries to rotate through and the program's latest version, appended to a clicked entry's link.
  void SetFeedEntries(std::vector<TAdInfo> entries, const QString& latestVersion = {});
  const QString& ShownUrl() const { return url_; }
  // Pause / resume as the buttons do, from the main window's hidden buttons.
  void SetPaused(bool paused);

  // The live picture as shown (margins included).
  const QImage& LivePicture() const { return live_; }
  // Redraws the live picture from the preview bitmap (the 100 ms timer's work).
  void DrawLivePicture();
  // Saves the latest converted picture and the live picture as snapshot files; false without a picture.
  bool SaveSnapshotFiles();

  static constexpr QSize kLiveSize{389, 210};
  static inline const QColor kLiveBackground{0xA6, 0xCA, 0xF0};

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void PickNewsEntry();
  void ClearLivePicture();
  void NewsClicked();

  const std::unique_ptr<TBitmap>& previewBitmap_;
  QImage live_;
  std::vector<TAdInfo> entries_;
  QString latestVersion_;
  QString url_;
  bool closing_ = false;
};
