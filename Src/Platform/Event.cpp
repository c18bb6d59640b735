/*
 * Keeps the event's state in one mutex-guarded flag that waiters re-check on every wake-up.
 */
#include "Platform/Event.h"

void TEvent::SetEvent() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool TEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool TEvent::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The maximum duration is treated as no time-out, so the wait has no deadline.
  if (timeout == std::chrono::milliseconds::max()) {
    changed_.wait(lock, [&] { return set_; });
    return true;
  }
  return changed_.wait_for(lock, timeout, [&] { return set_; });
}
