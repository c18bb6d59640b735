// The transcoding component: batches run one after another or on the caller's thread, stop before and
// during a batch, the refusals while working, the option records and the events' payloads.
#include "FFTranscoder/FFTranscoder.h"
#include "FFmpeg/ConvertCheck.h"
#include "Platform/MainThread.h"
#include "Platform/WorkerThread.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each test gets a fresh folder and component; OnTerminate records every end together with the
// thread it arrived on, and the entry with TaskIndex -1 is the batch's closing notice that sets
// finalSeen. A test that assigns its own OnTerminate replaces this recorder, so ends and finalSeen
// stay empty there and the test must wait on something else.
class FFTranscoderTest : public ConversionTest {
protected:
  TempDir dir;
  TFFTranscoder transcoder;
  std::mutex eventsMutex;  // guards the records below
  std::vector<TTerminateInfo> ends;
  // Parallel to ends: endThreads[i] is the id of the thread on which ends[i] was delivered.
  std::vector<uint32_t> endThreads;
  // Atomic because the recorder may run on a worker (when TriggerEventInMainThread is false) while
  // WaitForBatch reads the flag on the test thread.
  std::atomic<bool> finalSeen{false};

  void SetUp() override {
    ConversionTest::SetUp();
    transcoder.OnTerminate = [this](TCustomFFTranscoder*, const TTerminateInfo& info) {
      std::lock_guard<std::mutex> lock(eventsMutex);
      ends.push_back(info);
      endThreads.push_back(CurrentThreadId());
      if (info.TaskIndex == -1) finalSeen = true;
    };
  }

  // Stop(true) comes before the wait so that a batch left running by a failed check is told to
  // end; the wait is capped at 30 s and ends when the component no longer works or reports every
  // task done.
  void TearDown() override {
    // Whatever a failed check left running ends before the fixture goes.
    transcoder.Stop(true);
    WaitServing([this] { return !transcoder.Working() || transcoder.AllDone(); }, std::chrono::seconds(30));
    ConversionTest::TearDown();
  }

  // Adds the input from the test media and one output under dir. The checks are EXPECTs, so a
  // refused add does not end the test: the returned -1 is then passed to SetOutputFile and
  // returned to the caller.
  int AddClip(const std::string& output, const TOutputOptions* options = nullptr,
              const std::string& input = "clip.mp4") {
    const int index = transcoder.AddTask(MediaPath(input));
    EXPECT_GE(index, 0) << transcoder.LastErrorMessage();
    EXPECT_TRUE(transcoder.SetOutputFile(index, dir.File(output), options)) << transcoder.LastErrorMessage();
    return index;
  }

  // A stop partway leaves a complete file that decodes to its end, shorter than the clip.
  void ExpectStoppedOutputIsValid(const std::string& path) {
    // 75 is the whole clip's picture count, as the full conversions below decode; a stopped output
    // must hold at least one picture but fewer than that, with no decoding errors.
    auto streams = DecodeFile(path);
    EXPECT_GT(streams["video"].Frames, 0);
    EXPECT_LT(streams["video"].Frames, 75);
    EXPECT_EQ(streams["video"].Errors, 0);
  }

  // Both conditions are needed: the -1 notice can arrive while AllDone is not yet true, and
  // AllDone alone says nothing about the notice. Serving lets main-thread hand-offs run while
  // waiting.
  void WaitForBatch() {
    ASSERT_TRUE(WaitServing([this] { return finalSeen.load() && transcoder.AllDone(); }, std::chrono::seconds(120)))
        << "the batch never ended";
  }
};

