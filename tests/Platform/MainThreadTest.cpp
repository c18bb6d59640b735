/*
 * Checks how work is handed to the main thread. Synchronize runs a call on the main thread and
 * waits for it, passing any exception back to the caller. PostToMainThread queues a call without
 * waiting and drops its errors. Queued calls run while the main thread sits in WaitServing or
 * calls CheckSynchronize. A wake-up hook and a pollable descriptor report new work, and a signal
 * handler can trigger that descriptor.
 */
#include "Platform/MainThread.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class MainThreadTest : public ::testing::Test {
protected:
  // Makes the test thread the main thread, so IsMainThread and the serving calls refer to it.
  void SetUp() override { InitMainThread(); }
  void TearDown() override {
    // The hooks capture locals by reference, so they must be cleared before those locals go out of
    // scope and a later test fires them.
    SetSynchronizeWakeUpHook(nullptr);
    SetWaitServingEventHook(nullptr);
  }
};

TEST_F(MainThreadTest, WorkerCallsRunOnTheMainThreadInOrderWhileItWaitsServing) {
  const auto mainId = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<int> offMain{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i)
      Synchronize([&, i] {
        if (std::this_thread::get_id() != mainId) ++offMain;
        // The vector is touched only on the main thread, one call at a time, so it needs no lock.
        order.push_back(i);
      });
    done = true;
  });
  // WaitServing runs queued calls while it checks the condition, and returns true once done is
  // set. If nothing were served, the worker would block in its first call.
  ASSERT_TRUE(WaitServing([&] { return done.load(); }, std::chrono::seconds(60)));
  worker.join();
  EXPECT_EQ(offMain.load(), 0);
  ASSERT_EQ(order.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

TEST_F(MainThreadTest, AnExceptionThrownOnTheMainThreadComesBackToTheWorker) {
  std::string caught;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      Synchronize([] { throw std::runtime_error("handler failed"); });
    } catch (const std::runtime_error& error) {
      // The exception thrown on the main thread reaches the worker's own catch.
      caught = error.what();
    }
    done = true;
  });
  ASSERT_TRUE(WaitServing([&] { return done.load(); }, std::chrono::seconds(10)));
  worker.join();
  EXPECT_EQ(caught, "handler failed");
}

TEST_F(MainThreadTest, PostedCallsRunLaterOnTheMainThreadInOrderAndTheirErrorsAreDropped) {
  std::vector<int> order;
  std::thread([&] {
    PostToMainThread([&] { order.push_back(1); });
    PostToMainThread([] { throw std::runtime_error("nobody listens"); });
    PostToMainThread([&] { order.push_back(2); });
  }).join();  // returns although the main thread served nothing yet
  EXPECT_TRUE(order.empty());
  // CheckSynchronize runs all three posted calls in order and returns true. The throwing call's
  // error is swallowed, so the third call still runs.
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(MainThreadTest, OnTheMainThreadACallRunsAtOnce) {
  bool ran = false;
  Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(IsMainThread());
  bool workerIsMain = true;
  std::thread([&] { workerIsMain = IsMainThread(); }).join();
  EXPECT_FALSE(workerIsMain);
}

TEST_F(MainThreadTest, WaitServingGivesUpAfterItsTimeOutAndRunsTheEventHook) {
  int hookCalls = 0;
  SetWaitServingEventHook([&] { ++hookCalls; });
  // The condition never becomes true, so after 30 ms WaitServing returns false; the hook runs
  // while it waits.
  EXPECT_FALSE(WaitServing([] { return false; }, std::chrono::milliseconds(30)));
  EXPECT_GT(hookCalls, 0);
}

TEST_F(MainThreadTest, TheWakeUpHookRunsOnEveryEnqueue) {
  std::atomic<int> wakeUps{0};
  SetSynchronizeWakeUpHook([&] { ++wakeUps; });
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) Synchronize([] {});
    done = true;
  });
  ASSERT_TRUE(WaitServing([&] { return done.load(); }, std::chrono::seconds(10)));
  worker.join();
  // Three Synchronize calls give exactly three wake-ups.
  EXPECT_EQ(wakeUps.load(), 3);
}

bool Readable(int fd, int timeoutMs) {
  // Waits up to timeoutMs, and returns true only if the descriptor is readable.
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

// A program without an event loop sleeps on the descriptor and serves when it wakes.
TEST_F(MainThreadTest, TheWakeUpDescriptorWakesAProgramWithoutAnEventLoop) {
  const int fd = MainThreadWakeUpDescriptor();
  ASSERT_GE(fd, 0);
  // Clears wake-ups left over from earlier tests, so the first check sees an idle descriptor.
  ClearWakeUp();
  ASSERT_FALSE(Readable(fd, 0));
  std::atomic<bool> ran{false}, done{false};
  std::thread worker([&] {
    Synchronize([&] { ran = true; });
    done = true;
  });
  // The worker is blocked in Synchronize, and its queued call makes the descriptor readable.
  ASSERT_TRUE(Readable(fd, 10000));
  ClearWakeUp();
  // Runs the queued call, which lets the worker's Synchronize return.
  EXPECT_TRUE(CheckSynchronize());
  worker.join();
  EXPECT_TRUE(ran && done);
}

void OnSignal(int) { WakeUpMainThread(); }

TEST_F(MainThreadTest, ASignalHandlerCanWakeTheMainThread) {
  ClearWakeUp();
  struct sigaction action {}, previous{};
  action.sa_handler = OnSignal;
  sigaction(SIGUSR1, &action, &previous);
  // raise runs the handler on this thread before returning, so the wake-up has already happened
  // when the old handler is put back.
  raise(SIGUSR1);
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(Readable(MainThreadWakeUpDescriptor(), 1000));
  ClearWakeUp();
}

}  // namespace
