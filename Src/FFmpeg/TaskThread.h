#pragma once
// What runs a task away from its caller: the worker, the short-lived thread that ends a task that never
// started, the events their waiters watch, and the pause gate.
#include "Platform/Event.h"
#include "Platform/MainThread.h"
#include "Platform/WorkerThread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Linux cannot suspend a thread, so a paused task stops at this gate between packets. A stop request
// releases the gate for good, so that a pause arriving after it cannot hold a task that must end.
class TPauseGate {
public:
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!released_) closed_ = true;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
    changed_.notify_all();
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    closed_ = false;
    changed_.notify_all();
  }
  bool Closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }
  // True while a thread is held at the gate.
  bool Holding() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return holding_;
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    holding_ = closed_;
    changed_.wait(lock, [this] { return !closed_; });
    holding_ = false;
  }

private:
  mutable std::mutex mutex_;  // guards closed_, released_ and holding_
  std::condition_variable changed_;
  bool closed_ = false;
  bool released_ = false;
  bool holding_ = false;
};

// Shared between the engine and its threads: an engine freed by its own end-of-task handler leaves the
// state to the thread still running on it, which lets it go last.
struct TTaskThreads {
  std::unique_ptr<TWorkerThread> Worker;
  std::thread Terminator;         // ends a task that never started
  TEvent ConvertDone{true};
  TEvent TerminateDone{true};
  TPauseGate Gate;
  // Guards the engine's Running/Terminated moves and TerminateStarted between the worker, the terminator
  // and the callers of start, stop and cancel.
  std::mutex StateLock;
  bool TerminateStarted = false;

  // Waits for both threads, serving hand-offs on the main thread since their handlers may wait for it.
  // A thread cannot wait for itself: the one calling is left to end on its own.
  void WaitForOthers() {
    if (Worker && Worker->ThreadId() != CurrentThreadId()) Worker->WaitFor();
    if (Terminator.joinable() && Terminator.get_id() != std::this_thread::get_id()) {
      WaitServing([this] { return TerminateDone.IsSet(); });
      Terminator.join();
    }
  }

  ~TTaskThreads() {
    WaitForOthers();
    Worker.reset();  // joined above, or let go by its own thread
    if (Terminator.joinable()) Terminator.detach();  // this very thread
  }
};