// With concurrency 1, each task's reports come from one worker thread that is neither the test
// thread nor the previous task's worker, and the previous task's last report precedes this task's
// first.
TEST_F(FFTranscoderTest, ConcurrencyOneRunsTasksOneAfterAnotherEachOnItsOwnWorker) {
  struct TSpan {
    Clock::time_point First = Clock::time_point::max(), Last = Clock::time_point::min();
    std::vector<uint32_t> Threads;
  };
  std::map<int, TSpan> spans;
  // Because handlers run on workers here, eventsMutex guards spans, and the recorded thread ids
  // name the workers rather than the main thread.
  transcoder.TriggerEventInMainThread = false;  // the handler runs on the worker that reports
  transcoder.SetProgressInterval(100);
  transcoder.OnProgress = [&](TCustomFFTranscoder*, PProgressInfo info) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    TSpan& span = spans[info->TaskIndex];
    span.First = std::min(span.First, Clock::now());
    span.Last = std::max(span.Last, Clock::now());
    span.Threads.push_back(CurrentThreadId());
  };
  // Three tasks on the same clip, writing out0.avi, out1.avi and out2.avi.
  for (int i = 0; i < 3; ++i) AddClip("out" + std::to_string(i) + ".avi");
  // Returns at once with the batch running, so Working is already true before any task ends.
  transcoder.StartTask(1);
  EXPECT_TRUE(transcoder.Working());
  WaitForBatch();

  ASSERT_EQ(spans.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const TSpan& span = spans[i];
    for (uint32_t thread : span.Threads) EXPECT_EQ(thread, span.Threads.front()) << "task " << i;
    EXPECT_NE(span.Threads.front(), CurrentThreadId());
    if (i > 0) {
      EXPECT_NE(span.Threads.front(), spans[i - 1].Threads.front()) << "a worker of its own";
      EXPECT_LT(spans[i - 1].Last, span.First) << "task " << i << " began before task " << i - 1 << " ended";
    }
  }
  std::lock_guard<std::mutex> lock(eventsMutex);
  // Four ends: one per task in order 0, 1, 2, then the closing -1.
  ASSERT_EQ(ends.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ends[i].TaskIndex, i);
    EXPECT_TRUE(ends[i].Finished);
    EXPECT_FALSE(ends[i].Failed) << ends[i].ErrorMessage;
  }
  EXPECT_EQ(ends[3].TaskIndex, -1);
  EXPECT_TRUE(ends[3].Finished);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(DecodeFile(dir.File("out" + std::to_string(i) + ".avi"))["video"].Frames, 75);
}

// Concurrency 0 converts every task synchronously inside StartTask, so ends can be read right
// after it without serving.
TEST_F(FFTranscoderTest, ConcurrencyZeroRunsEverythingOnTheCallersThreadBeforeReturning) {
  for (int i = 0; i < 3; ++i) AddClip("out" + std::to_string(i) + ".avi");
  transcoder.StartTask(0);
  {
    // Nothing was served after StartTask: every end arrived inside it, on this thread.
    std::lock_guard<std::mutex> lock(eventsMutex);
    ASSERT_EQ(ends.size(), 4u);
    for (size_t i = 0; i < ends.size(); ++i) {
      EXPECT_EQ(ends[i].TaskIndex, i < 3 ? static_cast<int>(i) : -1);
      EXPECT_TRUE(ends[i].Finished);
      EXPECT_EQ(endThreads[i], CurrentThreadId());
    }
  }
  EXPECT_TRUE(transcoder.AllDone());
  // AllDone and Working differ: the finished batch still counts as working until ClearTasks
  // empties the list.
  EXPECT_TRUE(transcoder.Working()) << "only ClearTasks ends a batch";
  transcoder.ClearTasks();
  EXPECT_FALSE(transcoder.Working());
  EXPECT_EQ(transcoder.TaskCount(), 0);
}

// Stopping a list never started still ends each task, with Finished false, then sends the closing
// notice, and writes none of the outputs.
TEST_F(FFTranscoderTest, StopBeforeTheStartStillEndsEveryTaskThenTheBatch) {
  for (int i = 0; i < 3; ++i) AddClip("out" + std::to_string(i) + ".avi");
  transcoder.Stop(true);
  std::lock_guard<std::mutex> lock(eventsMutex);
  ASSERT_EQ(ends.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ends[i].TaskIndex, i);
    EXPECT_FALSE(ends[i].Finished);
  }
  EXPECT_EQ(ends[3].TaskIndex, -1);
  for (int i = 0; i < 3; ++i) EXPECT_NE(access(dir.File("out" + std::to_string(i) + ".avi").c_str(), F_OK), 0);
}

// Fifty fresh components to vary the interleaving: Stop(true) comes from the main thread while a
// worker may be waiting for that thread to run a 20 ms progress handler. The test passes when the
// closing notice still arrives within 60 s, and offMain checks that every report ran on the main
// thread.
TEST_F(FFTranscoderTest, AStopFromTheMainThreadNeverDeadlocksAgainstASlowMainThreadProgressHandler) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    TFFTranscoder batch;
    std::atomic<int> progress{0};
    std::atomic<bool> offMain{false}, ended{false};
    batch.SetProgressInterval(100);
    batch.OnProgress = [&](TCustomFFTranscoder*, PProgressInfo) {
      if (!IsMainThread()) offMain = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++progress;
    };
    batch.OnTerminate = [&](TCustomFFTranscoder*, const TTerminateInfo& info) {
      if (info.TaskIndex == -1) ended = true;
    };
    const int task = batch.AddTask(MediaPath("clip.mp4"));
    ASSERT_GE(task, 0) << batch.LastErrorMessage();
    ASSERT_TRUE(batch.SetOutputFile(task, dir.File("stop.avi")));
    batch.StartTask(1);
    ASSERT_TRUE(WaitServing([&] { return progress > 0; }, std::chrono::seconds(60)));
    batch.Stop(true);
    ASSERT_TRUE(WaitServing([&] { return ended.load(); }, std::chrono::seconds(60))) << "no final notification";
    EXPECT_FALSE(offMain);
  }
}

