/*
 * Runs the job list's checked rows as one transcoder batch. Start probes and prepares each row,
 * registers the tasks that open, and records their rows in TaskRows in the order they were added.
 * The transcoder's callbacks use that list through the task index: Progress and Terminated write
 * to the row, and CustomHook applies the row's edits to each frame under hookLock_. Terminate
 * hands its report to the main thread, and Terminated runs only while weakAlive_ still locks. The
 * Stop, Pause and Resume buttons and the progress window drive the transcoder, and Finish
 * re-enables the list's commands once the whole batch has ended.
 */
#include "jobs/Batch.h"

#include "Platform/Bitmap.h"
#include "Platform/MainThread.h"
#include "Probe/AVProbe.h"
#include "jobs/JobList.h"
#include "jobs/ProgressWindow.h"
#include "jobs/TaskPreparation.h"
#include "shell/Desktop.h"
#include "shell/Edition.h"
#include "shell/Settings.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QCheckBox>
#include <QTreeWidget>

#include <chrono>
#include <utility>

namespace {

// Uses the steady clock in microseconds, so changes to the wall clock do not disturb the
// remaining-time estimate.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The expected media length of a job, 0 when the job list does not know it.
int64_t JobLength(const TlvFilesRecord& job) {
  // A trim length wins; otherwise the duration in seconds becomes microseconds minus the trim
  // start, floored at 0. For example, 90 s with TrimStart 30'000'000 gives 60'000'000.
  if (job.TrimLength > 0) return job.TrimLength;
  if (job.DurationSec <= 0) return 0;
  return std::max<int64_t>(int64_t{job.DurationSec} * 1'000'000 - job.TrimStart, 0);
}

// Closes the probe however the preparation of a task ends.
struct TProbeCloser {
  // Held only for the scope of PrepareTask, so the probe is closed even if preparation throws, and
  // it is free for the next row.
  TAVProbe& Probe;
  ~TProbeCloser() { Probe.CloseFile(); }
};

}  // namespace

TBatch::TBatch(TFFTranscoder& transcoder, TJobList& jobs, std::unique_ptr<TBitmap>& previewBitmap,
               const TButtons& buttons, QWidget* window)
    : QObject(window), transcoder_(transcoder), jobs_(jobs), previewBitmap_(previewBitmap), buttons_(buttons),
      window_(window) {
  transcoder_.SetPreviewBitmap(true);
  connect(buttons_.Stop, &QAbstractButton::clicked, this, &TBatch::Stop);
  connect(buttons_.Pause, &QAbstractButton::clicked, this, &TBatch::Pause);
  connect(buttons_.Resume, &QAbstractButton::clicked, this, &TBatch::Resume);
}

TBatch::~TBatch() = default;

void TBatch::Detach() {
  // alive_ is reset before taking the lock; clearing TaskRows under hookLock_ waits for any frame
  // being processed, and later hooks find no rows and return.
  alive_.reset();
  std::lock_guard<std::mutex> hook(hookLock_);
  TaskRows.clear();
}

QString TBatch::ShortCaption(const QString& caption) {
  // For example, a 60-character name ending in ".mp4" becomes its first 44 characters + ".." +
  // ".mp4", which is 50 characters.
  if (caption.size() <= 50) return caption;
  const QString suffix = QFileInfo(caption).suffix();
  return caption.left(44) + ".." + (suffix.isEmpty() ? QString() : "." + suffix);
}

void TBatch::SetFeedEntries(std::vector<TAdInfo> entries, const QString& latestVersion) {
  feedEntries_ = std::move(entries);
  latestVersion_ = latestVersion;
  // The entries are kept so that a progress window created later gets them too, in
  // EnsureProgressWindow.
  if (frmProgress_) frmProgress_->SetFeedEntries(feedEntries_, latestVersion_);
}

