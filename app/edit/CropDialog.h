#pragma once
// The crop dialog: the user drags a rectangle over a preview of the selected row's file, or steps four margin
// spin edits; OK stores the margins and their even crops in source pixels in the row's job record. The preview
// shows the row's effects, watermarks and stored crop as the conversion will draw them.
#include "edit/CropGeometry.h"
#include "edit/FrameEffects.h"
#include "jobs/JobRecord.h"
#include "Platform/Bitmap.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;
class TFFPlayer;
class TJobList;
class TRectTracker;
class TVideoPanel;

class TfrmCrop : public QDialog {
  Q_OBJECT
public:
  // The media libraries come from libraryFolder when they are not loaded yet.
  TfrmCrop(TJobList& jobs, const QString& libraryFolder, QWidget* parent = nullptr);
  ~TfrmCrop() override;

  // Shows the dialog modally for the selected row (row 0 when none is selected).
  void Execute();
  // Everything a show does before the dialog appears.
  void PrepareShow();

  QLabel* imgPreview;
  TRectTracker* RectTracker;
  TVideoPanel* pan1;
  QTimer* Timer;
  QSlider* trcPreview;
  QToolButton *imgbtnPlay, *imgbtnpause;
  QLabel *lblSourceName, *lblPTS, *lblLength, *lblZoom;
  QTabWidget* pageEdit;
  QGroupBox* grpbxCrop;
  QSpinBox *spedUp, *spedLeft, *spedDown, *spedRight;
  QPushButton *btnReset, *btnOk, *btnCancel, *btnDefault;
  QComboBox* cmbZoom;
  std::unique_ptr<TFFPlayer> FFPlayer;

  // The picture area in the dialog's coordinates (empty without a picture) and the source's size.
  QRect PictureArea() const { return picture_; }
  QSize SourceSize() const { return source_; }
  bool CropPaused() const { return paused_; }
  bool CropStopped() const { return stopped_; }
  // The margins the spin edits last accepted.
  TCropMargins Margins() const { return last_; }

  // Stores the margins, the source crops and the zoom mode in the row's record.
  void Store();
  // Redraws imgPreview from the latest processed picture (the timer's work).
  void DrawPreview();

protected:
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildPreview();
  void BuildCropPage();
  QSpinBox* MarginEdit(const char* name, const QString& caption, int row);
  void ConnectPlayer();
  bool OpenFile();
  void ShowPlaying();
  void ShowPicture();
  void PlaceRectangle();
  void ResetMargins();
  void MarginChanged(QSpinBox* edit);
  void TrackerMoved();
  void SeekBarChanged();
  void Play();
  void Pause();
  void FileOpened(int64_t duration);
  void StateChanged(int state);
  void HookFrame(TBitmap& frame);
  TCropMargins SpinMargins() const;
  void SetSpinMargins(const TCropMargins& margins);

  TJobList& jobs_;
  QString libraryFolder_;
  int row_ = -1;
  QRect picture_;  // PicOrigin, PicWidth and PicHeight
  QSize source_;
  int64_t duration_ = 0;
  TCropMargins last_;
  bool trackerMoving_ = false;
  bool settingBar_ = false;
  std::atomic<bool> paused_{true}, stopped_{true};
  QImage canvas_;  // what imgPreview shows

  std::mutex previewMutex_;  // guards the members below, written by the player's decoding thread
  TBitmap previewCopy_;
  TFrameEdits edits_;
  TlvFilesRecord job_;  // the row's record as the dialog opened, for the stored crop's outline
  TPictureCache pictures_;
};
