/*
 * Tests the process-wide logger FFLogger(). It gathers the libraries' av_log output, once the
 * transcoder set is loaded, together with the engine's own Log and LogFmt calls, joins pieces into
 * whole lines, filters them by level and passes each line to a single OnLog handler, by default on
 * the main thread. SetUp installs a handler that records every line together with whether it ran
 * on the main thread, and TearDown restores the handler, the level and main-thread delivery. The
 * tests cover concurrent threads, library threads that post their lines for a later
 * CheckSynchronize, per-thread log taps, level names, a throwing handler and the rule that only
 * one logger may exist.
 */
#include "FFmpegLoader/FFmpegLoader.h"
#include "FFmpegLoader/Lav.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/Assert.h"
#include "Platform/Format.h"
#include "Platform/MainThread.h"
#include "Platform/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct TLine {
  const void* Sender;
  uint32_t ThreadId;
  TLogLevel Level;
  std::string Text;
  bool OnMainThread;
};

class LoggerTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    ASSERT_TRUE(FFLoader().Load(kTranscoderLibraries)) << FFLoader().LastError();
    // IsMainThread is captured inside the handler, so each line records where delivery actually
    // happened.
    FFLogger().SetOnLog([this](const void* sender, uint32_t threadId, TLogLevel level, const std::string& text) {
      std::lock_guard lock(mutex);
      lines.push_back({sender, threadId, level, text, IsMainThread()});
    });
  }
  void TearDown() override {
    FFLogger().SetOnLog(nullptr);
    FFLogger().SetLogLevel(llInfo);
    FFLogger().SetTriggerEventInMainThread(true);
  }
  // Returns a copy taken under the lock, so callers can read it while workers keep logging.
  std::vector<TLine> Lines() {
    std::lock_guard lock(mutex);
    return lines;
  }
  std::mutex mutex;  // guards lines: with TriggerEventInMainThread off, handlers run on the workers
  std::vector<TLine> lines;
};

TEST_F(LoggerTest, LinesLoggedInPiecesByManyThreadsArriveWholeWithTheirThreadIds) {
  constexpr int kThreads = 6, kLines = 40;
  // Each id is written on its worker and read on the main thread after WaitFor, hence atomic.
  std::vector<std::atomic<uint32_t>> ids(kThreads);
  std::vector<std::unique_ptr<TWorkerThread>> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.push_back(std::make_unique<TWorkerThread>([&, t] {
      ids[static_cast<size_t>(t)] = CurrentThreadId();
      for (int i = 0; i < kLines; ++i) {
        // Each line arrives in three av_log pieces, and only the last ends it; pieces from
        // different threads must never mix into one line.
        lav::av_log(nullptr, AV_LOG_INFO, "thread %d ", t);
        lav::av_log(nullptr, AV_LOG_INFO, "line %d", i);
        lav::av_log(nullptr, AV_LOG_INFO, " end\n");
      }
    }));
  for (auto& thread : threads) thread->Start();
  for (auto& thread : threads) thread->WaitFor();

  std::map<int, int> nextLine;
  const auto received = Lines();
  ASSERT_EQ(received.size(), size_t(kThreads * kLines));
  for (const TLine& line : received) {
    int t = -1, i = -1;
    // The parse checks that two numbers were found, and the exact Format comparison then rejects
    // any extra or missing text. The trailing newline is not part of the delivered text.
    ASSERT_EQ(sscanf(line.Text.c_str(), "thread %d line %d end", &t, &i), 2) << line.Text;
    EXPECT_EQ(line.Text, Format("thread %d line %d end", t, i));
    EXPECT_EQ(line.ThreadId, ids[static_cast<size_t>(t)].load());
    EXPECT_EQ(i, nextLine[t]++) << "lines of one thread keep their order";
    EXPECT_EQ(line.Level, llInfo);
    EXPECT_EQ(line.Sender, &FFLogger());
    EXPECT_TRUE(line.OnMainThread);
  }
}

// A thread the libraries started (a codec's own worker) may log while the main thread waits inside the very
// call that thread works for: it must not wait for the main thread.
TEST_F(LoggerTest, ThreadsThatMayNotWaitPostTheirLinesAndGoOn) {
  // A plain std::thread rather than a TWorkerThread stands for a thread the libraries started.
  std::thread([] {
    lav::av_log(nullptr, AV_LOG_ERROR, "first\n");
    lav::av_log(nullptr, AV_LOG_ERROR, "second\n");
  }).join();  // would hang if the thread waited: nobody serves the main thread here
  // Nothing is delivered until the main thread calls CheckSynchronize, which runs the posted lines
  // in order and returns true.
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(CheckSynchronize());
  const auto received = Lines();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].Text, "first");
  EXPECT_EQ(received[1].Text, "second");
  EXPECT_TRUE(received[0].OnMainThread);
}