TfrmProgress* TBatch::EnsureProgressWindow() {
  // The window is created on first use and reused for every later batch.
  if (frmProgress_) return frmProgress_;
  frmProgress_ = new TfrmProgress(previewBitmap_, window_);
  frmProgress_->SetFeedEntries(feedEntries_, latestVersion_);
  frmProgress_->OnPause = [this] {
    transcoder_.Pause();
    buttons_.Pause->setEnabled(false);
    buttons_.Resume->setEnabled(true);
  };
  frmProgress_->OnResume = [this] {
    transcoder_.Resume();
    buttons_.Pause->setEnabled(true);
    buttons_.Resume->setEnabled(false);
  };
  // Closing the progress window stops the transcoder and waits for it.
  frmProgress_->OnCloseQuery = [this] { StopWaiting(); };
  return frmProgress_;
}

void TBatch::Skip(const QString& file, const QString& reason) {
  QString text = "The file " + file + " cannot be converted and is skipped.";
  if (!reason.isEmpty()) text += "\n" + reason;
  Desktop().MessageBox(window_, text, "Warning", TMsgIcon::Warning, TMsgButtons::Ok);
}

void TBatch::Start() {
  // Maps the stored setting 0..3 to a thread priority; note that 2 and 3 map to lower priorities
  // than 1.
  switch (Settings::ReadInteger("priority", 1)) {
    case 0: transcoder_.ThreadPriority = tpIdle; break;
    case 1: transcoder_.ThreadPriority = tpNormal; break;
    case 2: transcoder_.ThreadPriority = tpLower; break;
    case 3: transcoder_.ThreadPriority = tpLowest; break;
    default: break;  // an unknown value leaves the priority as it was
  }

  std::vector<int> checked;
  QTreeWidget* list = jobs_.List();
  // Rows are collected top to bottom, so tasks follow the list's order.
  for (int row = 0; row < jobs_.Count(); ++row)
    if (list->topLevelItem(row)->checkState(TJobList::colSource) == Qt::Checked) checked.push_back(row);
  if (checked.empty()) {
    Desktop().MessageBox(window_, "Please select a file by clicking the check box!", "Warning", TMsgIcon::Warning,
                         TMsgButtons::Ok);
    return;
  }

  // The previous batch's rows and tasks are dropped before new ones are added.
  TaskRows.clear();
  if (OnStopPreview) OnStopPreview();
  transcoder_.ClearTasks();

  const int formatCode = Settings::ReadInteger("FormatCode", 1);
  const TGlobalObject* global = GlobalObject();
  // Without a global object both paths are empty strings.
  const QString formatFile = global ? global->FormatFile() : QString();
  const QString settingsFile = global ? global->SettingsFile() : QString();
  std::vector<int64_t> lengths;
  TAVProbe& probe = transcoder_.Probe();
  for (int row : checked) {
    TlvFilesRecord& job = *jobs_.Record(row);
    const QString file = list->topLevelItem(row)->text(TJobList::colSource);
    // A file that went away or changed since it was added is left out; the rest of the batch still runs.
    if (!probe.LoadFile(file.toStdString())) {
      Skip(file, QString::fromStdString(probe.LastError()));
      continue;
    }
    TPreparedTask prepared;
    {
      TProbeCloser closer{probe};
      prepared = PrepareTask(job, formatCode, formatFile, settingsFile, probe, {}, Profiles::AskDefaultFrameSize,
                             window_);
    }
    // A negative index means the transcoder refused the input.
    const int task = transcoder_.AddTask(prepared.Input.FileName, &prepared.Input);
    if (task < 0) {
      Skip(file, QString::fromStdString(transcoder_.LastErrorMessage()));
      continue;
    }
    // A row without edits converts without the hook: the frames would come back unchanged, and each one
    // would cost a round trip through RGB.
    prepared.Output.CustomHook = TFrameEdits::Of(job).ChangeAnything();
    if (!transcoder_.SetOutputFile(task, prepared.Output.FileName, &prepared.Output)) {
      const QString reason = QString::fromStdString(transcoder_.LastErrorMessage());
      // The task is removed, so no input stays registered without an output.
      transcoder_.RemoveTask(task);
      Skip(file, reason);
      continue;
    }
    // One entry per task kept, in the order added; the hooks and row updates index it with the
    // transcoder's task index, and lengths stays parallel to it.
    TaskRows.push_back(row);
    lengths.push_back(JobLength(job));
  }
  // If every row was skipped, no window opens and the buttons stay as they were.
  if (TaskRows.empty()) return;

  TfrmProgress* window = EnsureProgressWindow();
  SetButtons(true);
  finishAfterStop_ = false;
  remaining_.Start(std::move(lengths), Now());
  transcoder_.StartTask(1);
  // exec is modal and returns when the progress window closes.
  window->exec();
}

