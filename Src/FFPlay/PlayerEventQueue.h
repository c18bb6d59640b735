#pragma once
// The player's events on their way to the owner: a ring of 10 entries in which consecutive entries of one
// kind coalesce into the latest, so a slow owner sees the newest position and state rather than a backlog.
#include "FFPlay/PlayerTypes.h"
#include "Platform/Event.h"

#include <cstdint>
#include <mutex>
#include <optional>

enum TPlayerEventKind { pekPosition = 1, pekState = 2, pekQuit = 3 };

struct TPlayerEvent {
  TPlayerEventKind Kind = pekPosition;
  TPlayState State = psPlay;
  int64_t Position = 0;
};

class TPlayerEventQueue {
public:
  static constexpr int kCapacity = 10;

  void Post(const TPlayerEvent& event);
  // The oldest entry, or none when the queue is empty.
  std::optional<TPlayerEvent> Take();
  void Clear();
  // Set while entries wait.
  TEvent& NotEmpty() { return notEmpty_; }

private:
  std::mutex mutex_;  // guards the ring and its indexes
  TPlayerEvent ring_[kCapacity];
  int read_ = 0;
  int write_ = 0;
  int count_ = 0;
  TEvent notEmpty_{false};
};
