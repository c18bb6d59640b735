#pragma once
// The display loop's own event queue, with the numbers the loop has always used.
#include <condition_variable>
#include <deque>
#include <mutex>

enum TDisplayEventType {
  deQuit = 12,          // the system asks to quit
  deResize = 16,
  deExpose = 17,
  deAllocPicture = 24,
  deRefresh = 25,
  deQuitRequest = 26,   // the player's own quit
  deReopenDisplay = 27,
};

struct TDisplayEvent {
  int Type = 0;
  int Width = 0;
  int Height = 0;
};

class TDisplayEventQueue {
public:
  void Push(const TDisplayEvent& event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    }
    changed_.notify_one();
  }
  TDisplayEvent Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !events_.empty(); });
    const TDisplayEvent event = events_.front();
    events_.pop_front();
    return event;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

private:
  std::mutex mutex_;  // guards events_
  std::condition_variable changed_;
  std::deque<TDisplayEvent> events_;
};
