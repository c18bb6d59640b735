// Tasks run on workers: priority, pause, stop, cancel before the start, failures mid-way, progress reports.
#include "FFmpeg/ConvertCheck.h"
#include "FFmpeg/CustomFFmpeg.h"
#include "Platform/MainThread.h"
#include "Platform/WorkerThread.h"
#include "support/TempDir.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Only checks presence, not access rights: it confirms that a failed or cancelled task left no
// output, and it watches for a thread's /proc entry to vanish.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Returns -1 when stat fails, so a missing output reads the same on both sides of the one-second
// hold and still compares equal.
int64_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Fixture that gathers every progress report with its arrival time and counts task ends. The
// callbacks may run on a worker, so state they touch is atomic or guarded by reportsMutex.
class TaskThreadTest : public ConversionTest {
protected:
  TempDir dir;
  std::mutex reportsMutex;  // guards reports and reportTimes
  // Filled in step with reportTimes, so entry i of one belongs to entry i of the other; the
  // interval test pairs them by index.
  std::vector<TProgressInfo> reports;
  std::vector<std::chrono::steady_clock::time_point> reportTimes;
  // Atomic because OnTerminate may run on a worker while the test thread polls it in WaitForEnd.
  std::atomic<int> ends{0};
  std::atomic<uint32_t> endThread{0};
  // Called from the progress callback, on whatever thread the task runs.
  std::function<void(TCustomFFmpeg&, const TProgressInfo&)> onReport;

  // Must run before StartConvert or CancelConvert, since it installs the callbacks the tests
  // count. A failed open ends only this helper, not the calling test.
  void Prepare(TCustomFFmpeg& engine, const std::string& input, const std::string& output) {
    // Captures the engine by reference, so the engine must outlive its task. onReport is read on
    // every call, so a test may set it after Prepare.
    engine.OnProgress = [this, &engine](const TProgressInfo& info) {
      {
        std::lock_guard<std::mutex> lock(reportsMutex);
        reports.push_back(info);
        reportTimes.push_back(std::chrono::steady_clock::now());
      }
      // Called after the lock is released, so a handler that blocks, pauses or stops the task
      // leaves ReportCount free to read from the test thread.
      if (onReport) onReport(engine, info);
    };
    engine.OnTerminate = [this](TCustomFFmpeg&) {
      endThread = CurrentThreadId();
      ++ends;
    };
    ASSERT_TRUE(engine.OpenInput(input)) << engine.LastError();
    // OpenOutput returns the number of outputs opened so far; anything below one is a failure.
    ASSERT_GE(engine.OpenOutput(output, false), 1) << engine.LastError();
  }

  // Starts the task on a worker and waits for its end.
  void RunThreaded(TCustomFFmpeg& engine) {
    // The threaded start returns the worker unstarted, so Start must follow; null means the task
    // could not be started.
    TWorkerThread* worker = engine.StartConvert(true, tpNormal);
    ASSERT_NE(worker, nullptr);
    worker->Start();
    WaitForEnd();
  }

  void WaitForEnd() {
    WaitServing([this] { return ends.load() > 0; });
  }

  size_t ReportCount() {
    // Locked because the worker may be appending while the test thread reads.
    std::lock_guard<std::mutex> lock(reportsMutex);
    return reports.size();
  }
};

TEST_F(TaskThreadTest, AThreadedTaskRunsOnAWorkerAtTheAskedPriority) {
  const std::string output = dir.File("out.avi");
  TCustomFFmpeg engine;
  Prepare(engine, MediaPath("clip.mp4"), output);
  std::atomic<uint32_t> reportThread{0};
  // -100 is outside the niceness range, so a run that never reports fails the check instead of
  // passing by chance.
  std::atomic<int> niceness{-100};
  onReport = [&](TCustomFFmpeg&, const TProgressInfo&) {
    reportThread = CurrentThreadId();
    // getpriority may legitimately return -1, so errno is cleared first. On Linux, PRIO_PROCESS
    // with a thread id reads that one thread's niceness.
    errno = 0;
    niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()));
  };
  TWorkerThread* worker = engine.StartConvert(true, tpLower);
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->Priority(), tpLower);
  EXPECT_TRUE(engine.Running());
  worker->Start();
  WaitForEnd();
  engine.StopConvert(true);  // only waits for the worker to let go
  EXPECT_FALSE(engine.Failed()) << engine.ErrorMessage();
  EXPECT_TRUE(engine.Finished());
  EXPECT_FALSE(engine.Running());
  EXPECT_EQ(ends.load(), 1);
  EXPECT_NE(reportThread.load(), CurrentThreadId());
  EXPECT_EQ(endThread.load(), reportThread.load());
  // tpLower is expected to leave the worker at niceness 5.
  EXPECT_EQ(niceness.load(), 5);
  EXPECT_EQ(DecodeFile(output)["video"].Frames, 75);
  EXPECT_EQ(engine.StartConvert(true, tpNormal), nullptr);  // a task runs once
}