TEST_F(LoggerTest, WithoutMainThreadDeliveryLinesArriveOnTheLoggingThread) {
  FFLogger().SetTriggerEventInMainThread(false);
  // With main-thread delivery off, even a raw thread's line reaches the handler before join
  // returns.
  std::thread([] { FFLogger().Log(nullptr, llError, "from a worker"); }).join();
  const auto received = Lines();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_FALSE(received[0].OnMainThread);
}

TEST_F(LoggerTest, AnUnfinishedMessageIsCompletedByTheNextWithThePrefixOfTheFirstPart) {
  AVFormatContext* context = lav::avformat_alloc_context();
  // The prefix comes from the context's first piece only; the second piece continues that line
  // without one, and its "next " begins a line that a null-context message completes.
  lav::av_log(context, AV_LOG_WARNING, "first half, ");
  lav::av_log(context, AV_LOG_WARNING, "second half\nnext ");
  lav::av_log(nullptr, AV_LOG_WARNING, "line\n");
  lav::avformat_free_context(context);
  const auto received = Lines();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].Text, Format("[NULL @ %p]first half, second half", static_cast<void*>(context)));
  EXPECT_EQ(received[0].Level, llWarning);
  EXPECT_EQ(received[1].Text, "next line");
}

TEST_F(LoggerTest, LibraryMessagesAboveTheLevelAreDropped) {
  // Setting the level also sets the libraries' own av_log level, and AV_LOG_ERROR arrives as
  // llError.
  FFLogger().SetLogLevel(llWarning);
  EXPECT_EQ(lav::av_log_get_level(), AV_LOG_WARNING);
  lav::av_log(nullptr, AV_LOG_INFO, "too chatty\n");
  lav::av_log(nullptr, AV_LOG_ERROR, "kept\n");
  const auto received = Lines();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Text, "kept");
  EXPECT_EQ(received[0].Level, llError);
}

// A tap keeps what the libraries said on its own thread while it lived, below the log level and with nobody
// listening too; the innermost of nested taps takes the messages, and another thread's never reach it.
TEST_F(LoggerTest, ATapKeepsItsThreadsLibraryMessagesWhateverTheLevel) {
  // Level quiet and no handler: the tap must record regardless of both.
  FFLogger().SetLogLevel(llQuiet);
  FFLogger().SetOnLog(nullptr);
  AVFormatContext* context = lav::avformat_alloc_context();
  TLibraryLogTap outer;
  lav::av_log(context, AV_LOG_WARNING, "said while opening\n");
  lav::avformat_free_context(context);
  {
    TLibraryLogTap inner;
    lav::av_log(nullptr, AV_LOG_DEBUG, "inner %d\n", 1);
    // A message from another thread reaches neither tap.
    std::thread([] { lav::av_log(nullptr, AV_LOG_ERROR, "another thread\n"); }).join();
    ASSERT_EQ(inner.Messages().size(), 1u);
    EXPECT_EQ(inner.Messages()[0].Context, nullptr);
    EXPECT_EQ(inner.Messages()[0].Level, llDebug);
    EXPECT_EQ(inner.Messages()[0].Text, "inner 1");
  }
  // Once the inner tap is gone, messages from this thread go to the outer one again.
  lav::av_log(nullptr, AV_LOG_ERROR, "after the inner one\n");
  ASSERT_EQ(outer.Messages().size(), 2u);
  EXPECT_EQ(outer.Messages()[0].Context, context);
  EXPECT_EQ(outer.Messages()[0].Level, llWarning);
  EXPECT_EQ(outer.Messages()[0].Text, "said while opening");
  EXPECT_EQ(outer.Messages()[1].Text, "after the inner one");
  // Taken messages are not delivered, and since the handler was removed the recorded list stays
  // empty; the lock guards that direct read.
  std::lock_guard lock(mutex);
  EXPECT_TRUE(lines.empty());
}