// Task a is slowed by its hook, 5 ms per picture with Update false so the pictures stay as
// decoded; the first progress report stops the whole batch from inside its handler.
TEST_F(FFTranscoderTest, AStopFromInsideAProgressHandlerAsksAndReturns) {
  TOutputOptions slowed;
  slowed.CustomHook = true;
  AddClip("a.avi", &slowed);
  AddClip("b.avi");
  // At least 375 ms for the clip's 75 pictures, so the first report at 100 ms comes partway.
  transcoder.OnCustomHook = [](TCustomFFTranscoder*, PHookInfo info) {
    info->Update = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  transcoder.SetProgressInterval(100);
  // A plain bool suffices: with the default delivery the handler runs on this thread while
  // WaitForBatch serves.
  bool stopped = false;
  transcoder.OnProgress = [&](TCustomFFTranscoder* sender, PProgressInfo) {
    if (stopped) return;
    stopped = true;
    sender->Stop(true);  // the worker waits for this very handler: the stop cannot wait for it
  };
  transcoder.StartTask(1);
  WaitForBatch();
  std::lock_guard<std::mutex> lock(eventsMutex);
  // Three ends: a stopped partway, b ended without starting, and the closing notice; b.avi is
  // never created.
  ASSERT_EQ(ends.size(), 3u);
  std::map<int, TTerminateInfo> byTask;
  for (const auto& end : ends) byTask[end.TaskIndex] = end;
  EXPECT_FALSE(byTask[0].Finished);
  EXPECT_FALSE(byTask[0].Failed) << byTask[0].ErrorMessage;
  EXPECT_FALSE(byTask[1].Finished) << "the task not started yet is ended too";
  EXPECT_EQ(ends.back().TaskIndex, -1);
  EXPECT_EQ(access(dir.File("b.avi").c_str(), F_OK), -1);
  ExpectStoppedOutputIsValid(dir.File("a.avi"));
}

// An exception from a handler fails its task with the exception's text as the message and removes
// the partial output; the batch still sends its closing notice, hence two ends.
TEST_F(FFTranscoderTest, AThrowingProgressHandlerFailsItsTaskWithItsMessage) {
  AddClip("a.avi");
  transcoder.OnProgress = [](TCustomFFTranscoder*, PProgressInfo) { throw std::runtime_error("the gauge broke"); };
  transcoder.StartTask(1);
  WaitForBatch();
  std::lock_guard<std::mutex> lock(eventsMutex);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_TRUE(ends[0].Failed);
  EXPECT_EQ(ends[0].ErrorMessage, "the gauge broke");
  EXPECT_EQ(access(dir.File("a.avi").c_str(), F_OK), -1) << "a failed task leaves no output";
}

TEST_F(FFTranscoderTest, OperationsAreRefusedWhileABatchWorks) {
  AddClip("out.avi");
  std::atomic<bool> release{false};
  transcoder.SetProgressInterval(100);
  transcoder.OnProgress = [&](TCustomFFTranscoder*, PProgressInfo) {
    // Holds the batch in its first report so that it is certainly still working below.
    WaitServing([&] { return release.load(); });
  };
  transcoder.StartTask(1);
  // Each call must throw EComponentBusy with exactly its message; a call that returns normally is
  // reported as a failure.
  const std::pair<const char*, std::function<void()>> refused[] = {
      {"Cannot RemoveTask while working.", [&] { transcoder.RemoveTask(0); }},
      {"Cannot AddTask while working.", [&] { transcoder.AddTask(MediaPath("clip.mp4")); }},
      {"Cannot SetOutputFile while working.", [&] { transcoder.SetOutputFile(0, dir.File("b.avi")); }},
      {"Cannot StartTask while working.", [&] { transcoder.StartTask(1); }},
      {"Cannot ClearTasks while working.", [&] { transcoder.ClearTasks(); }},
  };
  for (const auto& [message, call] : refused) {
    try {
      call();
      ADD_FAILURE() << "no exception for: " << message;
    } catch (const EComponentBusy& error) {
      EXPECT_STREQ(error.what(), message);
    }
  }
  // Still one task: the refused AddTask added nothing and the refused RemoveTask and ClearTasks
  // removed nothing.
  EXPECT_EQ(transcoder.TaskCount(), 1);
  release = true;
  WaitForBatch();
  // Once the batch has ended, ClearTasks is allowed again.
  transcoder.ClearTasks();
  EXPECT_EQ(transcoder.TaskCount(), 0);
}

// One task holds at most 20 outputs: the 21st is refused with the message below and the first 20
// are kept.
TEST_F(FFTranscoderTest, TheTwentyFirstOutputIsRefusedAndTheFirstTwentyStay) {
  const int task = transcoder.AddTask(MediaPath("clip.mp4"));
  ASSERT_GE(task, 0);
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(transcoder.SetOutputFile(task, dir.File("o" + std::to_string(i) + ".avi")))
        << i << ": " << transcoder.LastErrorMessage();
  EXPECT_FALSE(transcoder.SetOutputFile(task, dir.File("o20.avi")));
  EXPECT_EQ(transcoder.LastErrorMessage(), "max output files 20 reached");
  EXPECT_EQ(transcoder.Task(task)->Outputs().size(), 20u);
}

TEST_F(FFTranscoderTest, ProgressIntervalHasAFloorOfOneHundredMilliseconds) {
  // Pairs of (value set, value read): 50 and -5 are raised to the 100 ms floor, while 100, 101 and
  // 500 are kept as given.
  const std::pair<int, int> cases[] = {{50, 100}, {100, 100}, {-5, 100}, {101, 101}, {500, 500}};
  for (const auto& [set, read] : cases) {
    transcoder.SetProgressInterval(set);
    EXPECT_EQ(transcoder.ProgressInterval(), read) << set;
  }
}

TEST(OptionLines, LineBreaksOfEveryKindAndTheCrlfMarkerSeparateLines) {
  // The cases show the rules: "<CRLF>", CR LF, a lone CR and a lone LF all end a line, empty lines
  // are dropped, leading spaces are trimmed, names are lower-cased, a value is split off at the
  // first '=' only ("metadata=title=a=b"), and empty text gives no lines.
  const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> cases[] = {
      {"ac=1<CRLF>ar=22050", {{"ac", "1"}, {"ar", "22050"}}},
      {"ac=1\r\nar=22050", {{"ac", "1"}, {"ar", "22050"}}},
      {"  AC=1\rmetadata=title=a=b\n\n", {{"ac", "1"}, {"metadata", "title=a=b"}}},
      {"", {}},
  };
  for (const auto& [text, expected] : cases) {
    const auto lines = ReadOptionLines(text);
    ASSERT_EQ(lines.size(), expected.size()) << text;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].Name, expected[i].first) << text;
      EXPECT_EQ(lines[i].Value, expected[i].second) << text;
    }
  }
}

