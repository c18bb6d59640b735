#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

// A manual-reset event: once set it stays set, releasing every waiter, until it is reset.
class TEvent {
public:
  explicit TEvent(bool initiallySet = false) : set_(initiallySet) {}
  void SetEvent();
  void ResetEvent();
  bool IsSet() const;
  // True when the event was set within the time-out.
  bool WaitFor(std::chrono::milliseconds timeout = std::chrono::milliseconds::max()) const;

private:
  mutable std::mutex mutex_;  // guards set_
  mutable std::condition_variable changed_;
  bool set_;
};
