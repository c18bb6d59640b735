#include "Platform/MainThread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct TSyncCall {
  std::function<void()> Fn;
  bool Waited = true;  // false for a posted call: nobody collects its result
  bool Done = false;
  std::exception_ptr Error;
};

struct TSyncQueue {
  std::mutex Mutex;  // guards Calls, Done and Error of every queued call, and both hooks
  std::condition_variable Enqueued;  // the main thread waits here between slices
  std::condition_variable Finished;  // workers wait here for their call
  std::deque<std::shared_ptr<TSyncCall>> Calls;
  std::function<void()> WakeUpHook;
  std::function<void()> EventHook;
};

TSyncQueue& Queue() {
  static TSyncQueue queue;
  return queue;
}

std::atomic<bool> mainThreadSet{false};
std::thread::id mainThreadId;
std::atomic<int> wakeUpFd{-1};
thread_local bool mayWaitForMainThread = false;

constexpr auto kServingSlice = std::chrono::milliseconds(5);

void SignalWakeUp() {
  const int fd = wakeUpFd.load(std::memory_order_acquire);
  if (fd < 0) return;
  const uint64_t one = 1;
  // A full counter only means a wake-up is already pending.
  [[maybe_unused]] ssize_t written = write(fd, &one, sizeof one);
}

}  // namespace

void InitMainThread() {
  mainThreadId = std::this_thread::get_id();
  if (wakeUpFd.load() < 0) wakeUpFd.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), std::memory_order_release);
  mainThreadSet.store(true, std::memory_order_release);
}

bool IsMainThread() {
  return mainThreadSet.load(std::memory_order_acquire) && std::this_thread::get_id() == mainThreadId;
}

namespace {

// Queues a call and wakes the main thread.
void Enqueue(const std::shared_ptr<TSyncCall>& call) {
  TSyncQueue& q = Queue();
  std::function<void()> hook;
  {
    std::lock_guard lock(q.Mutex);
    q.Calls.push_back(call);
    hook = q.WakeUpHook;
  }
  q.Enqueued.notify_all();
  SignalWakeUp();
  if (hook) hook();
}

}  // namespace

void Synchronize(const std::function<void()>& fn) {
  if (!mainThreadSet.load(std::memory_order_acquire) || IsMainThread()) {
    fn();
    return;
  }
  auto call = std::make_shared<TSyncCall>();
  call->Fn = fn;
  Enqueue(call);
  TSyncQueue& q = Queue();
  {
    std::unique_lock lock(q.Mutex);
    q.Finished.wait(lock, [&] { return call->Done; });
  }
  if (call->Error) std::rethrow_exception(call->Error);
}

void PostToMainThread(std::function<void()> fn) {
  if (!mainThreadSet.load(std::memory_order_acquire) || IsMainThread()) {
    try {
      fn();
    } catch (...) {
    }
    return;
  }
  auto call = std::make_shared<TSyncCall>();
  call->Fn = std::move(fn);
  call->Waited = false;
  Enqueue(call);
}

void SetThreadMayWaitForMainThread(bool mayWait) { mayWaitForMainThread = mayWait; }
bool ThreadMayWaitForMainThread() { return mayWaitForMainThread; }

bool CheckSynchronize() {
  if (!IsMainThread()) return false;
  TSyncQueue& q = Queue();
  bool ranAny = false;
  for (;;) {
    std::shared_ptr<TSyncCall> call;
    {
      std::lock_guard lock(q.Mutex);
      if (q.Calls.empty()) break;
      call = std::move(q.Calls.front());
      q.Calls.pop_front();
    }
    std::exception_ptr error;
    try {
      call->Fn();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(q.Mutex);
      if (call->Waited) call->Error = std::move(error);
      call->Done = true;
      // The waiting worker holds the last reference, so the call and any exception in it die on its thread.
      call.reset();
    }
    q.Finished.notify_all();
    ranAny = true;
  }
  return ranAny;
}

bool WaitServing(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const bool serving = IsMainThread();
  const bool forever = timeout == std::chrono::milliseconds::max();
  const auto deadline = forever ? std::chrono::steady_clock::time_point::max()
                                : std::chrono::steady_clock::now() + timeout;
  TSyncQueue& q = Queue();
  for (;;) {
    if (serving) CheckSynchronize();
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::function<void()> eventHook;
    if (serving) {
      std::lock_guard lock(q.Mutex);
      eventHook = q.EventHook;
    }
    if (eventHook) eventHook();
    // The predicate may turn true without anyone telling us, so wait a short slice at most;
    // an enqueue cuts the slice short.
    std::unique_lock lock(q.Mutex);
    if (serving)
      q.Enqueued.wait_for(lock, kServingSlice, [&] { return !q.Calls.empty(); });
    else
      q.Finished.wait_for(lock, kServingSlice);
  }
}

void SetSynchronizeWakeUpHook(std::function<void()> hook) {
  std::lock_guard lock(Queue().Mutex);
  Queue().WakeUpHook = std::move(hook);
}

void SetWaitServingEventHook(std::function<void()> hook) {
  std::lock_guard lock(Queue().Mutex);
  Queue().EventHook = std::move(hook);
}

int MainThreadWakeUpDescriptor() { return wakeUpFd.load(std::memory_order_acquire); }

void ClearWakeUp() {
  const int fd = wakeUpFd.load(std::memory_order_acquire);
  if (fd < 0) return;
  uint64_t count;
  [[maybe_unused]] ssize_t got = read(fd, &count, sizeof count);
}

void WakeUpMainThread() { SignalWakeUp(); }