TEST(OptionLines, ALocalDateTimeBecomesSecondsSinceTheEpoch) {
  // 2024-07-01 12:30:00 local time: 45474 days after the date-time epoch, plus half a day and 30 minutes.
  struct tm local {};
  // struct tm counts years from 1900 and months from 0, so 124 and 6 are 2024 and July.
  local.tm_year = 124;
  local.tm_mon = 6;
  local.tm_mday = 1;
  local.tm_hour = 12;
  local.tm_min = 30;
  // -1 lets mktime decide whether daylight saving applies on that date, as a local time must.
  local.tm_isdst = -1;
  const double dateTime = 45474.0 + (12 * 60 + 30) / 1440.0;
  EXPECT_EQ(DateTimeToUnixSeconds(dateTime), static_cast<int64_t>(mktime(&local)));
  // A date-time of zero is taken as the current time, so it lands within 2 s of time(nullptr).
  EXPECT_NEAR(static_cast<double>(DateTimeToUnixSeconds(0)), static_cast<double>(time(nullptr)), 2);
}

TEST_F(FFTranscoderTest, InputRecordsAndBadInputs) {
  TInputOptions options;
  options.ExtOptions = "ss=1";
  const int task = transcoder.AddTask(MediaPath("clip.mp4"), &options);
  ASSERT_GE(task, 0) << transcoder.LastErrorMessage();
  ASSERT_TRUE(transcoder.Task(task)->InputOptions[0].has_value());
  EXPECT_EQ(transcoder.Task(task)->InputOptions[0]->FileName, MediaPath("clip.mp4")) << "an empty name takes the argument";
  TAVProbe* probe = transcoder.GetTaskProbe(task, 0);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->VideoStreamCount(), 1);
  EXPECT_EQ(probe->AudioStreamCount(), 1);
  // Task 0 has one input, so a probe for input 1 does not exist.
  EXPECT_EQ(transcoder.GetTaskProbe(task, 1), nullptr);

  // A missing file, a file that is not media and an unparsable option ("ss=soon") each make
  // AddTask return -1 with a message, and none of them adds a task.
  EXPECT_EQ(transcoder.AddTask(dir.File("missing.mp4")), -1);
  EXPECT_NE(transcoder.LastErrorMessage().find("missing.mp4"), std::string::npos) << transcoder.LastErrorMessage();
  EXPECT_EQ(transcoder.AddTask(MediaPath("notmedia.mp4")), -1);
  EXPECT_FALSE(transcoder.LastErrorMessage().empty());
  TInputOptions bad;
  bad.ExtOptions = "ss=soon";
  EXPECT_EQ(transcoder.AddTask(MediaPath("clip.mp4"), &bad), -1);
  EXPECT_FALSE(transcoder.LastErrorMessage().empty());
  EXPECT_EQ(transcoder.TaskCount(), 1) << "a refused task is not kept";
  transcoder.ClearTasks();
  // ClearTasks also clears the last error message.
  EXPECT_TRUE(transcoder.LastErrorMessage().empty());
}

