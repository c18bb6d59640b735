#include "Platform/SlicePool.h"

#include <algorithm>

TSlicePool::TSlicePool(int slices) {
  if (slices <= 0) slices = static_cast<int>(std::thread::hardware_concurrency());
  slices = std::clamp(slices, 1, kMaxSlices);
  workers_.reserve(static_cast<size_t>(slices - 1));
  for (int slice = 1; slice < slices; ++slice) workers_.emplace_back([this, slice] { Serve(slice); });
}

TSlicePool::~TSlicePool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  start_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void TSlicePool::Serve(int slice) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return quit_ || round_ != seen; });
    if (quit_) return;
    seen = round_;
    if (slice >= count_) continue;
    const std::function<void(int)>& work = *work_;
    lock.unlock();
    work(slice);
    lock.lock();
    if (--pending_ == 0) done_.notify_one();
  }
}

void TSlicePool::Run(int count, const std::function<void(int slice)>& work) {
  count = std::min(count, Slices());
  if (count <= 0) return;
  if (count > 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    work_ = &work;
    count_ = count;
    pending_ = count - 1;
    ++round_;
  }
  if (count > 1) start_.notify_all();
  work(0);
  if (count == 1) return;
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return pending_ == 0; });
  work_ = nullptr;
}

TSlicePool& TSlicePool::OfThisThread() {
  thread_local TSlicePool pool;
  return pool;
}

TRowBand RowBand(int rows, int slice, int count, int align) {
  align = std::max(align, 1);
  count = std::max(count, 1);
  const int steps = (rows + align - 1) / align;
  const auto edge = [&](int band) {
    return std::min(rows, static_cast<int>(static_cast<int64_t>(steps) * band / count) * align);
  };
  return {edge(slice), slice + 1 >= count ? rows : edge(slice + 1)};
}
