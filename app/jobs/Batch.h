#pragma once
#include "FFTranscoder/FFTranscoder.h"
#include "aux/AdInfo.h"
#include "edit/FrameEffects.h"
#include "jobs/RemainingTime.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAbstractButton;
class QWidget;
class TBitmap;
class TJobList;
class TfrmProgress;

// A batch: the checked rows of the job list become the transcoding component's tasks, run one at a time while
// the progress window shows them; the component's events come in here and go out as row texts and the window's
// labels. The end of the last task opens the output folder or powers the computer off as the window's boxes say.
class TBatch : public QObject {
  Q_OBJECT
public:
  // The main window's commands that a batch disables and enables again, and its hidden batch controls.
  struct TButtons {
    QAbstractButton *Add, *Remove, *Clear, *Start;
    QAbstractButton *Stop, *Pause, *Resume;
  };

  TBatch(TFFTranscoder& transcoder, TJobList& jobs, std::unique_ptr<TBitmap>& previewBitmap, const TButtons& buttons,
         QWidget* window);
  ~TBatch() override;

  // Run before the engine is handed to the batch: the preview player lets go of it.
  std::function<void()> OnStopPreview;
  // The "Open" command of the output folder.
  std::function<void()> OnOpenOutputFolder;

  // The job-list row of each task of the current (or last) batch, in task order.
  std::vector<int> TaskRows;

  // Prepares one task per checked row and runs them; returns when the progress window closes. Errors raised
  // while preparing end the start there, with the tasks added so far left unstarted.
  void Start();

  // The component's events. Progress and preview arrive on the user-interface thread; Terminate may arrive on
  // any thread and is carried out on the user-interface thread, in arrival order.
  void Progress(const TProgressInfo& info);
  void PreviewBitmap(const TPreviewInfo& info);
  void Terminate(const TTerminateInfo& info);
  // Runs on the task's worker thread: draws the row's effects and watermarks on the frame.
  void CustomHook(THookInfo& info);

  // The news lines the progress window rotates through, and the latest version its links carry.
  void SetFeedEntries(std::vector<TAdInfo> entries, const QString& latestVersion);

  // The hidden buttons' commands.
  void Stop();
  void Pause();
  void Resume();

  // The window's going away: no end notification still on its way may touch it or the component any more, and
  // the batch's rows are forgotten.
  void Detach();

  TfrmProgress* ProgressWindow() const { return frmProgress_; }
  // A row's caption as the progress window shows it: whole up to 50 characters, otherwise its first 44, ".."
  // and its extension.
  static QString ShortCaption(const QString& caption);

private:
  void Terminated(const TTerminateInfo& info);
  void Finish();
  void StopWaiting();
  void SetButtons(bool running);
  void Skip(const QString& file, const QString& reason);
  TfrmProgress* EnsureProgressWindow();
  QString RowText(int task) const;
  void SetRowProgress(int task, const QString& text, const QString& tip = {});

  TFFTranscoder& transcoder_;
  TJobList& jobs_;
  std::unique_ptr<TBitmap>& previewBitmap_;
  TButtons buttons_;
  QWidget* window_;
  TfrmProgress* frmProgress_ = nullptr;  // created by the first batch, kept
  std::vector<TAdInfo> feedEntries_;
  QString latestVersion_;
  TRemainingTime remaining_;
  // The hook runs on a worker while the window may be going away: Detach takes the lock to forget the rows.
  std::mutex hookLock_;
  TPictureCache pictures_;  // under hookLock_
  // Notifications posted from the component's threads check it on the user-interface thread before they run.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::weak_ptr<char> weakAlive_ = alive_;
  // While a stop waits, the tasks must stay: the end of the batch is carried out after the wait.
  bool stopping_ = false;
  bool finishAfterStop_ = false;
};
