#pragma once
// One batch of the transcoding component run on the terminal: the engine's log and the progress on standard
// error, failures named, and SIGINT, SIGTERM, SIGHUP or SIGQUIT stopping the batch.
#include "ProgressDisplay.h"

#include <functional>
#include <string>

class TFFTranscoder;

// Makes the stop signals stop a running batch (the main thread then calls Stop).
void InstallStopSignals();
bool StopRequested();
// The exit status after a stop signal: 131 for SIGQUIT, 130 for the others.
int StoppedStatus();

// "name: message", unless the message begins with that name already.
std::string WithFileName(const std::string& name, const std::string& message);

class TConsoleBatch {
public:
  // Takes the engine's log (warnings and worse) to standard error from now on.
  explicit TConsoleBatch(int taskCount);
  // The tasks the batch will run, when some could not be set up after all.
  void SetTaskCount(int taskCount) { display_.SetTaskCount(taskCount); }
  ~TConsoleBatch();
  TConsoleBatch(const TConsoleBatch&) = delete;
  TConsoleBatch& operator=(const TConsoleBatch&) = delete;

  struct TResult {
    bool Failed = false;   // a task ended failed (its message was written)
    bool Stopped = false;  // a stop signal ended the batch
  };
  // Starts the component's tasks, concurrency at once, and serves the main thread until the batch ended.
  // taskName names a task in its failure message.
  TResult Run(TFFTranscoder& transcoder, int concurrency, const std::function<std::string(int)>& taskName);

private:
  TProgressDisplay display_;
};
