#include "jobs/RemainingTime.h"

#include <algorithm>
#include <numeric>

void TRemainingTime::Start(std::vector<int64_t> taskLengths, int64_t now) {
  lengths_ = std::move(taskLengths);
  batchStart_ = fileStart_ = now_ = now;
  task_ = -1;
  current_ = 0;
  total_ = -1;
}

void TRemainingTime::Progress(int task, int64_t current, int64_t total, int64_t now) {
  if (task != task_) {
    // The component reports no start of a task: it began about when the one before last reported.
    fileStart_ = task_ < 0 ? batchStart_ : now_;
    task_ = task;
  }
  current_ = current;
  total_ = total;
  // The engine knows the current file's length better than the job list did when it was added.
  if (task >= 0 && static_cast<size_t>(task) < lengths_.size() && total > 0)
    lengths_[static_cast<size_t>(task)] = total;
  now_ = now;
}

std::optional<int64_t> TRemainingTime::AtPace(int64_t remainingMedia, int64_t converted, int64_t elapsed) {
  if (elapsed < kSettleTime || converted <= 0 || remainingMedia < 0) return std::nullopt;
  return static_cast<int64_t>(static_cast<double>(remainingMedia) * static_cast<double>(elapsed) /
                              static_cast<double>(converted));
}

std::optional<int64_t> TRemainingTime::FileRemaining() const {
  if (task_ < 0 || total_ <= 0) return std::nullopt;
  return AtPace(std::max<int64_t>(total_ - current_, 0), current_, now_ - fileStart_);
}

std::optional<int64_t> TRemainingTime::BatchRemaining() const {
  if (task_ < 0 || static_cast<size_t>(task_) >= lengths_.size()) return std::nullopt;
  for (int64_t length : lengths_)
    if (length <= 0) return std::nullopt;
  // Tasks before the current one count as done, whatever their end: the batch has moved past them.
  const auto current = lengths_.begin() + task_;
  const int64_t done = std::accumulate(lengths_.begin(), current, int64_t{0}) + std::min(current_, *current);
  const int64_t all = std::accumulate(lengths_.begin(), lengths_.end(), int64_t{0});
  return AtPace(all - done, done, now_ - batchStart_);
}

QString TRemainingTime::Clock(int64_t microseconds) {
  const int64_t seconds = (std::max<int64_t>(microseconds, 0) + 999'999) / 1'000'000;
  return QString("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QChar('0'))
      .arg(seconds % 60, 2, 10, QChar('0'));
}

QString TRemainingTime::Text() const {
  const auto file = FileRemaining();
  if (!file) return {};
  QString text = Clock(*file) + " this file";
  if (const auto batch = BatchRemaining(); batch && lengths_.size() > 1) text += ", " + Clock(*batch) + " in all";
  return text;
}
