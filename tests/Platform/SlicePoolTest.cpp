#include "Platform/SlicePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(SlicePoolTest, RowBandsCoverEveryRowOnceOnAlignedEdges) {
  struct Case {
    int rows, count, align;
  };
  const Case cases[] = {{720, 2, 2}, {720, 3, 2}, {241, 4, 1}, {242, 4, 2}, {7, 4, 1}, {6, 8, 2}, {0, 2, 1},
                        {100, 1, 16}, {1080, 8, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.count) + " bands of " +
                 std::to_string(c.align));
    int next = 0, thinnest = c.rows, thickest = 0;
    for (int slice = 0; slice < c.count; ++slice) {
      const TRowBand band = RowBand(c.rows, slice, c.count, c.align);
      EXPECT_EQ(band.First, next);
      EXPECT_LE(band.First, band.Last);
      EXPECT_EQ(band.First % c.align, 0);
      if (slice + 1 < c.count) EXPECT_EQ(band.Last % c.align, 0);
      thinnest = std::min(thinnest, band.Last - band.First);
      thickest = std::max(thickest, band.Last - band.First);
      next = band.Last;
    }
    EXPECT_EQ(next, c.rows);
    // Even shares: no band more than one aligned step thicker than another.
    if (c.rows >= c.count * c.align) EXPECT_LE(thickest - thinnest, c.align);
  }
}

TEST(SlicePoolTest, EverySliceRunsOnceTheCallerTakingTheFirstAndItsWorkIsSeenAfterwards) {
  TSlicePool pool(3);
  ASSERT_EQ(pool.Slices(), 3);
  // Many rounds of changing sizes: a lost wake-up would hang here, a missing hand-over shows as a race.
  for (int round = 0; round < 300; ++round) {
    const int count = 1 + round % 5;
    const int runs = std::min(count, pool.Slices());
    std::vector<int> calls(static_cast<size_t>(pool.Slices()), 0);
    std::vector<std::thread::id> threads(calls.size());
    pool.Run(count, [&](int slice) {
      ++calls[static_cast<size_t>(slice)];
      threads[static_cast<size_t>(slice)] = std::this_thread::get_id();
    });
    for (int slice = 0; slice < pool.Slices(); ++slice) EXPECT_EQ(calls[slice], slice < runs ? 1 : 0) << slice;
    EXPECT_EQ(threads[0], std::this_thread::get_id());
  }
}

// A worker takes part once it gets its turn (a caller done with its own slice takes what no worker has started).
TEST(SlicePoolTest, AFreeWorkerTakesASliceBesideTheCaller) {
  TSlicePool pool(2);
  std::set<std::thread::id> threads;
  std::mutex lock;
  // Slice 0 waits until another thread has taken slice 1, so both threads must have worked.
  std::atomic<bool> taken = false;
  pool.Run(2, [&](int slice) {
    {
      std::lock_guard<std::mutex> guard(lock);
      threads.insert(std::this_thread::get_id());
    }
    if (slice == 1) taken = true;
    while (slice == 0 && !taken) std::this_thread::yield();
  });
  EXPECT_EQ(threads.size(), 2u);
}

TEST(SlicePoolTest, EachThreadHasAPoolOfItsOwn) {
  TSlicePool& mine = TSlicePool::OfThisThread();
  EXPECT_EQ(&TSlicePool::OfThisThread(), &mine);
  EXPECT_GE(mine.Slices(), 1);
  EXPECT_LE(mine.Slices(), TSlicePool::kMaxSlices);
  std::thread([&] {
    TSlicePool& other = TSlicePool::OfThisThread();
    EXPECT_NE(&other, &mine);
    std::mutex lock;
    int sum = 0;
    other.Run(other.Slices(), [&](int) {
      std::lock_guard<std::mutex> guard(lock);
      ++sum;
    });
    EXPECT_EQ(sum, other.Slices());
  }).join();
}

}  // namespace
