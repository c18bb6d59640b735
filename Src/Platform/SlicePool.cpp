/*
 * Coordinates each round of banded work through counters under one mutex. Run publishes the work
 * and the count. The caller and the workers woken on start_ claim slices by advancing next_, and
 * each returned slice raises finished_ until done_ releases Run.
 */
#include "Platform/SlicePool.h"

#include <algorithm>

TSlicePool::TSlicePool(int slices) {
  // hardware_concurrency may return 0, which the clamp raises to 1.
  if (slices <= 0) slices = static_cast<int>(std::thread::hardware_concurrency());
  slices = std::clamp(slices, 1, kMaxSlices);
  workers_.reserve(static_cast<size_t>(slices - 1));
  for (int worker = 1; worker < slices; ++worker) workers_.emplace_back([this] { Serve(); });
}

TSlicePool::~TSlicePool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  start_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void TSlicePool::TakeSlices(std::unique_lock<std::mutex>& lock) {
  while (next_ < count_) {
    const int slice = next_++;
    const std::function<void(int)>& work = *work_;
    lock.unlock();
    work(slice);
    lock.lock();
    if (++finished_ == count_) done_.notify_all();
  }
}

void TSlicePool::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return quit_ || next_ < count_; });
    if (quit_) return;
    TakeSlices(lock);
  }
}

void TSlicePool::Run(int count, const std::function<void(int slice)>& work) {
  count = std::min(count, Slices());
  if (count <= 0) return;
  if (count == 1) {
    work(0);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  work_ = &work;
  count_ = count;
  next_ = 1;  // the caller's
  finished_ = 0;
  lock.unlock();
  start_.notify_all();
  work(0);
  lock.lock();
  ++finished_;
  TakeSlices(lock);
  done_.wait(lock, [&] { return finished_ == count_; });
  // Resetting count_ and next_ keeps workers that wake late from taking slices of a finished
  // round.
  count_ = next_ = 0;
  work_ = nullptr;
}

TSlicePool& TSlicePool::OfThisThread() {
  thread_local TSlicePool pool;
  return pool;
}

TRowBand RowBand(int rows, int slice, int count, int align) {
  align = std::max(align, 1);
  count = std::max(count, 1);
  // Example: 10 rows, 3 bands, align 4: steps is 3, the edges are 0, 4 and 8, and the last band
  // ends at 10, giving [0,4), [4,8), [8,10).
  const int steps = (rows + align - 1) / align;
  const auto edge = [&](int band) {
    return std::min(rows, static_cast<int>(static_cast<int64_t>(steps) * band / count) * align);
  };
  return {edge(slice), slice + 1 >= count ? rows : edge(slice + 1)};
}