TEST_F(TaskThreadTest, ACancelledTaskThatNeverStartedStillReportsItsEnd) {
  const std::string output = dir.File("never.avi");
  TCustomFFmpeg engine;
  Prepare(engine, MediaPath("clip.mp4"), output);
  // With no start, the end is still reported once, and from a thread other than the test's. The
  // second cancel and the refused start below must not report it again.
  engine.CancelConvert(true);
  EXPECT_EQ(ends.load(), 1);
  EXPECT_NE(endThread.load(), CurrentThreadId());
  EXPECT_TRUE(engine.Terminated());
  EXPECT_FALSE(engine.Finished());
  EXPECT_FALSE(engine.Failed());
  engine.CancelConvert(true);
  EXPECT_EQ(engine.StartConvert(true, tpNormal), nullptr);
  EXPECT_EQ(ends.load(), 1);
  EXPECT_FALSE(Exists(output));
}

// A pause taken at the first report holds the worker at its gate: nothing is reported and nothing written
// while it holds. What follows decides how the task ends.
TEST_F(TaskThreadTest, APausedTaskHoldsUntilResumedOrStopped) {
  struct TCase {
    const char* Name;
    bool Resume;  // else stopped while paused
  };
  for (const TCase c : {TCase{"resumed", true}, TCase{"stopped", false}}) {
    SCOPED_TRACE(c.Name);
    // The fixture lives across the loop, so the counters and reports are reset for each case.
    ends = 0;
    reports.clear();
    const std::string output = dir.File(std::string(c.Name) + ".avi");
    TCustomFFmpeg engine;
    // An interval of zero lets the first report come as early as possible, and the pause is taken
    // there.
    engine.ProgressIntervalUs = 0;
    Prepare(engine, MediaPath("clip.mp4"), output);
    std::atomic<bool> paused{false};
    onReport = [&](TCustomFFmpeg& task, const TProgressInfo&) {
      // exchange makes the pause happen only once, so reports after a resume do not pause the task
      // again.
      if (!paused.exchange(true)) task.PauseConvert();
    };
    TWorkerThread* worker = engine.StartConvert(true, tpNormal);
    ASSERT_NE(worker, nullptr);
    worker->Start();
    // The limit only keeps a broken gate from hanging the suite.
    ASSERT_TRUE(WaitServing([&] { return engine.HeldByPause(); }, std::chrono::seconds(60)));
    const size_t heldReports = ReportCount();
    const int64_t heldSize = FileSize(output);
    // A second's wait that leaves the report count and the file size unchanged shows the worker is
    // still held.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(ReportCount(), heldReports);
    EXPECT_EQ(FileSize(output), heldSize);
    EXPECT_EQ(ends.load(), 0);
    if (c.Resume) {
      engine.ResumeConvert();
      WaitForEnd();
    } else {
      // A waiting stop returns only after the end handler has run, so ends is already 1 here.
      engine.StopConvert(true);
      EXPECT_EQ(ends.load(), 1);
    }
    // Once the task has ended, this only waits for the worker to let go, as in the first test.
    engine.StopConvert(true);
    EXPECT_FALSE(engine.Failed()) << engine.ErrorMessage();
    EXPECT_EQ(engine.Finished(), c.Resume);
    const int frames = DecodeFile(output)["video"].Frames;
    if (c.Resume) {
      EXPECT_EQ(frames, 75);
    } else {
      EXPECT_LT(frames, 75);
    }
  }
}