TEST_F(FFTranscoderTest, OutputRecordsReachTheConvertedFile) {
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "mp2";
  options.FrameSize = "176x144";
  options.AudioSampleRate = 22050;
  options.AudioChannels = 1;
  // One second in microseconds: the 25-picture-a-second clip gives 25 output pictures, and the
  // task's TotalDuration reports the limit.
  options.RecordingTime = 1000000;
  options.Metadata.Title = "Harbour at dusk";
  options.ExtOptions = "vcodec=ffv1<CRLF>ab=64000";  // the record's codec wins over a line's
  const int task = AddClip("out.avi", &options);
  EXPECT_EQ(transcoder.Task(task)->TotalDuration(), 1000000);
  EXPECT_EQ(transcoder.Task(task)->OutputOptions[0]->FileName, dir.File("out.avi"));
  // Synchronous run, so ends is complete here and is read without the lock.
  transcoder.StartTask(0);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_TRUE(ends[0].Finished) << ends[0].ErrorMessage;

  auto streams = DecodeFile(dir.File("out.avi"));
  EXPECT_EQ(streams["video"].Codec, "mpeg4");
  EXPECT_EQ(streams["video"].Width, 176);
  EXPECT_EQ(streams["video"].Height, 144);
  EXPECT_EQ(streams["video"].Frames, 25);
  EXPECT_EQ(streams["audio"].Codec, "mp2");
  EXPECT_EQ(streams["audio"].SampleRate, 22050);
  EXPECT_EQ(streams["audio"].Channels, 1);
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(dir.File("out.avi")));
  EXPECT_EQ(probe.GetFileStreamInfo().Title, "Harbour at dusk");
}

TEST_F(FFTranscoderTest, ANewAudioStreamTakesTheNextCodecLine) {
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "mp2";
  // A codec line followed by "newaudio=" adds a second audio stream with that codec, while the
  // first keeps the record's mp2.
  options.ExtOptions = "acodec=ac3\nnewaudio=";
  AddClip("two.mkv", &options);
  transcoder.StartTask(0);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_TRUE(ends[0].Finished) << ends[0].ErrorMessage;
  EXPECT_EQ(ProbeEntry(dir.File("two.mkv"), "a:0", "codec_name"), "mp2");
  EXPECT_EQ(ProbeEntry(dir.File("two.mkv"), "a:1", "codec_name"), "ac3");
}

