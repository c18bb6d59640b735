#pragma once
// One batch of the transcoding component run on the terminal: the engine's log and the progress on standard
// error, failures named, and SIGINT/SIGTERM stopping the batch.
#include "ProgressDisplay.h"

#include <functional>
#include <string>

class TFFTranscoder;

// Makes SIGINT and SIGTERM stop a running batch (the main thread then calls Stop).
void InstallStopSignals();
bool StopRequested();

class TConsoleBatch {
public:
  // Takes the engine's log (warnings and worse) to standard error from now on.
  explicit TConsoleBatch(int taskCount);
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
