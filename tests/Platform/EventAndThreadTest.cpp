/*
 * Checks TEvent and TWorkerThread. TEvent is a manual-reset event: once set, it releases every
 * waiter until it is reset. A worker's body runs only after Start, and destroying the thread waits
 * for the body to finish. WaitFor on the main thread keeps serving Synchronize calls. Thread
 * priorities map to Linux scheduling policies and nice values.
 */
#include "Platform/Event.h"
#include "Platform/MainThread.h"
#include "Platform/WorkerThread.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(EventTest, ASetEventReleasesEveryWaiterAndStaysSetUntilReset) {
  TEvent event;
  EXPECT_FALSE(event.WaitFor(std::chrono::milliseconds(10)));
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) waiters.emplace_back([&] {
      if (event.WaitFor(std::chrono::seconds(10))) ++released;
    });
  event.SetEvent();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(released.load(), 4);
  // The event is still set after releasing the waiters, so a wait of zero time succeeds at once.
  EXPECT_TRUE(event.WaitFor(std::chrono::milliseconds(0)));
  event.ResetEvent();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.WaitFor(std::chrono::milliseconds(10)));
}

TEST(WorkerThreadTest, TheBodyRunsOnlyAfterStartAndTheDestructorWaitsForIt) {
  InitMainThread();
  std::atomic<bool> ran{false};
  {
    TWorkerThread thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ran = true;
    });
    // The 20 ms pause gives a wrongly started body time to run, so the checks below would catch
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(thread.Started());
    thread.Start();
  }
  // The scope ends 20 ms into a 50 ms body, so this passes only if the destructor waited for the
  // body to finish.
  EXPECT_TRUE(ran.load());
}

// The main thread waiting for a worker must still serve that worker's hand-offs.
TEST(WorkerThreadTest, WaitingOnTheMainThreadServesTheWorkersHandOffs) {
  InitMainThread();
  int served = 0;
  TWorkerThread thread([&] { Synchronize([&] { ++served; }); });
  thread.Start();
  // If WaitFor only blocked, the worker's Synchronize would never run and this call would never
  // return.
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(served, 1);
}

struct PriorityCase {
  TThreadPriority Priority;
  int Policy;
  int Nice;
};

TEST(WorkerThreadTest, PrioritiesMapToSchedulingPolicyAndNiceValue) {
  const PriorityCase cases[] = {
      {tpIdle, SCHED_IDLE, 0}, {tpLowest, SCHED_OTHER, 10}, {tpLower, SCHED_OTHER, 5}, {tpNormal, SCHED_OTHER, 0}};
  for (const PriorityCase& c : cases) {
    int policy = -1, nice = -100;
    TWorkerThread thread(
        [&] {
          // On Linux, sched_getscheduler and getpriority with PRIO_PROCESS accept a thread id, so
          // these calls read the worker's own settings rather than the process's.
          const pid_t tid = static_cast<pid_t>(CurrentThreadId());
          policy = sched_getscheduler(tid);
          nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        },
        c.Priority);
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(policy, c.Policy) << "priority " << c.Priority;
    // Nice is compared only for SCHED_OTHER cases; for tpIdle the table's 0 is not checked.
    if (c.Policy == SCHED_OTHER) {
      EXPECT_EQ(nice, c.Nice) << "priority " << c.Priority;
    }
  }
}

TEST(WorkerThreadTest, AHigherPriorityNeverEndsBelowNormal) {
  int nice = 100;
  TWorkerThread thread([&] { nice = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId())); }, tpHighest);
  thread.Start();
  thread.WaitFor();
  // Any nice value at or below 0 passes, so the test holds whether or not the raised priority was
  // granted.
  EXPECT_LE(nice, 0);
}

}  // namespace
