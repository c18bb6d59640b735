#pragma once
#include "edit/FrameEffects.h"
#include "jobs/JobRecord.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TBitmap;
class TDialogPreview;
class TJobList;

// The trim dialog: a start and an end mark taken from the preview of the selected job's file, stored in the
// job as its trim. The preview draws the job's effects, watermarks and crop outline. Made once, shown again.
class TfrmTrim : public QDialog {
  Q_OBJECT
public:
  // The media libraries come from libraryFolder when they are not loaded yet.
  TfrmTrim(QString libraryFolder, TJobList& jobs, QWidget* parent = nullptr);
  ~TfrmTrim() override;

  // Shows the dialog modally for the selected row (row 0 when none is selected).
  void Execute();
  // Everything a show does before the dialog appears.
  void PrepareShow();

  TDialogPreview* Preview() const { return preview_.get(); }
  QLabel* lblSourceName;
  QTabWidget* pageEdit;
  QLineEdit *edtStart, *edtEnd, *edtTrimLength;
  QPushButton *btnOk1, *btnOk2, *btnReset, *btnDefault, *btnOk, *btnCancel;

  int64_t MarkIn = 0, MarkOut = 0;  // microseconds
  bool PreviewEnded() const { return previewEnded_.load(); }

protected:
  void done(int result) override;

private:
  void BuildTrimPage();
  void LayOut();
  void FileOpened();
  void Ended();
  void TakeStart();
  void TakeEnd();
  void ResetMarks();
  void Store();
  // On the player's decoding thread.
  void DrawFrame(TBitmap& frame);

  QString libraryFolder_;
  TJobList& jobs_;
  std::mutex hookMutex_;  // guards the three below, read by the hook
  TFrameEdits edits_;
  TlvFilesRecord cropJob_;
  TPictureCache pictures_;
  std::atomic<bool> previewEnded_{false};
  bool opened_ = false;  // this showing's file opened: the marks belong to it
  std::unique_ptr<TDialogPreview> preview_;  // last: its player stops before the hook's state goes
};
