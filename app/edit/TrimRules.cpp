/*
 * Turns the trim marks into the job's stored start and length, and maps times onto slider
 * positions.
 */
#include "edit/TrimRules.h"

#include "jobs/JobRecord.h"

namespace {
constexpr int64_t kOneMillisecond = 1000;
}

std::optional<int64_t> StoreTrim(int64_t markIn, int64_t markOut, int64_t sourceDuration, TlvFilesRecord& job) {
  const bool marksHold = markIn >= 0 && markOut > 0 && markIn < markOut && markOut <= sourceDuration;
  const int64_t length = marksHold ? markOut - markIn : sourceDuration;
  if (length <= 0) {
    job.TrimStart = 0;
    job.TrimLength = 0;
    return std::nullopt;
  }
  job.TrimStart = markIn > 0 ? markIn : 0;
  // Duration 10,000,000 µs, marks 0 and 9,999,500: 500 µs < 1 ms remain, so 0 ("to the end") is
  // stored and 9 seconds are returned.
  job.TrimLength = length < kOneMillisecond || sourceDuration - length < kOneMillisecond ? 0 : length;
  return length / 1000000;
}

int BarPosition(int maximum, int64_t time, int64_t duration) {
  // The 64-bit product keeps 1000 × 3,600,000,000 µs from overflowing an int.
  return duration > 0 ? static_cast<int>(static_cast<int64_t>(maximum) * time / duration) : 0;
}