// The hook sees pictures at the source's 320 × 240, while previews come at the output's 160 × 120.
// Task 1's hook paints white and task 0's leaves its pictures as decoded; comparing the outputs'
// sizes proves the paint was encoded.
TEST_F(FFTranscoderTest, EventsCarryTheirTaskAndPictures) {
  TOutputOptions options;
  options.VideoCodec = "ffv1";
  options.DisableAudio = true;
  options.FrameSize = "160x120";
  options.CustomHook = true;
  AddClip("a.mkv", &options);
  AddClip("b.mkv", &options);
  transcoder.SetPreviewBitmap(true);
  std::map<int, int> hooks, previews;
  std::vector<int> progressTasks;
  bool hookSizeRight = true, previewSizeRight = true;
  transcoder.OnCustomHook = [&](TCustomFFTranscoder*, PHookInfo info) {
    ++hooks[info->TaskIndex];
    hookSizeRight &= info->Bitmap->Width() == 320 && info->Bitmap->Height() == 240;
    // Width × 3 bytes per scan line fills every pixel of a three-byte-per-pixel row with 255.
    if (info->TaskIndex == 1) {
      // Paints the picture white so the second output shows it; the first keeps its pictures.
      for (int y = 0; y < info->Bitmap->Height(); ++y)
        std::memset(info->Bitmap->ScanLine(y), 255, static_cast<size_t>(info->Bitmap->Width()) * 3);
    } else {
      info->Update = false;
    }
  };
  transcoder.OnPreviewBitmap = [&](TCustomFFTranscoder*, const TPreviewInfo& info) {
    ++previews[info.TaskIndex];
    previewSizeRight &= info.Bitmap->Width() == 160 && info.Bitmap->Height() == 120;
  };
  transcoder.OnProgress = [&](TCustomFFTranscoder*, PProgressInfo info) {
    progressTasks.push_back(info->TaskIndex);
    EXPECT_EQ(info->FrameNumber >= 0, true);
  };
  // Synchronous run, so the maps and flags filled by the handlers are read without a lock.
  transcoder.StartTask(0);
  EXPECT_EQ(hooks[0], 75);
  EXPECT_EQ(hooks[1], 75);
  EXPECT_TRUE(hookSizeRight);
  EXPECT_GE(previews[0], 1);
  EXPECT_GE(previews[1], 1);
  EXPECT_TRUE(previewSizeRight);
  ASSERT_FALSE(progressTasks.empty());
  EXPECT_EQ(progressTasks.front(), 0);
  EXPECT_EQ(progressTasks.back(), 1);
  auto a = DecodeFile(dir.File("a.mkv"));
  auto b = DecodeFile(dir.File("b.mkv"));
  EXPECT_EQ(a["video"].Frames, 75);
  EXPECT_EQ(b["video"].Frames, 75);
  EXPECT_EQ(a.count("audio"), 0u);
  // Lossless white pictures take a fraction of the room of the moving test pattern: the paint got through.
  EXPECT_LT(ReadFileBytes(dir.File("b.mkv")).size() * 4, ReadFileBytes(dir.File("a.mkv")).size());
}

// The closing handler posts ClearTasks to the main thread; when it runs there the batch must no
// longer count as working, so no busy exception is thrown and the list empties. This replaces the
// fixture's recorder, so the wait is on cleared instead of WaitForBatch.
TEST_F(FFTranscoderTest, AFinalHandlerThatClearsTheListThroughTheMainThreadFindsTheBatchDone) {
  AddClip("a.avi");
  AddClip("b.avi");
  std::atomic<bool> cleared{false};
  std::string failure;
  transcoder.OnTerminate = [&](TCustomFFTranscoder* sender, const TTerminateInfo& info) {
    if (info.TaskIndex != -1) return;
    PostToMainThread([&, sender] {
      try {
        sender->ClearTasks();
      } catch (const std::exception& error) {
        failure = error.what();
      }
      cleared = true;
    });
  };
  transcoder.StartTask(1);
  ASSERT_TRUE(WaitServing([&] { return cleared.load(); }, std::chrono::seconds(120)));
  EXPECT_EQ(failure, "");
  EXPECT_EQ(transcoder.TaskCount(), 0);
  EXPECT_FALSE(transcoder.Working());
}

// A task without an output fails with the message below and the next task still runs to its end.
TEST_F(FFTranscoderTest, ATaskWithoutOutputFailsAndTheBatchGoesOn) {
  ASSERT_GE(transcoder.AddTask(MediaPath("clip.mp4")), 0);
  AddClip("b.avi");
  transcoder.StartTask(1);
  WaitForBatch();
  std::lock_guard<std::mutex> lock(eventsMutex);
  ASSERT_EQ(ends.size(), 3u);
  std::map<int, TTerminateInfo> byTask;
  for (const auto& end : ends) byTask[end.TaskIndex] = end;
  EXPECT_TRUE(byTask[0].Failed);
  EXPECT_EQ(byTask[0].ErrorMessage, "At least one output file must be specified");
  EXPECT_TRUE(byTask[1].Finished);
  EXPECT_EQ(ends.back().TaskIndex, -1);
}

