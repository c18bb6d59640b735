#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs one piece of picture work in horizontal bands at once: the calling thread takes band 0, a few workers
// the others, and the caller also takes every band no worker has started yet, so on a busy machine it never waits
// for a worker that has not had its turn. The workers are started by the thread that makes the pool and so share
// its priority.
class TSlicePool {
public:
  // slices: bands run at once, the caller's included; 0 takes one per core, at most kMaxSlices.
  explicit TSlicePool(int slices = 0);
  ~TSlicePool();
  TSlicePool(const TSlicePool&) = delete;
  TSlicePool& operator=(const TSlicePool&) = delete;

  static constexpr int kMaxSlices = 8;
  int Slices() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls work(slice) once for every slice in [0, count), count capped at Slices(), on whichever thread takes
  // it, and returns once all of them have returned. work must not throw. One caller at a time.
  void Run(int count, const std::function<void(int slice)>& work);

  // The calling thread's own pool, made on first use: each task's worker has its own, none waits for another.
  static TSlicePool& OfThisThread();

private:
  void Serve();
  // Runs slices of the current round while any are left; called with the lock held, and returns with it held.
  void TakeSlices(std::unique_lock<std::mutex>& lock);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(int)>* work_ = nullptr;  // under mutex_
  int count_ = 0;                                   // slices of the current round; under mutex_
  int next_ = 0;                                    // the next slice to take; under mutex_
  int finished_ = 0;                                // slices returned; under mutex_
  bool quit_ = false;                               // under mutex_
};

// Rows [First, Last) of band `slice` out of `count` over `rows` rows; every band but the last starts and ends on a
// multiple of `align`. Bands may be empty when there are more of them than aligned steps.
struct TRowBand {
  int First = 0;
  int Last = 0;
};
TRowBand RowBand(int rows, int slice, int count, int align = 1);
