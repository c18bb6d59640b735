#pragma once
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// How long the current file and the whole batch still need, from the pace of the conversion so far. Times in
// microseconds; "now" is any steady clock's reading, given by the caller so the estimate does not depend on one.
class TRemainingTime {
public:
  // No estimate before the conversion has run this long: the first seconds (opening, encoder warm-up) say
  // little about the pace.
  static constexpr int64_t kSettleTime = 3'000'000;

  // A new batch; the expected media length of each task, 0 or less when unknown.
  void Start(std::vector<int64_t> taskLengths, int64_t now);
  // A progress report of a task: media time converted and expected (negative when unknown).
  void Progress(int task, int64_t current, int64_t total, int64_t now);

  std::optional<int64_t> FileRemaining() const;
  std::optional<int64_t> BatchRemaining() const;
  // "h:mm:ss" of the current file and, when known, of the batch; empty without an estimate.
  QString Text() const;

  static QString Clock(int64_t microseconds);

private:
  // Remaining media at the pace "elapsed wall time per converted media time".
  static std::optional<int64_t> AtPace(int64_t remainingMedia, int64_t converted, int64_t elapsed);

  std::vector<int64_t> lengths_;
  int64_t batchStart_ = 0;
  int task_ = -1;
  int64_t fileStart_ = 0;
  int64_t current_ = 0, total_ = -1;
  int64_t now_ = 0;
};
