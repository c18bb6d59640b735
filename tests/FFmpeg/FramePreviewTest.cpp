/*
 * Checks a preview that turns encoded pictures into bitmaps for a callback or shows them in a
 * window, at most once per 100 ms. The fixture builds one solid 176×144 YUV picture and installs a
 * factory whose windows record into `windows`. It also gives the preview a fake clock read from
 * `now`, so each Encoded call first sets the time and then previews at it. The default callback
 * checks the centre pixel in blue-green-red order and records each bitmap in `bitmaps`. The cases
 * cover throttling, which flag path runs, closing and freeing windows, a missing factory and
 * pictures that cannot be converted.
 */
#include "FFmpeg/FramePreview.h"

#include "support/EngineTest.h"
#include "support/MediaFrames.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The picture's single colour; after the trip through YUV the callback expects each channel back
// within 4.
constexpr int kRed = 200, kGreen = 120, kBlue = 40;

struct TShown {
  int FrameNumber;
  int64_t Pts;
  int Width, Height;
};

// A window that records what it showed and reports itself closed after `openFor` pictures.
struct TWindowLog {
  int Created = 0;
  int Destroyed = 0;
  std::vector<TShown> Shown;
  int OpenFor = 1000;
};

class TRecordingWindow : public TPreviewWindow {
public:
  explicit TRecordingWindow(TWindowLog& log) : log_(log) { ++log_.Created; }
  ~TRecordingWindow() override { ++log_.Destroyed; }
  bool ShowFrame(const TBitmap& bitmap, int frameNumber, int64_t pts) override {
    log_.Shown.push_back({frameNumber, pts, bitmap.Width(), bitmap.Height()});
    // With OpenFor = 2 the first call returns true (1 < 2) and the second returns false (2 < 2
    // fails), which the preview takes as the window being closed.
    return static_cast<int>(log_.Shown.size()) < log_.OpenFor;
  }

private:
  TWindowLog& log_;
};

class FramePreviewTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    picture = SolidFrame(AV_PIX_FMT_YUV420P, 176, 144, YuvOf(kRed, kGreen, kBlue));
    // Windows of every task record into the same log, so Created and Destroyed count windows
    // across all tasks.
    SetPreviewWindowFactory([this] { return std::make_unique<TRecordingWindow>(windows); });
    // With the fake clock, throttling depends only on the times passed to Encoded.
    preview.SetClock([this] { return now; });
    preview.SetCallback([this](void* from, const TBitmap& bitmap, int frameNumber, int64_t pts) {
      EXPECT_EQ(from, &sender);
      const uint8_t* pixel = bitmap.ScanLine(bitmap.Height() / 2) + 3 * (bitmap.Width() / 2);
      EXPECT_NEAR(pixel[0], kBlue, 4);
      EXPECT_NEAR(pixel[1], kGreen, 4);
      EXPECT_NEAR(pixel[2], kRed, 4);
      bitmaps.push_back({frameNumber, pts, bitmap.Width(), bitmap.Height()});
    });
  }
  void TearDown() override {
    // The factory captures this fixture, so it is cleared before the fixture goes away.
    SetPreviewWindowFactory(nullptr);
    EngineTest::TearDown();
  }
  // One encoded picture at time `at` (microseconds on the preview's clock).
  void Encoded(int frameNumber, int64_t at, TFramePreview& target) {
    now = at;
    // The clock time doubles as the picture's pts.
    target.PreviewFrame(picture.get(), 176, 144, frameNumber, at);
  }
  void Encoded(int frameNumber, int64_t at) { Encoded(frameNumber, at, preview); }

  int sender = 0;
  int64_t now = 0;
  TWindowLog windows;
  std::vector<TShown> bitmaps;
  TFramePreview preview{&sender};
  TFramePtr picture;  // made once the libraries are loaded
};

TEST_F(FramePreviewTest, AtMostOnePreviewPerIntervalInBlueGreenRedAtTheEncodersSize) {
  preview.SetPreviewBitmap(true);
  // (time, previewed): the first always; then only more than 100 ms after the last preview.
  const std::vector<std::pair<int64_t, bool>> steps = {
      {5'000'000, true}, {5'040'000, false}, {5'100'000, false}, {5'100'001, true},
      {5'150'000, false}, {5'200'001, false}, {5'200'002, true}, {9'000'000, true},
  };
  int frame = 0;
  std::vector<int> expected;
  // 5'100'000 is exactly 100 ms after 5'000'000 and is skipped, while 5'100'001 passes and becomes
  // the new reference; so 5'200'001 is again exactly 100 ms later and is skipped.
  for (const auto& [at, previewed] : steps) {
    Encoded(++frame, at);
    if (previewed) expected.push_back(frame);
  }
  std::vector<int> got;
  for (const TShown& shown : bitmaps) {
    got.push_back(shown.FrameNumber);
    EXPECT_EQ(shown.Width, 176);
    EXPECT_EQ(shown.Height, 144);
  }
  EXPECT_EQ(got, expected);
  // The bitmap path alone never asks the factory for a window.
  EXPECT_EQ(windows.Created, 0);
}

