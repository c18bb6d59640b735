#include "Platform/WorkerThread.h"

#include "Platform/MainThread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

void SetCurrentThreadPriority(TThreadPriority priority) {
  const pid_t tid = static_cast<pid_t>(CurrentThreadId());
  if (priority == tpIdle) {
    sched_param param{};
    param.sched_priority = 0;
    if (sched_setscheduler(tid, SCHED_IDLE, &param) == 0) return;
    priority = tpLowest;  // a kernel without SCHED_IDLE: the nicest we may be
  }
  int nice = 0;
  switch (priority) {
    case tpLowest: nice = 10; break;
    case tpLower: nice = 5; break;
    case tpHigher: nice = -5; break;
    case tpHighest: nice = -10; break;
    case tpTimeCritical: nice = -20; break;
    default: nice = 0; break;
  }
  // On Linux the nice value of a thread id applies to that thread alone. Raising priority needs a privilege;
  // without it the thread stays at normal, which is what the caller expects.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && nice < 0)
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0);
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(gettid()); }

TWorkerThread::TWorkerThread(std::function<void()> body, TThreadPriority priority)
    : body_(std::move(body)), priority_(priority) {}

TWorkerThread::~TWorkerThread() {
  {
    std::lock_guard<std::mutex> lock(startLock_);
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
      // The body is destroying its own owner: it cannot wait for itself.
      thread_.detach();
      return;
    }
  }
  WaitFor();
}

void TWorkerThread::Start() {
  std::lock_guard<std::mutex> lock(startLock_);
  if (started_) return;
  started_ = true;
  // The thread owns its body and state: nothing of this object is used once the body runs.
  thread_ = std::thread([body = std::move(body_), priority = priority_, state = state_] {
    state->ThreadId.store(CurrentThreadId(), std::memory_order_release);
    SetCurrentThreadPriority(priority);
    SetThreadMayWaitForMainThread(true);
    body();
    state->Finished.store(true, std::memory_order_release);
  });
}

void TWorkerThread::WaitFor() {
  {
    std::lock_guard<std::mutex> lock(startLock_);
    if (!thread_.joinable()) return;
  }
  WaitServing([this] { return Finished(); });
  thread_.join();
}
