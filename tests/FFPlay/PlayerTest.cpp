#include "FFPlay/CustomPlayer.h"
#include "FFPlay/PlayerEventQueue.h"
#include "FFmpegLoader/FFmpegLoader.h"
#include "FFPlay/RecordingSurface.h"
#include "Platform/MainThread.h"
#include "support/EngineTest.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::string Media(const char* name) { return std::string(KELVO_TEST_MEDIA) + "/" + name; }

// A player whose events are kept in order, delivered on this (the main) thread.
class PlayerTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastError();
    player.OnPosition = [this](TCustomPlayer*, int64_t pts) { positions.push_back(pts); };
    player.OnState = [this](TCustomPlayer*, TPlayState state) { states.push_back(state); };
    player.OnFileOpen = [this](TCustomPlayer*, int64_t duration, int, int, int&, int&) { fileDuration = duration; };
  }
  void TearDown() override {
    player.Stop(true);
    EngineTest::TearDown();
  }

  bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = 20s) {
    return WaitServing(predicate, timeout);
  }
  bool WaitForState(TPlayState state, std::chrono::milliseconds timeout = 20s) {
    return WaitFor([&] { return Count(state) > 0; }, timeout);
  }
  int Count(TPlayState state) const {
    int count = 0;
    for (TPlayState s : states) count += s == state;
    return count;
  }
  void Settle(std::chrono::milliseconds time) { WaitServing([] { return false; }, time); }

  TFFPlayer player;
  TRecordingSurface surface{&player};
  std::vector<int64_t> positions;
  std::vector<TPlayState> states;
  int64_t fileDuration = 0;
};

TEST(PlayerEventQueueTest, ConsecutiveEntriesOfOneKindCoalesceIntoTheLatest) {
  TPlayerEventQueue queue;
  queue.Post({pekPosition, psPlay, 100});
  queue.Post({pekPosition, psPlay, 200});
  queue.Post({pekState, psPause, 0});
  queue.Post({pekState, psResume, 0});
  queue.Post({pekPosition, psPlay, 300});
  const auto first = queue.Take(), second = queue.Take(), third = queue.Take();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->Kind, pekPosition);
  EXPECT_EQ(first->Position, 200);
  EXPECT_EQ(second->Kind, pekState);
  EXPECT_EQ(second->State, psResume);
  EXPECT_EQ(third->Position, 300);
  EXPECT_FALSE(queue.Take());
  EXPECT_FALSE(queue.NotEmpty().IsSet());
}

TEST(PlayerEventQueueTest, AFullRingDropsItsOldestEntry) {
  TPlayerEventQueue queue;
  // Alternating kinds never coalesce: eleven entries overflow the ring of ten.
  for (int i = 0; i < 11; ++i)
    queue.Post({i % 2 ? pekState : pekPosition, psPlay, i});
  std::vector<int64_t> taken;
  while (auto event = queue.Take()) taken.push_back(event->Position);
  ASSERT_EQ(taken.size(), 10u);
  EXPECT_EQ(taken.front(), 1);
  EXPECT_EQ(taken.back(), 10);
}

TEST_F(PlayerTest, PlaysAClipToItsEndWithRisingPositions) {
  ASSERT_TRUE(player.Open(Media("clip.mp4"), &surface)) << player.LastErrorMessage();
  EXPECT_EQ(fileDuration, 3000000 + fileDuration % 100000);  // three seconds, give or take the codec's padding
  ASSERT_TRUE(WaitForState(psEnd));
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), psPlay);
  ASSERT_GT(positions.size(), 10u);
  // The video clock runs on from each picture shown, so a picture shown late sets it back by its lateness:
  // a little on a busy machine (more under the race detector), never by seconds.
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_GT(positions[i], positions[i - 1] - 200000) << i;
  EXPECT_GT(positions.back(), positions.front() + 2000000);
  EXPECT_GT(positions.back(), 2800000);
  // 25 pictures a second for three seconds, some of which may be dropped to keep up.
  const auto shown = surface.Pictures();
  ASSERT_GT(shown.size(), 50u) << "dropped " << player.Statistics().Dropped;
  // The display area is the surface's 320 × 240, and the 4:3 picture fills it.
  EXPECT_EQ(shown.back().Target.Width, 320);
  EXPECT_EQ(shown.back().Target.Height, 240);
}

