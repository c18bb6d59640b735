#pragma once
// The transcoding component: a list of conversion tasks that it starts one after another or several at
// once, with pause, resume and stop, and four events that turn what the engines report into fixed payloads.
#include "FFTranscoder/FFmpegTask.h"
#include "FFTranscoder/TaskFiles.h"
#include "FFTranscoder/TranscoderOptions.h"
#include "Platform/Bitmap.h"
#include "Platform/WorkerThread.h"
#include "Probe/AVProbe.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

struct THookInfo {
  int TaskIndex = 0;
  TBitmap* Bitmap = nullptr;  // the decoded picture at the input size, owned by the engine
  int FrameNumber = 0;        // decoded pictures of the task so far, this one included
  int64_t PTS = 0;            // input time of the picture, microseconds
  bool Update = true;         // set false when the bitmap was not changed
  bool StopHook = false;      // set true for no further calls for this task
};
using PHookInfo = THookInfo*;

struct TPreviewInfo {
  int TaskIndex = 0;
  const TBitmap* Bitmap = nullptr;  // the picture as encoded, at the output size; read-only
  int FrameNumber = 0;
  int64_t PTS = 0;
};

using PProgressInfo = TProgressInfo*;

struct TTerminateInfo {
  int TaskIndex = 0;  // -1 in the final notification after all tasks
  bool Finished = false;
  bool Failed = false;
  std::string ErrorMessage;
};

class TCustomFFTranscoder;
using TCustomHookEvent = std::function<void(TCustomFFTranscoder* sender, PHookInfo info)>;
using TPreviewBitmapEvent = std::function<void(TCustomFFTranscoder* sender, const TPreviewInfo& info)>;
using TProgressEvent = std::function<void(TCustomFFTranscoder* sender, PProgressInfo info)>;
using TTerminateEvent = std::function<void(TCustomFFTranscoder* sender, const TTerminateInfo& info)>;

// What the component raises for an operation it refuses while a batch runs.
class EComponentBusy : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The base of the engine's components: the published About text.
class TFFBaseComponent {
public:
  virtual ~TFFBaseComponent() = default;
  std::string About;
};

class TCustomFFTranscoder : public TFFBaseComponent {
public:
  static constexpr const char* kVersion = "3.3";

  TCustomFFTranscoder();
  ~TCustomFFTranscoder() override;
  TCustomFFTranscoder(const TCustomFFTranscoder&) = delete;
  TCustomFFTranscoder& operator=(const TCustomFFTranscoder&) = delete;

  std::string Version() const { return kVersion; }

  // Loads the engine's libraries, from folder first when it holds them. False with LastErrorMessage set.
  bool LoadMediaLibraries(const std::string& folder);
  // The new task's index, or -1 with LastErrorMessage set.
  int AddTask(const std::string& fileName, const TInputOptions* options = nullptr);
  // Adds one output to a task; false with LastErrorMessage set.
  bool SetOutputFile(int taskIndex, const std::string& fileName, const TOutputOptions* options = nullptr);
  void RemoveTask(int taskIndex);
  void ClearTasks();
  // Concurrency > 0: each task on a worker of its own, at most that many at once; otherwise every task runs
  // here, one after another, before this returns.
  void StartTask(int concurrency);
  void Pause();
  void Resume();
  // Running tasks are asked to stop, tasks not started are ended so that they still report their end. On
  // the main thread a wait keeps serving the workers' hand-offs; from inside a handler a worker waits on,
  // the stop is asked for and the end arrives through OnTerminate.
  void Stop(bool wait);
  TAVProbe* GetTaskProbe(int taskIndex, int fileIndex) const;
  int TaskCount() const { return tasks_.Count(); }

  const std::string& LastErrorMessage() const { return lastErrorMessage_; }
  bool Preview() const { return preview_; }
  void SetPreview(bool on);
  bool PreviewBitmap() const { return previewBitmap_; }
  void SetPreviewBitmap(bool on);
  int ProgressInterval() const { return progressInterval_; }
  void SetProgressInterval(int milliseconds) { progressInterval_ = milliseconds <= 100 ? 100 : milliseconds; }
  TThreadPriority ThreadPriority = tpNormal;
  bool TriggerEventInMainThread = true;
  int Verbosity = 1;

