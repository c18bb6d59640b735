#include "FFmpeg/AudioSync.h"
#include "FFmpeg/VideoSync.h"

#include "support/EngineTest.h"
#include "support/MediaFrames.h"

#include <cmath>
#include <vector>

namespace {

class SyncTest : public EngineTest {};

// The times of every picture of the 30000/1001 clip, in seconds from its first picture.
std::vector<double> NtscPictureTimes() {
  ClipDecoder clip("ntsc.mp4", AVMEDIA_TYPE_VIDEO);
  TFramePtr frame(lav::av_frame_alloc());
  std::vector<double> times;
  int64_t first = AV_NOPTS_VALUE;
  while (clip.Next(frame.get())) {
    const int64_t pts = frame->best_effort_timestamp;
    if (first == AV_NOPTS_VALUE) first = pts;
    times.push_back(static_cast<double>(pts - first) * av_q2d(clip.Stream()->time_base));
    lav::av_frame_unref(frame.get());
  }
  return times;
}

TEST_F(SyncTest, VideoSyncDropsAndDuplicatesToTheOutputRate) {
  const std::vector<double> times = NtscPictureTimes();
  ASSERT_GE(times.size(), 85u);
  const auto input = static_cast<int64_t>(times.size());
  // A constant-rate output covers the input up to its last picture, plus that picture.
  const auto Covered = [&](double rate) { return std::llround(times.back() * rate) + 1; };
  struct Case {
    int method;
    bool variableFormat;
    double rate;
    int64_t wantOut;  // ±1
    bool dropsCount, dupsCount;
  };
  const Case cases[] = {
      {vsConstant, false, 25, Covered(25), true, false},
      {vsConstant, false, 50, Covered(50), false, true},
      {vsAuto, false, 25, Covered(25), true, false},
      // A variable-rate output keeps every picture that is not early, and never duplicates.
      {vsAuto, true, 50, input, false, false},
      {vsVariable, false, 50, input, false, false},
      {vsVariable, false, 25, Covered(25), true, false},
      // Pictures that round onto the same output time are dropped, or the time stamps would not grow.
      {vsPassthrough, false, 25, Covered(25), true, false},
      {vsPassthrough, false, 50, input, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method) + (c.variableFormat ? " vfr format" : "") + " at " +
                 std::to_string(c.rate));
    TVideoSync sync(c.method, c.variableFormat);
    int64_t output = 0;
    int64_t lastPts = -1;
    for (const double t : times) {
      const TVideoSyncResult result = sync.Decide(t * c.rate);
      if (result.Copies > 0) {
        EXPECT_GT(result.FirstPts, lastPts);  // output times only ever grow
        lastPts = result.FirstPts + result.Copies - 1;
      }
      output += result.Copies;
    }
    EXPECT_NEAR(static_cast<double>(output), static_cast<double>(c.wantOut), 1.0);
    EXPECT_EQ(sync.Dropped(), c.dropsCount ? input - output : 0);
    EXPECT_EQ(sync.Duplicated(), c.dupsCount ? output - input : 0);
    if (c.method == vsConstant) {
      EXPECT_EQ(sync.Counter(), output);
    }
  }
}

TEST_F(SyncTest, VideoSyncLogsDropsAndDuplicatesOnlyWhenVerbose) {
  TVideoSync quiet(vsConstant, false, 2);
  TVideoSync chatty(vsConstant, false, 3);
  for (TVideoSync* sync : {&quiet, &chatty}) {
    sync->Decide(0);
    sync->Decide(-1.0);  // behind the output: dropped
    sync->Decide(4.0);   // three frames late: this picture fills them
  }
  EXPECT_EQ(chatty.Dropped(), 1);
  EXPECT_EQ(chatty.Duplicated(), 2);
  int drops = 0, dups = 0;
  for (const TLoggedLine& line : logged) {
    drops += line.Text == "*** drop!" && line.Level == llVerbose;
    dups += line.Text == "*** 2 dup!" && line.Level == llVerbose;
  }
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(dups, 1);
}

TEST_F(SyncTest, VideoSyncStopsAtTheFrameLimit) {
  TVideoSync sync(vsConstant, false);
  EXPECT_EQ(sync.Decide(0, 5).Copies, 1);
  const TVideoSyncResult late = sync.Decide(10, 2);  // ten copies wanted, two left
  EXPECT_EQ(late.Copies, 2);
  EXPECT_EQ(late.FirstPts, 1);
  EXPECT_EQ(sync.Decide(11, 0).Copies, 0);
  EXPECT_EQ(sync.Counter(), 3);
}