TEST_F(PlayerTest, PauseOnAPausedPlayerAndResumeOnAPlayingOnePostNothing) {
  ASSERT_TRUE(player.Open(Media("clip.mp4"), &surface));
  ASSERT_TRUE(WaitFor([&] { return !positions.empty(); }));
  player.Resume();
  player.Pause();
  Settle(100ms);
  player.Pause();
  Settle(100ms);
  player.Resume();
  Settle(100ms);
  player.Resume();
  Settle(200ms);
  EXPECT_EQ(Count(psPause), 1);
  EXPECT_EQ(Count(psResume), 1);
  EXPECT_EQ(std::vector<TPlayState>(states.begin(), states.begin() + 3),
            (std::vector<TPlayState>{psPlay, psPause, psResume}));
}

TEST_F(PlayerTest, SeekBeyondTheDurationSeeksToTheDuration) {
  ASSERT_TRUE(player.Open(Media("clip.mp4"), &surface));
  ASSERT_TRUE(WaitFor([&] { return !positions.empty(); }));
  const size_t before = surface.Pictures().size();
  player.Seek(fileDuration * 10);
  ASSERT_TRUE(WaitForState(psEnd, 5s));
  // The seek lands on the last key picture before the end: only the last half second is shown.
  const auto shown = surface.Pictures();
  ASSERT_GT(shown.size(), before);
  for (size_t i = before; i < shown.size(); ++i)
    if (shown[i].PTS > 1000000) EXPECT_GT(shown[i].PTS, fileDuration - 500000) << i;
  EXPECT_GT(shown.back().PTS, fileDuration - 100000);
}

TEST_F(PlayerTest, ASeekWhilePausedShowsExactlyOneNewPicture) {
  ASSERT_TRUE(player.Open(Media("clip.mp4"), &surface));
  ASSERT_TRUE(WaitFor([&] { return surface.Pictures().size() >= 5; }));
  player.Pause();
  // Pictures queued before the pause may still go up; after that nothing moves.
  Settle(500ms);
  const size_t before = surface.Pictures().size();
  Settle(300ms);
  ASSERT_EQ(surface.Pictures().size(), before);

  player.Seek(2000000);
  Settle(800ms);
  const auto shown = surface.Pictures();
  ASSERT_EQ(shown.size(), before + 1);
  EXPECT_NEAR(static_cast<double>(shown.back().PTS), 2000000.0, 80000.0);
  int64_t pts = 0;
  const TBitmap* bitmap = player.FrameBitmap(&pts);
  EXPECT_EQ(bitmap->Width(), 320);
  EXPECT_EQ(bitmap->Height(), 240);
  EXPECT_EQ(pts, shown.back().PTS);
}

TEST_F(PlayerTest, FrameBitmapWithoutAFileIsEmpty) {
  int64_t pts = 0;
  const TBitmap* bitmap = player.FrameBitmap(&pts);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Width(), 0);
  EXPECT_EQ(bitmap->Height(), 0);
  EXPECT_EQ(pts, -1);
}

TEST_F(PlayerTest, AFileWhosePictureCannotBeDecodedStillPlaysItsSound) {
  ASSERT_TRUE(player.Open(Media("novideocodec.nut"), &surface)) << player.LastErrorMessage();
  ASSERT_TRUE(WaitForState(psEnd));
  EXPECT_TRUE(Logged(llError, "avcodec_open() failed."));
  EXPECT_TRUE(surface.Pictures().empty());
  EXPECT_GT(surface.Bitmaps(), 10);  // the wave form
  EXPECT_GT(positions.back(), 2800000);
}