// A stop asked from the progress handler at frame 10, on the task's own thread, waiting or not: the output
// is a whole file, only shorter.
TEST_F(TaskThreadTest, AStoppedTaskLeavesAValidShorterOutput) {
  struct TCase {
    const char* Name;
    bool Threaded;
    bool Wait;
    bool FromHook;  // else from the progress report
  };
  // An unthreaded case runs StartConvert(false) on the test thread, so the stop comes from the
  // task's own thread; "no wait" asks for the stop without waiting for it.
  for (const TCase c : {TCase{"here", false, true, false}, TCase{"worker", true, true, false},
                        TCase{"no wait", true, false, false}, TCase{"hook here", false, true, true},
                        TCase{"hook on worker", true, true, true}}) {
    SCOPED_TRACE(c.Name);
    ends = 0;
    reports.clear();
    const std::string output = dir.File(std::string(c.Name) + ".mkv");
    TCustomFFmpeg engine;
    engine.ProgressIntervalUs = 0;
    Prepare(engine, MediaPath("clip.mp4"), output);
    onReport = [&](TCustomFFmpeg& task, const TProgressInfo& info) {
      // Every report from frame 10 on asks again, so repeated stop requests must be harmless.
      if (!c.FromHook && info.FrameNumber >= 10) task.StopConvert(c.Wait);
    };
    if (c.FromHook)
      engine.SetHookCallback([&](void*, TBitmap&, int frameNumber, int64_t, bool& update, bool&) {
        update = false;
        if (frameNumber == 10) engine.StopConvert(c.Wait);
      });
    if (c.Threaded) {
      RunThreaded(engine);
    } else {
      engine.StartConvert(false);
    }
    // In the threaded cases this waits for the worker; in the others the task has already ended.
    engine.StopConvert(true);
    EXPECT_EQ(ends.load(), 1);
    EXPECT_FALSE(engine.Failed()) << engine.ErrorMessage();
    EXPECT_FALSE(engine.Finished());
    ASSERT_FALSE(reports.empty());
    // The closing report carries FileIndex -1, as the other tests also expect.
    EXPECT_EQ(reports.back().FileIndex, -1);

    ExpectStoppedOutput(output);
    // Ten pictures at 25 per second make 0.4 s, so more than 0.3 s shows the frames before the
    // stop were kept.
    EXPECT_GT(std::atof(ProbeEntry(output, "", "duration").c_str()), 0.3);
  }
}

TEST_F(TaskThreadTest, ATaskThatFailsMidwayLeavesNoOutput) {
  const std::string output = dir.File("failed.avi");
  TCustomFFmpeg engine;
  engine.ProgressIntervalUs = 0;
  Prepare(engine, MediaPath("clip.mp4"), output);
  // The exception is thrown on the worker inside the progress callback. Its text becomes
  // ErrorMessage, it is logged at llQuiet, and the output is removed.
  onReport = [](TCustomFFmpeg&, const TProgressInfo& info) {
    if (info.FrameNumber >= 5) throw std::runtime_error("the handler gave up");
  };
  RunThreaded(engine);
  engine.StopConvert(true);
  EXPECT_TRUE(engine.Failed());
  EXPECT_EQ(engine.ErrorMessage(), "the handler gave up");
  EXPECT_FALSE(engine.Finished());
  EXPECT_EQ(ends.load(), 1);
  EXPECT_NE(Logged(llQuiet, "the handler gave up"), nullptr);
  EXPECT_FALSE(Exists(output));
}

