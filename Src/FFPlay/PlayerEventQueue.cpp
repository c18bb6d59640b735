/*
 * Keeps player events in a fixed ring under a mutex, with notEmpty_ set whenever an event waits
 * and reset once Take finds or leaves the ring empty.
 */
#include "FFPlay/PlayerEventQueue.h"

void TPlayerEventQueue::Post(const TPlayerEvent& event) {
  std::lock_guard lock(mutex_);
  const int newest = (write_ + kCapacity - 1) % kCapacity;
  // An event of the newest entry's kind replaces it instead of queuing behind it, so two events of
  // one kind in a row leave only the later.
  if (count_ > 0 && ring_[newest].Kind == event.Kind) {
    ring_[newest] = event;
  } else {
    if (count_ == kCapacity) {
      // Full: the oldest entry makes room.
      read_ = (read_ + 1) % kCapacity;
      --count_;
    }
    ring_[write_] = event;
    write_ = (write_ + 1) % kCapacity;
    ++count_;
  }
  notEmpty_.SetEvent();
}

std::optional<TPlayerEvent> TPlayerEventQueue::Take() {
  std::lock_guard lock(mutex_);
  if (count_ == 0) {
    notEmpty_.ResetEvent();
    return std::nullopt;
  }
  const TPlayerEvent event = ring_[read_];
  read_ = (read_ + 1) % kCapacity;
  if (--count_ == 0) notEmpty_.ResetEvent();
  return event;
}

void TPlayerEventQueue::Clear() {
  std::lock_guard lock(mutex_);
  read_ = write_ = count_ = 0;
  notEmpty_.ResetEvent();
}