void TBatch::SetButtons(bool running) {
  for (QAbstractButton* command : {buttons_.Add, buttons_.Remove, buttons_.Clear, buttons_.Start})
    command->setEnabled(!running);
  buttons_.Stop->setEnabled(running);
  buttons_.Pause->setEnabled(running);
  buttons_.Resume->setEnabled(false);
}

QString TBatch::RowText(int task) const {
  // An index outside TaskRows, such as one arriving after Detach, gives an empty caption.
  if (task < 0 || static_cast<size_t>(task) >= TaskRows.size()) return {};
  QTreeWidgetItem* item = jobs_.List()->topLevelItem(TaskRows[static_cast<size_t>(task)]);
  return item ? item->text(TJobList::colSource) : QString();
}

void TBatch::SetRowProgress(int task, const QString& text, const QString& tip) {
  if (task < 0 || static_cast<size_t>(task) >= TaskRows.size()) return;
  QTreeWidgetItem* item = jobs_.List()->topLevelItem(TaskRows[static_cast<size_t>(task)]);
  if (!item) return;
  item->setText(TJobList::colProgress, text);
  item->setToolTip(TJobList::colProgress, tip);
}

void TBatch::Progress(const TProgressInfo& info) {
  TfrmProgress* window = EnsureProgressWindow();
  if (info.TotalDuration > 0) {
    // For example, 30 s converted of 120 s gives 25. The bar's value is clamped to 0..100, but the
    // row shows the unclamped number.
    const int64_t percent = info.CurrentDuration * 100 / info.TotalDuration;
    window->progbarFile->setRange(0, 100);
    window->progbarFile->setValue(static_cast<int>(std::clamp<int64_t>(percent, 0, 100)));
    SetRowProgress(info.TaskIndex, QString::number(percent) + "%");
  } else {
    // No length, no share of it: the bar only shows that work goes on, and the row the time converted so far.
    window->progbarFile->setRange(0, 0);
    SetRowProgress(info.TaskIndex, QString::number(info.CurrentDuration / 1'000'000) + " s");
  }
  window->lblTime->setText(QString::number(info.CurrentDuration / 1'000'000) + " Second");
  window->lblLength->setText(QString::number(info.TotalDuration / 1'000'000) + " Second");
  window->lblSize->setText(QString::number(info.TotalSize / 1000) + " kb");
  // The task index is zero-based, so the first of three tasks shows "[1/3]".
  window->lblProgress->setText(QString("[%1/%2]").arg(info.TaskIndex + 1).arg(transcoder_.TaskCount()));
  window->lblOutput->setText(ShortCaption(RowText(info.TaskIndex)));
  remaining_.Progress(info.TaskIndex, info.CurrentDuration, info.TotalDuration, Now());
  window->lblRemaining->setText(remaining_.Text());
}

void TBatch::PreviewBitmap(const TPreviewInfo& info) {
  // Empty or zero-sized bitmaps are ignored. The copy is made while the canvas lock is held,
  // because previewBitmap_ is the same bitmap the progress window was built with.
  if (!info.Bitmap || info.Bitmap->Width() <= 0 || info.Bitmap->Height() <= 0) return;
  if (!previewBitmap_) previewBitmap_ = std::make_unique<TBitmap>();
  std::lock_guard<TCanvas> canvas(previewBitmap_->Canvas());
  previewBitmap_->Assign(*info.Bitmap);
}