// An engine its own end-of-task handler frees, on the worker or on the thread that ends a task never started:
// whatever that thread still does after the handler must not touch the engine (ASan checks).
TEST_F(TaskThreadTest, AnEngineFreedByItsOwnEndOfTaskHandlerIsNotTouchedAfterwards) {
  const struct {
    const char* Name;
    std::function<void(TCustomFFmpeg&)> Start;
  } cases[] = {
      {"threaded run",
       [](TCustomFFmpeg& engine) {
         TWorkerThread* worker = engine.StartConvert(true, tpNormal);
         ASSERT_NE(worker, nullptr);
         worker->Start();
       }},
      {"cancel before the start, waiting", [](TCustomFFmpeg& engine) { engine.CancelConvert(true); }},
      {"cancel before the start", [](TCustomFFmpeg& engine) { engine.CancelConvert(false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string output = dir.File(std::string(c.Name) + ".avi");
    // Allocated with new because the end handler deletes it; the test itself never frees it.
    auto* engine = new TCustomFFmpeg;
    ASSERT_TRUE(engine->OpenInput(MediaPath("clip.mp4"))) << engine->LastError();
    ASSERT_GE(engine->OpenOutput(output, false), 1) << engine->LastError();
    std::atomic<uint32_t> freedOn{0};
    std::atomic<bool> finished{false};
    engine->OnTerminate = [engine, &freedOn, &finished](TCustomFFmpeg& ended) {
      // The handler itself goes with the engine: what it still needs is taken first.
      std::atomic<uint32_t>* thread = &freedOn;
      // Finished is read before the delete, since the engine is gone after it.
      finished = ended.Finished();
      delete engine;
      // Goes through the local pointer: the captured references are destroyed along with the
      // engine and its handler.
      thread->store(CurrentThreadId());
    };
    c.Start(*engine);
    ASSERT_TRUE(WaitServing([&] { return freedOn.load() != 0; }, std::chrono::seconds(60))) << "no end";
    EXPECT_NE(freedOn.load(), CurrentThreadId());
    // Once the thread that freed it has gone, everything it did afterwards has happened.
    const std::string task = "/proc/self/task/" + std::to_string(freedOn.load());
    EXPECT_TRUE(WaitServing([&] { return !Exists(task); }, std::chrono::seconds(60))) << "the thread never ended";
    if (std::string(c.Name) == "threaded run") {
      EXPECT_TRUE(finished.load());
      EXPECT_EQ(DecodeFile(output)["video"].Frames, 75);
    } else {
      EXPECT_FALSE(finished.load());
      EXPECT_FALSE(Exists(output));
    }
  }
}

// With no output opened, the threaded start returns null but still marks the task failed and runs
// OnTerminate exactly once.
TEST_F(TaskThreadTest, ATaskWithoutOutputFailsAndReportsItsEndFromAThreadedStart) {
  TCustomFFmpeg engine;
  engine.OnTerminate = [this](TCustomFFmpeg&) { ++ends; };
  ASSERT_TRUE(engine.OpenInput(MediaPath("clip.mp4")));
  EXPECT_EQ(engine.StartConvert(true, tpNormal), nullptr);
  EXPECT_TRUE(engine.Failed());
  EXPECT_EQ(engine.ErrorMessage(), "At least one output file must be specified");
  EXPECT_EQ(ends.load(), 1);
}

// Reports come no closer together than the interval; an audio-only task has no picture numbers.
TEST_F(TaskThreadTest, ProgressReportsKeepTheirIntervalAndAudioOnlyTasksHaveNoPictureNumbers) {
  struct TCase {
    const char* Name;
    const char* Input;
    const char* Output;
    bool Video;
  };
  for (const TCase c : {TCase{"video", "clip.mp4", "paced.avi", true}, TCase{"audio", "audio.wav", "paced.mp3", false}}) {
    SCOPED_TRACE(c.Name);
    reports.clear();
    reportTimes.clear();
    ends = 0;
    TCustomFFmpeg engine;
    // 100000 µs is the 100 ms that the gaps between reports are checked against below.
    engine.ProgressIntervalUs = 100000;
    Prepare(engine, MediaPath(c.Input), dir.File(c.Output));
    RunThreaded(engine);
    engine.StopConvert(true);
    EXPECT_FALSE(engine.Failed()) << engine.ErrorMessage();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().FileIndex, -1);
    // The final report is left out of the loop; only the reports before it are checked for
    // FileIndex 0 and for gaps against their predecessor.
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
      EXPECT_EQ(reports[i].FileIndex, 0);
      if (i > 0) {
        EXPECT_GE(reportTimes[i] - reportTimes[i - 1], std::chrono::milliseconds(100));
      }
    }
    for (const TProgressInfo& info : reports) {
      EXPECT_GT(info.TotalSize, 0);
      if (c.Video) {
        EXPECT_GE(info.FrameNumber, 1);
        EXPECT_GE(info.FPS, 0);
      } else {
        // -1 marks a value the task has none of, such as picture numbers, rate and quality for
        // sound alone.
        EXPECT_EQ(info.FrameNumber, -1);
        EXPECT_EQ(info.FPS, -1);
        EXPECT_EQ(info.Quality, -1.0f);
      }
    }
  }
}

}  // namespace