TEST_F(SyncTest, AudioSyncDecisions) {
  using D = TAudioSyncDecision;
  struct Case {
    const char* name;
    int method;
    int decoderRate;
    bool atStart;  // false: a first, exact frame has already been taken
    double time;   // seconds
    int64_t written, fifo, frameSamples;
    D::TAction action;
    int64_t samples;
    int compensation;
  };
  const Case cases[] = {
      {"in step", 1, 44100, true, 1.0, 44100, 0, 1024, D::Keep, 0, 0},
      {"within 50 samples", 1, 44100, false, 1.0, 44060, 0, 1024, D::Keep, 0, 0},
      {"late start is padded", 1, 44100, true, 0.01, 0, 0, 1024, D::InsertSilence, 441, 0},
      {"padding counts the FIFO", 1, 44100, true, 0.01, 0, 141, 1024, D::InsertSilence, 300, 0},
      {"early start is cut", 1, 44100, true, 1.0, 44100 + 500, 0, 1024, D::Discard, 500, 0},
      {"a cut is at most the frame", 1, 44100, true, 1.0, 44100 + 5000, 0, 1024, D::Discard, 1024, 0},
      {"small drift later is left", 1, 44100, false, 2.0, 88200 - 1000, 0, 1024, D::Keep, 0, 0},
      {"large drift later is padded", 1, 44100, false, 2.0, 88200 - 5000, 0, 1024, D::InsertSilence, 5000, 0},
      {"small drift is compensated", 10, 44100, false, 2.0, 88200 - 1000, 0, 1024, D::Compensate, 0, 10},
      {"compensation within the drift", 2000, 44100, false, 2.0, 88200 + 1000, 0, 1024, D::Compensate, 0, -1000},
      {"samples at the decoder's rate", 1, 48000, true, 0.01, 0, 0, 1024, D::InsertSilence, 480, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAudioSync sync(c.method, 0.1, c.decoderRate, 44100);
    if (!c.atStart) {
      sync.Decide(0.01, 0, 0, 1024);  // the start is corrected, which ends it
      ASSERT_FALSE(sync.IsStart());
    }
    const D d = sync.Decide(c.time, c.written, c.fifo, c.frameSamples);
    EXPECT_EQ(d.Action, c.action);
    EXPECT_EQ(d.Samples, c.samples);
    EXPECT_EQ(d.Compensation, c.compensation);
  }
}

TEST_F(SyncTest, AudioSyncStartEndsWithTheFirstCorrectionThatTookEffect) {
  TAudioSync sync(1, 0.1, 44100, 44100);
  // A whole frame cut away leaves the start open.
  EXPECT_EQ(sync.Decide(1.0, 44100 + 5000, 0, 1024).Samples, 1024);
  EXPECT_TRUE(sync.IsStart());
  EXPECT_EQ(sync.Decide(1.0, 44100 + 500, 0, 1024).Action, TAudioSyncDecision::Discard);
  EXPECT_FALSE(sync.IsStart());
  // Now a drift below the threshold stays.
  EXPECT_EQ(sync.Decide(1.0, 44100 + 500, 0, 1024).Action, TAudioSyncDecision::Keep);
}

TEST_F(SyncTest, AudioSyncMethodZeroFollowsTheInputTime) {
  TAudioSync sync(0, 0.1, 44100, 44100);
  EXPECT_EQ(sync.Decide(2.5, 12345, 100, 1024).Action, TAudioSyncDecision::Keep);
  EXPECT_EQ(sync.SampleCounter(), 110250 - 100);
}

// Frames of 441 samples (10 ms) in a row: a frame that strays from where the samples before it end by more
// than the time stamps' precision (1 ms) is placed at its own time, minus what waits in the FIFO; one within
// it follows on, and so do the frames after a placing.
TEST_F(SyncTest, AudioSyncMethodZeroPlacesOnlyFramesThatDoNotFollowOn) {
  using D = TAudioSyncDecision;
  struct Step {
    const char* name;
    double time;
    int64_t fifo;
    D::TAction action;
  };
  const Step steps[] = {
      {"the first frame gives the origin", 0.5, 0, D::Keep},
      {"rounded up by the time base", 0.5109, 300, D::Keep},
      {"rounded down by the time base", 0.5191, 141, D::Keep},
      {"a break of two seconds", 2.53, 200, D::Place},
      {"follows on from the break", 2.54, 100, D::Keep},
      {"overlaps the frame before", 2.5, 0, D::Place},
      {"follows on from the overlap", 2.51, 0, D::Keep},
      {"a break of 2 ms", 2.522, 0, D::Place},
  };
  TAudioSync sync(0, 0.1, 44100, 44100);
  sync.SetTimePrecision(0.001);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(sync.Decide(s.time, 0, s.fifo, 441).Action, s.action);
    EXPECT_EQ(sync.SampleCounter(), std::llrint(s.time * 44100) - s.fifo);
  }
  // Time stamps that run ahead of the samples by 1 % are followed once they are over a millisecond ahead.
  TAudioSync drifting(0, 0.1, 44100, 44100);
  drifting.SetTimePrecision(0.00105);  // clear of the rounding of ten steps of 0.1 ms
  std::vector<int> placed;
  for (int i = 0; i < 30; ++i)
    if (drifting.Decide(i * 0.0101, 0, 0, 441).Action == D::Place) placed.push_back(i);
  EXPECT_EQ(placed, (std::vector<int>{11, 22}));
}

TEST_F(SyncTest, AudioSyncLogsItsCorrectionsWhenVerbose) {
  TAudioSync sync(1, 0.1, 44100, 44100, 3);
  sync.Decide(0.01, 0, 0, 1024);
  sync.Decide(1.0, 44100 + 5000, 0, 1024);
  EXPECT_NE(Logged(llVerbose, "adding 441 audio samples of silence"), nullptr);
  EXPECT_NE(Logged(llVerbose, "discarding 5000 audio samples"), nullptr);
}

}  // namespace