void TBatch::CustomHook(THookInfo& info) {
  std::lock_guard<std::mutex> hook(hookLock_);
  // Frames with no bitmap, or with a task index that TaskRows no longer covers, pass through
  // unchanged.
  if (!info.Bitmap || info.TaskIndex < 0 || static_cast<size_t>(info.TaskIndex) >= TaskRows.size()) return;
  const TlvFilesRecord* job = jobs_.Record(TaskRows[static_cast<size_t>(info.TaskIndex)]);
  if (!job) return;
  // The edits are read from the job record on every frame.
  ProcessFrame(*info.Bitmap, TFrameEdits::Of(*job), pictures_);
}

void TBatch::Terminate(const TTerminateInfo& info) {
  // Only the weak copy enters the posted call, so it does not keep the owner alive.
  std::weak_ptr<char> alive = weakAlive_;
  PostToMainThread([this, alive, info] {
    if (alive.lock()) Terminated(info);
  });
}

void TBatch::Terminated(const TTerminateInfo& info) {
  // A negative task index is handled as the end of the whole batch; while StopWaiting is inside
  // transcoder_.Stop, Finish is deferred to it.
  if (info.TaskIndex < 0) {
    if (stopping_)
      finishAfterStop_ = true;
    else
      Finish();
    return;
  }
  if (info.Finished) {
    SetRowProgress(info.TaskIndex, "100%");
    if (frmProgress_) {
      frmProgress_->progbarFile->setRange(0, 100);
      frmProgress_->progbarFile->setValue(100);
    }
    // Rows whose files could not be opened at the start have no task, so the batch's last task is the last
    // of the task list rather than the last checked row.
    if (info.TaskIndex + 1 == static_cast<int>(TaskRows.size()) && frmProgress_) {
      if (frmProgress_->ckOpen->isChecked() && OnOpenOutputFolder) OnOpenOutputFolder();
      // Powers off the machine after the last task when the box is checked.
      if (frmProgress_->ckShutDown->isChecked()) Desktop().PowerOff();
    }
  } else if (info.Failed) {
    // Otherwise a failed file would look like one that is simply unfinished.
    SetRowProgress(info.TaskIndex, "Failed", QString::fromStdString(info.ErrorMessage));
  }
  // A stopped task keeps the last percentage it reached.
}

void TBatch::Finish() {
  for (QAbstractButton* command : {buttons_.Add, buttons_.Remove, buttons_.Clear, buttons_.Start})
    command->setEnabled(true);
  for (QAbstractButton* control : {buttons_.Stop, buttons_.Pause, buttons_.Resume}) control->setEnabled(false);
  // Clears the tasks only after the batch has ended.
  transcoder_.ClearTasks();
  if (frmProgress_ && frmProgress_->isVisible()) frmProgress_->close();
}

void TBatch::StopWaiting() {
  // stopping_ guards against re-entry and marks the time during which Terminated defers Finish;
  // the flag is cleared before the deferred Finish runs.
  if (stopping_) return;
  stopping_ = true;
  transcoder_.Stop(true);
  stopping_ = false;
  if (finishAfterStop_) {
    finishAfterStop_ = false;
    Finish();
  }
}

void TBatch::Stop() {
  // Leaves Add as the only command enabled until Finish re-enables the rest.
  for (QAbstractButton* control :
       {buttons_.Stop, buttons_.Remove, buttons_.Clear, buttons_.Start, buttons_.Pause, buttons_.Resume})
    control->setEnabled(false);
  buttons_.Add->setEnabled(true);
  StopWaiting();
}

void TBatch::Pause() {
  buttons_.Pause->setEnabled(false);
  buttons_.Resume->setEnabled(true);
  if (frmProgress_) frmProgress_->SetPaused(true);
  transcoder_.Pause();
}

void TBatch::Resume() {
  buttons_.Pause->setEnabled(true);
  buttons_.Resume->setEnabled(false);
  if (frmProgress_) frmProgress_->SetPaused(false);
  transcoder_.Resume();
}