  // The component's own probe, for the caller; the tasks never use it.
  TAVProbe& Probe() { return *probe_; }
  // A task of the list, for callers that need the engine itself; null outside the list.
  TFFmpeg* Task(int taskIndex) const { return tasks_.Get(taskIndex); }

  bool Working() const { return working_.load(); }
  bool AllDone() const { return allDone_.load(); }

  TCustomHookEvent OnCustomHook;
  TPreviewBitmapEvent OnPreviewBitmap;
  TProgressEvent OnProgress;
  TTerminateEvent OnTerminate;

protected:
  // What the engines call, installed in every task by AddTask and SetOutputFile.
  virtual void DoCustomHook(TCustomFFmpeg* sender, TBitmap& bitmap, int frameNumber, int64_t pts, bool& update,
                            bool& stopHook);
  virtual void DoPreviewBitmap(TCustomFFmpeg* sender, const TBitmap& bitmap, int frameNumber, int64_t pts);
  virtual void DoProgress(TCustomFFmpeg* sender, const TProgressInfo& progress);
  virtual void DoTerminate(TCustomFFmpeg* sender);

private:
  void CheckNotWorking(const char* operation) const;
  // Starts the task at NextIndex; false when none was left or it ended without a worker.
  bool StartNextTask();
  void DeliverTerminate(const TTerminateInfo& info);
  void DeliverFinal();
  // Runs a handler on the main thread when that is asked for and the caller is elsewhere.
  void CallHandler(const std::function<void()>& call);
  // Joins the terminate threads that have ended, or all of them.
  void JoinTerminateThreads(bool all);
  void ResetBatch();
  void InstallTaskCallbacks(TFFmpeg& task);
  // The files of every task as they stand now; the task being set up is included.
  std::vector<TTaskFiles> AllTaskFiles() const;
  // Before an output file is created: the refusal when another task of the batch reads or writes it.
  std::string CheckOutputAtRun(const TCustomFFmpeg* sender, const std::string& url, const std::string& fileName) const;

  std::string lastErrorMessage_;
  bool preview_ = false;
  bool previewBitmap_ = false;
  int progressInterval_ = 500;

  THookInfo hookInfo_;
  TProgressInfo progressInfo_;
  TTerminateInfo terminateInfo_;
  TPreviewInfo previewInfo_;
  // Each guards its payload above: two tasks never fill one together, and a worker waits for the previous
  // event of the kind to be delivered.
  std::mutex hookLock_, previewLock_, progressLock_;
  // Guards terminateInfo_ and the counting of ended tasks; recursive because a task that cannot start ends
  // inside the start of another.
  std::recursive_mutex terminateLock_;

  std::unique_ptr<TAVProbe> probe_;
  TFFmpegList tasks_;

  // Batch state. batchLock_ guards the hand-out of tasks between the caller and the workers that start the
  // next task when theirs ends.
  std::mutex batchLock_;
  int finishedCount_ = 0;
  int nextIndex_ = -1;
  int remaining_ = 0;
  std::atomic<bool> allDone_{false};
  std::atomic<bool> threaded_{false};
  std::atomic<bool> working_{false};
  // The tasks' files as the batch started; written by StartTask before any task runs, read-only while they
  // run, so it needs no lock.
  std::vector<TTaskFiles> batchFiles_;

  // Threads that deliver OnTerminate in threaded mode; each sets its flag when done and is joined by the
  // component, so none outlives it.
  struct TTerminateThread {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
  };
  std::mutex terminateThreadsLock_;  // guards terminateThreads_ and lastDelivery_
  std::vector<TTerminateThread> terminateThreads_;
  std::shared_future<void> lastDelivery_;  // ready once the latest terminate thread delivered
};

// Publishes the properties; the behaviour is all in TCustomFFTranscoder.
class TFFTranscoder : public TCustomFFTranscoder {};