// Pause comes right after the start. A short clip may end before the pause takes hold, so the wait
// also accepts the closing notice; only a held task is checked for silence over 500 ms.
TEST_F(FFTranscoderTest, PauseHoldsEveryTaskAndResumeFinishesThem) {
  AddClip("a.avi");
  std::atomic<int> reports{0};
  transcoder.SetProgressInterval(100);
  transcoder.TriggerEventInMainThread = false;
  // Reports run on the worker, hence the atomic counter.
  transcoder.OnProgress = [&](TCustomFFTranscoder*, PProgressInfo) { ++reports; };
  transcoder.StartTask(1);
  transcoder.Pause();
  ASSERT_TRUE(WaitServing([&] { return transcoder.Task(0)->HeldByPause() || finalSeen.load(); },
                          std::chrono::seconds(30)));
  if (!finalSeen) {
    const int before = reports;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(reports.load(), before) << "a paused task reported";
  }
  transcoder.Resume();
  WaitForBatch();
  EXPECT_TRUE(ends.front().Finished);
  EXPECT_EQ(DecodeFile(dir.File("a.avi"))["video"].Frames, 75);
}

// An empty list ends at once: AllDone is true, and the closing notice either came already or
// arrives while serving.
TEST_F(FFTranscoderTest, StartingAnEmptyListEndsTheBatchAtOnce) {
  transcoder.StartTask(1);
  EXPECT_TRUE(transcoder.AllDone());
  EXPECT_TRUE(finalSeen || WaitServing([this] { return finalSeen.load(); }, std::chrono::seconds(10)));
  transcoder.ClearTasks();
  EXPECT_FALSE(transcoder.Working());
}

// No task of a batch may write a file another task reads or writes: refused when the output (or the input)
// is added, whatever the name says; an input is the file opened, a file not yet created is its path.
TEST_F(FFTranscoderTest, AFileAnotherTaskReadsOrWritesIsRefusedWhenAdded) {
  const std::string source = dir.File("source.mp4"), written = dir.File("written.avi");
  WriteFileBytes(source, ReadFileBytes(MediaPath("clip.mp4")));
  const std::string before = ReadFileBytes(source);
  // A symbolic link and a hard link to the source: both name the file task 0 reads under another
  // path.
  ASSERT_EQ(symlink(source.c_str(), dir.File("link.mp4").c_str()), 0);
  ASSERT_EQ(link(source.c_str(), dir.File("hard.mp4").c_str()), 0);
  // sub must exist so that "sub/../written.avi" resolves to the same file as written.avi.
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  const int first = transcoder.AddTask(source);
  ASSERT_GE(first, 0) << transcoder.LastErrorMessage();
  ASSERT_TRUE(transcoder.SetOutputFile(first, written)) << transcoder.LastErrorMessage();
  const int second = transcoder.AddTask(MediaPath("clip.avi"));
  ASSERT_GE(second, 0) << transcoder.LastErrorMessage();

  const struct {
    std::string Output;
    std::string Message;
  } outputs[] = {
      {source, source + ": the output file is input file #0 (" + source + ") of task #0; choose another output name"},
      {dir.File("link.mp4"), "input file #0 (" + source + ") of task #0"},
      {dir.File("hard.mp4"), "input file #0 (" + source + ") of task #0"},
      {dir.File("sub/../written.avi"), "the output file is also written by task #0 (" + written + ")"},
  };
  for (const auto& c : outputs) {
    SCOPED_TRACE(c.Output);
    EXPECT_FALSE(transcoder.SetOutputFile(second, c.Output));
    EXPECT_NE(transcoder.LastErrorMessage().find(c.Message), std::string::npos) << transcoder.LastErrorMessage();
  }
  EXPECT_EQ(transcoder.Task(second)->Outputs().size(), 0u);
  // What the task itself reads stays its own guard's.
  EXPECT_FALSE(transcoder.SetOutputFile(second, MediaPath("clip.avi")));
  EXPECT_NE(transcoder.LastErrorMessage().find("the output file is input file #0"), std::string::npos);

  // An existing file another task will write would be read after that task replaced it.
  WriteFileBytes(written, ReadFileBytes(MediaPath("clip.avi")));
  EXPECT_EQ(transcoder.AddTask(written), -1);
  EXPECT_EQ(transcoder.LastErrorMessage(),
            written + ": the input file is written by task #0 (" + written + "); choose another input");
  EXPECT_EQ(transcoder.TaskCount(), 2);
  EXPECT_EQ(ReadFileBytes(source), before);
}