TEST_F(LoggerTest, EngineMessagesPassByLevelAndVerboseAtEveryLevelButQuiet) {
  const struct {
    TLogLevel Current, Message;
    bool Delivered;
  } cases[] = {{llError, llVerbose, true},  {llError, llInfo, false},   {llError, llError, true},
               {llQuiet, llVerbose, false}, {llQuiet, llInfo, false},   {llQuiet, llQuiet, true},
               {llDebug, llDebug, true},    {llWarning, llFatal, true}, {llWarning, llDebug, false}};
  for (const auto& c : cases) {
    lines.clear();
    FFLogger().SetLogLevel(c.Current);
    FFLogger().LogFmt(this, c.Message, "message %d", 7);
    const auto received = Lines();
    EXPECT_EQ(received.size(), c.Delivered ? 1u : 0u) << c.Current << " / " << c.Message;
    if (!received.empty()) {
      EXPECT_EQ(received[0].Text, "message 7");
      EXPECT_EQ(received[0].Sender, this);
      // The handler gets the sender passed to LogFmt and the id of the calling thread.
      EXPECT_EQ(received[0].ThreadId, CurrentThreadId());
    }
  }
}

TEST_F(LoggerTest, LevelNamesAndNumbersMapToLevels) {
  // Names ignore case. A number between two levels takes the lower one (20 gives error, 47
  // verbose); a number above debug gives debug, one at or below -8 gives quiet, and -7 still
  // counts as panic.
  const std::pair<const char*, TLogLevel> cases[] = {
      {"24", llWarning}, {"20", llError},  {"quiet", llQuiet}, {"PANIC", llPanic}, {"Fatal", llFatal},
      {"error", llError}, {"warning", llWarning}, {"info", llInfo}, {"verbose", llVerbose}, {"debug", llDebug},
      {"-8", llQuiet}, {"-7", llPanic}, {"0", llPanic}, {"47", llVerbose}, {"99", llDebug}, {"-100", llQuiet}};
  for (auto [text, level] : cases) {
    // The reset before each case keeps a parse that changed nothing from passing on the previous
    // case's level.
    FFLogger().SetLogLevel(llInfo);
    EXPECT_TRUE(FFLogger().SetLogLevelByName(text)) << text;
    EXPECT_EQ(FFLogger().LogLevel(), level) << text;
  }
  FFLogger().SetLogLevel(llInfo);
  // Rejected names, including the empty one and a number followed by other characters, leave the
  // level unchanged.
  for (const char* bad : {"", "loud", "12x"}) {
    EXPECT_FALSE(FFLogger().SetLogLevelByName(bad)) << bad;
    EXPECT_EQ(FFLogger().LogLevel(), llInfo);
  }
}

TEST_F(LoggerTest, WithoutAHandlerNothingIsDeliveredAndLoggingStillWorks) {
  FFLogger().SetOnLog(nullptr);
  // With no handler set, both the library path and the engine path must run without delivering
  // anything.
  lav::av_log(nullptr, AV_LOG_ERROR, "nobody listens\n");
  FFLogger().Log(nullptr, llError, "nobody");
  EXPECT_TRUE(Lines().empty());
}

TEST_F(LoggerTest, AThrowingHandlerDoesNotBreakTheLogger) {
  int calls = 0;
  FFLogger().SetOnLog([&](const void*, uint32_t, TLogLevel, const std::string&) {
    ++calls;
    throw std::runtime_error("x");
  });
  // Three delivery paths are covered: the main thread directly, a TWorkerThread, and a library
  // thread whose line is posted and then run by CheckSynchronize. All three reach the handler
  // despite each earlier throw.
  lav::av_log(nullptr, AV_LOG_ERROR, "first\n");
  TWorkerThread worker([] { lav::av_log(nullptr, AV_LOG_ERROR, "from a worker\n"); });
  worker.Start();
  worker.WaitFor();
  std::thread([] { lav::av_log(nullptr, AV_LOG_ERROR, "from a library thread\n"); }).join();
  CheckSynchronize();
  EXPECT_EQ(calls, 3);
}

TEST(LoggerInstanceTest, OnlyOneLoggerMayExist) {
  // The first call creates the single instance, so constructing another one must throw; rfind at
  // position 0 checks that the message begins with the expected text.
  FFLogger();
  try {
    TFFLogger second;
    FAIL() << "a second logger was created";
  } catch (const EAssertionFailed& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Allow creating only one instance of TFFLogger.", 0), 0u);
  }
}

}  // namespace