TEST_F(PlayerTest, AnAudioOnlyFileEndsAtItsContainerDuration) {
  ASSERT_TRUE(player.Open(Media("audio.wav"), &surface));
  ASSERT_TRUE(WaitForState(psEnd));
  ASSERT_GT(positions.size(), 10u);
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_GE(positions[i], positions[i - 1]) << i;
  EXPECT_EQ(positions.back(), fileDuration);
  EXPECT_GT(surface.Bitmaps(), 10);
}

TEST_F(PlayerTest, OpeningASecondFileStopsTheFirstCompletely) {
  ASSERT_TRUE(player.Open(Media("clip.mp4"), &surface));
  ASSERT_TRUE(WaitFor([&] { return !positions.empty(); }));
  ASSERT_TRUE(player.Open(Media("videoonly.mp4"), &surface));
  // The first file's stop arrived before the second file's start.
  ASSERT_TRUE(WaitFor([&] { return Count(psPlay) == 2; }));
  EXPECT_EQ(states, (std::vector<TPlayState>{psPlay, psStop, psPlay}));
  ASSERT_TRUE(WaitForState(psEnd));
}

TEST_F(PlayerTest, ATruncatedFilePlaysWhatItHasAndEnds) {
  ASSERT_TRUE(player.Open(Media("truncated.mkv"), &surface)) << player.LastErrorMessage();
  ASSERT_TRUE(WaitForState(psEnd));
  // The head holds about the first second of the three.
  const auto shown = surface.Pictures();
  ASSERT_FALSE(shown.empty());
  EXPECT_GT(shown.back().PTS, 500000);
  EXPECT_LT(shown.back().PTS, 2500000);
}

TEST_F(PlayerTest, AFileThatCannotBeOpenedAnswersFalseWithTheReason) {
  EXPECT_FALSE(player.Open(Media("notmedia.mp4"), &surface));
  EXPECT_EQ(player.LastErrorMessage(), Media("notmedia.mp4") + ": Unknown format");
  EXPECT_FALSE(player.Open(Media("missing.mp4"), &surface));
  EXPECT_EQ(player.LastErrorMessage(), Media("missing.mp4") + ": No such file or directory");
  EXPECT_TRUE(states.empty());
}

TEST_F(PlayerTest, RepeatedOpenPlaySeekStopCyclesFinish) {
  for (int cycle = 0; cycle < 100; ++cycle) {
    ASSERT_TRUE(player.Open(Media(cycle % 3 == 2 ? "audio.wav" : "clip.mp4"), &surface)) << cycle;
    WaitFor([&] { return !positions.empty(); }, 2s);
    player.Seek(1000000 + cycle * 10000);
    if (cycle % 2) player.Pause();
    Settle(std::chrono::milliseconds(cycle % 5 * 10));
    player.Stop(true);
    ASSERT_EQ(states.back(), psStop) << cycle;
    positions.clear();
    states.clear();
  }
}

TEST_F(PlayerTest, PictureAndSoundStayInStep) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the race detector slows the threads too unevenly for a timing measurement";
#endif
  ASSERT_TRUE(player.Open(Media("sync.mp4"), &surface));
  ASSERT_TRUE(WaitForState(psEnd, 40s));
  const auto shown = surface.Pictures();
  ASSERT_GT(shown.size(), 400u);
  std::vector<int64_t> distances;
  for (const auto& picture : shown) {
    // The first second lets the device's buffers fill; sound ends a little before the last picture.
    if (picture.PTS < 1000000 || picture.PTS > 19500000 || picture.AudioPosition < 0) continue;
    distances.push_back(std::llabs(picture.PTS - picture.AudioPosition));
  }
  ASSERT_GT(distances.size(), 400u);
  std::sort(distances.begin(), distances.end());
  // A machine too busy to run the sound thread on time shows as a few pictures off by more; the sound itself
  // then stutters too, which no pacing can hide.
  EXPECT_LE(distances[distances.size() * 95 / 100], 40000) << "microseconds between picture and sound";
  // The sound clock advances with the device's 1024-sample takes (23 ms at 44.1 kHz), and on a quiet machine
  // the median still wandered between 12 and 23 ms from run to run.
  EXPECT_LE(distances[distances.size() / 2], 30000) << "microseconds between picture and sound";
}

}  // namespace