// A name that has come to mean another task's file since the set-up is caught before its header: that task
// fails with the reason and the other file is left as it was.
TEST_F(FFTranscoderTest, AnOutputThatBecameAnotherTasksFileFailsBeforeItIsCreated) {
  const std::string source = dir.File("source.mp4"), first = dir.File("first.avi");
  WriteFileBytes(source, ReadFileBytes(MediaPath("clip.mp4")));
  const std::string before = ReadFileBytes(source);
  const int reader = transcoder.AddTask(source);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(transcoder.SetOutputFile(reader, first));
  AddClip("onto input.avi", nullptr, "clip.avi");
  AddClip("onto output.avi", nullptr, "clip.mkv");
  // The links are made after the outputs were set, so SetOutputFile saw plain new paths; the clash
  // only appears when the batch runs.
  ASSERT_EQ(symlink(source.c_str(), dir.File("onto input.avi").c_str()), 0);
  ASSERT_EQ(symlink(first.c_str(), dir.File("onto output.avi").c_str()), 0);  // first.avi is made by task 0
  transcoder.StartTask(1);
  WaitForBatch();
  std::lock_guard<std::mutex> lock(eventsMutex);
  std::map<int, TTerminateInfo> byTask;
  for (const auto& end : ends) byTask[end.TaskIndex] = end;
  // Task 0 still converts fully; tasks 1 and 2 fail before creating anything, so the source keeps
  // its bytes and first.avi has all 75 pictures.
  EXPECT_TRUE(byTask[0].Finished) << byTask[0].ErrorMessage;
  EXPECT_TRUE(byTask[1].Failed);
  EXPECT_EQ(byTask[1].ErrorMessage, dir.File("onto input.avi") + ": the output file is input file #0 (" + source +
                                        ") of task #0; choose another output name");
  EXPECT_TRUE(byTask[2].Failed);
  EXPECT_EQ(byTask[2].ErrorMessage, dir.File("onto output.avi") +
                                        ": the output file is also written by task #0 (" + first +
                                        "); choose another output name");
  EXPECT_EQ(ReadFileBytes(source), before);
  EXPECT_EQ(DecodeFile(first)["video"].Frames, 75);
}

// Destroying the component while a worker waits inside a main-thread progress hand-off: the worker holds the
// progress lock until this thread serves it, so the destructor must serve before it takes that lock.
TEST_F(FFTranscoderTest, DestroyingTheComponentWhileAMainThreadHandOffIsPendingEndsPromptly) {
  std::atomic<bool> destroyed{false};
  // Only a guard against a deadlock, which would otherwise hang the run.
  std::thread watchdog([&] {
    for (int i = 0; i < 1200 && !destroyed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!destroyed) {
      std::fprintf(stderr, "the component's destructor deadlocked against a pending hand-off\n");
      std::abort();
    }
  });
  std::atomic<int> enqueued{0}, served{0};
  // Counts each hand-off queued for the main thread, to compare with the reports served.
  SetSynchronizeWakeUpHook([&] { ++enqueued; });
  // Held by a unique_ptr so that the destruction happens at a chosen moment, while a hand-off is
  // pending.
  auto batch = std::make_unique<TFFTranscoder>();
  TOutputOptions slowed;
  slowed.CustomHook = true;
  batch->OnCustomHook = [](TCustomFFTranscoder*, PHookInfo info) {
    info->Update = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  batch->SetProgressInterval(100);
  batch->OnProgress = [&](TCustomFFTranscoder*, PProgressInfo) { ++served; };  // on this thread
  const int task = batch->AddTask(MediaPath("clip.mp4"));
  ASSERT_GE(task, 0);
  ASSERT_TRUE(batch->SetOutputFile(task, dir.File("destroyed.avi"), &slowed));
  batch->StartTask(1);
  ASSERT_TRUE(WaitServing([&] { return served > 0; }, std::chrono::seconds(60)));
  // Not serving now: a report queued after the last one served waits here, its worker inside the hand-off.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (enqueued <= served && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(enqueued.load(), served.load()) << "no report came";
  // The destructor must serve the pending report before taking the progress lock, or it waits on
  // the worker that waits on it.
  batch.reset();
  destroyed = true;
  watchdog.join();
  SetSynchronizeWakeUpHook(nullptr);
  // More than one report served shows the pending one ran during destruction, and the output left
  // behind is a complete stopped file.
  EXPECT_GT(served.load(), 1) << "the pending report was served";
  ExpectStoppedOutputIsValid(dir.File("destroyed.avi"));
}

}  // namespace