TEST_F(FramePreviewTest, OnTheLibrariesClockAFastStreamOfPicturesGivesAboutTenPreviewsASecond) {
  // No SetClock here, so the libraries' real clock decides the spacing.
  TFramePreview live(&sender);
  live.SetPreviewBitmap(true);
  int count = 0;
  live.SetCallback([&](void*, const TBitmap&, int, int64_t) { ++count; });
  const auto start = std::chrono::steady_clock::now();
  int frame = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(350))
    live.PreviewFrame(picture.get(), 176, 144, ++frame, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(count, 1);
  // One preview at the start plus one per 100 ms: after 0.35 s at most ceil(3.5) + 1 = 5.
  EXPECT_LE(count, static_cast<int>(std::ceil(seconds / 0.1)) + 1);
  // More pictures than previews shows that the throttle dropped some.
  EXPECT_GT(frame, count);
}

TEST_F(FramePreviewTest, WithBothBitsOnlyTheBitmapPathRuns) {
  struct Case {
    uint8_t flags;
    bool callback;
    size_t bitmapsWanted;
    size_t windowWanted;
  };
  const Case cases[] = {
      {TFramePreview::kPreview | TFramePreview::kPreviewBitmap, true, 2, 0},
      {TFramePreview::kPreviewBitmap, true, 2, 0},
      {TFramePreview::kPreview, true, 0, 2},
      // Without a callback the bitmap bit gives way to the window.
      {TFramePreview::kPreview | TFramePreview::kPreviewBitmap, false, 0, 2},
      {TFramePreview::kPreviewBitmap, false, 0, 0},
      {0, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + (c.callback ? " with callback" : " without callback"));
    windows = TWindowLog();
    bitmaps.clear();
    {
      // Scoped so the task, and any window it made, is destroyed before the counts are checked.
      TFramePreview task(&sender);
      task.SetFlags(c.flags);
      task.SetClock([this] { return now; });
      if (c.callback)
        task.SetCallback([this](void*, const TBitmap& b, int n, int64_t p) {
          bitmaps.push_back({n, p, b.Width(), b.Height()});
        });
      Encoded(1, 1'000'000, task);
      Encoded(2, 1'200'000, task);
      // Active follows the flags even when no path can run, as with the bitmap bit and no
      // callback.
      EXPECT_EQ(task.Active(), c.flags != 0);
    }
    EXPECT_EQ(bitmaps.size(), c.bitmapsWanted);
    EXPECT_EQ(windows.Shown.size(), c.windowWanted);
    EXPECT_EQ(windows.Created, windows.Destroyed);
  }
}

TEST_F(FramePreviewTest, ClosingTheWindowSwitchesThatTasksWindowOff) {
  windows.OpenFor = 2;  // the user closes it while the second picture is up
  TFramePreview other(&sender);
  other.SetClock([this] { return now; });
  preview.SetPreview(true);
  other.SetPreview(true);
  for (int frame = 1; frame <= 4; ++frame) Encoded(frame, frame * 1'000'000);
  EXPECT_EQ(windows.Shown.size(), 2u);
  // Closing clears only the window bit; `preview` had no other bit, so its flags drop to 0.
  EXPECT_EQ(preview.Flags(), 0);
  EXPECT_FALSE(preview.HasWindow());
  EXPECT_EQ(windows.Destroyed, 1);
  // The picture during which the window closed was still shown.
  EXPECT_EQ(windows.Shown[1].FrameNumber, 2);
  EXPECT_EQ(windows.Shown[1].Pts, 2'000'000);

  // Another task keeps its own window.
  windows.OpenFor = 1000;
  // `other` has had no picture yet, so this makes its first window, which is untouched by
  // `preview`'s closing.
  Encoded(5, 5'000'000, other);
  EXPECT_EQ(other.Flags(), TFramePreview::kPreview);
  EXPECT_TRUE(other.HasWindow());
}

TEST_F(FramePreviewTest, WithoutAWindowFactoryTheWindowBitSwitchesItselfOff) {
  SetPreviewWindowFactory(nullptr);
  preview.SetFlags(TFramePreview::kPreview | TFramePreview::kPreviewBitmap);
  preview.SetCallback(nullptr);
  Encoded(1, 1'000'000);
  EXPECT_EQ(preview.Flags(), TFramePreview::kPreviewBitmap);
  // With no callback and no window, nothing converted a picture, so no bitmap was ever made.
  EXPECT_EQ(preview.Converter().Bitmap(), nullptr);
}

TEST_F(FramePreviewTest, AClearedWindowBitClosesTheWindowAtTheNextPicture) {
  preview.SetPreview(true);
  Encoded(1, 1'000'000);
  ASSERT_TRUE(preview.HasWindow());
  preview.SetPreview(false);
  EXPECT_TRUE(preview.HasWindow());  // the setter never frees it under the task's feet
  Encoded(2, 2'000'000);
  EXPECT_FALSE(preview.HasWindow());
  EXPECT_EQ(windows.Destroyed, 1);
}

TEST_F(FramePreviewTest, APictureTheLibrariesCannotConvertSwitchesItsPathOffWithTheMessage) {
  preview.SetPreviewBitmap(true);
  TFramePtr unknown(lav::av_frame_alloc());
  unknown->width = 16;
  unknown->height = 16;
  unknown->format = AV_PIX_FMT_NONE;
  now = 1'000'000;
  // AV_PIX_FMT_NONE gives the libraries no format to convert from.
  preview.PreviewFrame(unknown.get(), 16, 16, 1, 0);
  EXPECT_NE(Logged(llError, "Cannot initialize the toRGB conversion context"), nullptr);
  // Only the bitmap bit was set, and the failure cleared it.
  EXPECT_EQ(preview.Flags(), 0);
  EXPECT_TRUE(bitmaps.empty());
}

}  // namespace
