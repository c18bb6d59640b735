#include "FFPlay/CustomPlayer.h"
#include "FFPlay/PlayerEventQueue.h"
#include "FFmpegLoader/FFmpegLoader.h"
#include "FFPlay/RecordingSurface.h"
#include "Platform/MainThread.h"
#include "support/EngineTest.h"
#include "support/TempDir.h"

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

// What the previews do at the end: rewind to the first picture and pause there until play is pressed. Every
// resume must bring pictures again, however the rewind, the pause and the decoding happen to interleave.
TEST_F(PlayerTest, PlayResumesAfterTheEndIsRewoundAndPaused) {
#if defined(__SANITIZE_THREAD__)
  // Under the race detector the decoding falls behind the sound after each seek and the display drops its
  // pictures as late: the sequence still runs there for its races, without the checks on what is shown.
  constexpr bool kInTime = false;
#else
  constexpr bool kInTime = true;
#endif
  int ends = 0;
  player.OnState = [&](TCustomPlayer*, TPlayState state) {
    states.push_back(state);
    if (state != psEnd) return;
    ++ends;
    // The end comes once the last picture went up: a rewind here does not lose it.
    if (kInTime) EXPECT_GT(surface.Pictures().back().PTS, fileDuration - 100000) << "end " << ends;
    player.Seek(0, AVSEEK_FLAG_ANY);
    player.Pause();
  };
  ASSERT_TRUE(player.Open(Media("clip.mp4"), &surface));
  ASSERT_TRUE(WaitFor([&] { return !surface.Pictures().empty(); }));
  for (int round = 0; round < 20; ++round) {
    // From shortly before the end, so that each round ends soon.
    player.Seek(fileDuration - 300000);
    ASSERT_TRUE(WaitFor([&] { return ends > round; })) << "round " << round;
    Settle(std::chrono::milliseconds(round % 4 * 40));  // the resume lands at various points of the rewind
    const size_t before = surface.Pictures().size();
    player.Resume();
    if (!kInTime) {
      Settle(200ms);
      continue;
    }
    ASSERT_TRUE(WaitFor([&] { return surface.Pictures().size() > before + 3; }))
        << "round " << round << ": no picture after the resume";
    const auto shown = surface.Pictures();
    for (size_t i = before; i <= before + 3; ++i)
      EXPECT_LT(shown[i].PTS, 1000000) << "round " << round << ": the resume starts from the rewind";
  }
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

// Played to its end and rewound, an audio-only file plays all of its sound again: whether the rewind pauses
// (as the previews do) or keeps playing, the end waits for the device to have played the samples once more.
TEST_F(PlayerTest, AnAudioOnlyFileRewoundAfterItsEndPlaysToTheEndAgain) {
  for (const bool pauseAtEnd : {true, false}) {
    SCOPED_TRACE(pauseAtEnd ? "rewound and paused" : "rewound while playing");
    positions.clear();
    states.clear();
    ASSERT_TRUE(player.Open(Media("audio.wav"), &surface));
    ASSERT_TRUE(WaitForState(psEnd));
    if (pauseAtEnd) player.Pause();
    player.Seek(0);
    Settle(300ms);  // the seek is done: an end reported from here on belongs to the second pass
    const size_t positionsMark = positions.size(), statesMark = states.size();
    player.Resume();
    ASSERT_TRUE(WaitFor([&] { return std::count(states.begin() + statesMark, states.end(), psEnd) > 0; }));
    const std::vector<int64_t> second(positions.begin() + positionsMark, positions.end());
    ASSERT_GT(second.size(), 10u);
    EXPECT_LT(second.front(), 1000000) << "the positions start again near the beginning";
    for (size_t i = 1; i < second.size(); ++i) EXPECT_GE(second[i], second[i - 1]) << i;
    EXPECT_EQ(second.back(), fileDuration) << "the end comes once the whole clip was heard";
    player.Stop(true);
  }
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

// SDL's disk driver writes what the device is handed to a file, at the device's pace: what mute sends can be
// read back.
TEST_F(PlayerTest, MuteHandsTheDeviceSilenceWhileTheClockRuns) {
  TempDir folder;
  const std::string deviceFile = folder.File("device.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", deviceFile.c_str(), 1);
  player.Mute = true;
  const bool opened = player.Open(Media("audio.wav"), &surface);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(opened) << player.LastErrorMessage();
  // Positions of a file without pictures come from the sound clock: they rise while nothing is heard.
  ASSERT_TRUE(WaitFor([&] { return !positions.empty() && positions.back() > 1200000; }));
  const int64_t unmutedAt = player.AudioPosition();
  player.Mute = false;
  ASSERT_TRUE(WaitForState(psEnd));
  player.Stop(true);

  const std::string bytes = ReadFileBytes(deviceFile);
  const size_t bytesPerSecond = 44100 * 2 * 2;  // the clip's stereo 16-bit samples
  ASSERT_GE(bytes.size(), 3 * bytesPerSecond) << "the whole clip went to the device";
  // Silence put in before the first samples only moves the clip further into the file.
  const size_t mutedBytes = static_cast<size_t>(unmutedAt) * bytesPerSecond / 1000000;
  ASSERT_GT(mutedBytes, bytesPerSecond);
  EXPECT_GE(bytes.find_first_not_of('\0'), mutedBytes) << "sound was handed over while muted";
  // The rest of the clip's tones reach the device after the unmute.
  const auto* samples = reinterpret_cast<const int16_t*>(bytes.data());
  const size_t heard = std::count_if(samples, samples + bytes.size() / 2, [](int16_t s) { return s != 0; });
  const double rest = (fileDuration - unmutedAt) / 1e6;
  EXPECT_GT(heard, static_cast<size_t>(0.8 * rest * 44100 * 2)) << "samples of sound after the unmute";
}

TEST_F(PlayerTest, PictureAndSoundStayInStep) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the race detector slows the threads too unevenly for a timing measurement";
#endif
  ASSERT_TRUE(player.Open(Media("sync.mp4"), &surface));
  ASSERT_TRUE(WaitForState(psEnd, 40s));
  const auto shown = surface.Pictures();
  ASSERT_GT(shown.size(), 450u) << "dropped " << player.Statistics().Dropped;
  std::vector<int64_t> distances;
  for (const auto& picture : shown)
    if (picture.AudioPosition >= 0) distances.push_back(std::llabs(picture.PTS - picture.AudioPosition));
  ASSERT_GT(distances.size(), 450u);
  std::sort(distances.begin(), distances.end());
  const std::string figures = "microseconds between picture and sound: median " +
                              std::to_string(distances[distances.size() / 2]) + ", 95th percentile " +
                              std::to_string(distances[distances.size() * 95 / 100]) + ", largest " +
                              std::to_string(distances.back());
  // A picture waits for the sound clock to reach its time, so one off by more than 40 ms went up that late:
  // the machine kept the decoding or the display thread from the processor that long (once in 18 runs on two
  // cores shared with a score of compilers, by 53 ms). Such pictures stay rare, and a picture later than its
  // successor's time is dropped rather than shown when the successor is ready.
  const auto beyond = std::count_if(distances.begin(), distances.end(), [](int64_t d) { return d > 40000; });
  EXPECT_LE(beyond, 2) << figures;
  EXPECT_LE(distances.back(), 100000) << figures;
  // Pictures go up within a millisecond or two of their sound. A steady offset, such as pictures timed only
  // when they are queued or a sound clock that steps with the device's takes, shows in the median.
  EXPECT_LE(distances[distances.size() / 2], 5000) << figures;
}

}  // namespace
