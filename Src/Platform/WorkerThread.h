#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The platform's seven thread priority levels.
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Applies a priority to the calling thread: idle → SCHED_IDLE, lowest → nice +10, lower → nice +5,
// normal → 0. Higher levels are tried and silently stay normal when the system does not permit them.
void SetCurrentThreadPriority(TThreadPriority priority);
// The kernel's identifier of the calling thread.
uint32_t CurrentThreadId();

// A worker thread created suspended: the body runs after Start(), at the given priority.
// The destructor joins, so the thread never outlives the object whose body it runs; destroyed by its own
// body, it lets the thread go instead, and the thread touches nothing of the object afterwards.
class TWorkerThread {
public:
  TWorkerThread(std::function<void()> body, TThreadPriority priority = tpNormal);
  ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Safe to call from several threads: the body runs once.
  void Start();
  bool Started() const { return started_.load(std::memory_order_acquire); }
  // True once the body has returned (or thrown; an escaping exception ends the process as for any thread,
  // so bodies catch their own errors).
  bool Finished() const { return state_->Finished.load(std::memory_order_acquire); }
  // Joins; on the main thread it keeps serving Synchronize calls while waiting.
  void WaitFor();
  TThreadPriority Priority() const { return priority_; }
  // Kernel thread id once the body runs, 0 before.
  uint32_t ThreadId() const { return state_->ThreadId.load(std::memory_order_acquire); }

private:
  // What the running thread writes; shared with it so that it outlives an object its body destroyed.
  struct TState {
    std::atomic<bool> Finished{false};
    std::atomic<uint32_t> ThreadId{0};
  };
  std::function<void()> body_;  // moved to the thread by Start
  TThreadPriority priority_;
  std::mutex startLock_;  // guards thread_ and body_ between Start, WaitFor and the destructor
  std::atomic<bool> started_{false};
  std::thread thread_;
  std::shared_ptr<TState> state_ = std::make_shared<TState>();
};
