#include "FFmpeg/FrameHook.h"

#include "support/EngineTest.h"
#include "support/MediaFrames.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Paints [40, 120) × [30, 90) of the bitmap pure red.
void PaintRectangle(TBitmap& bitmap) {
  for (int y = 30; y < 90; ++y)
    for (int x = 40; x < 120; ++x) {
      uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
      pixel[0] = 0, pixel[1] = 0, pixel[2] = 255;
    }
}

class FrameHookTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    decoded.reset(lav::av_frame_alloc());
    clip = std::make_unique<ClipDecoder>("clip.mp4", AVMEDIA_TYPE_VIDEO);
  }
  // The next picture of the clip, with a second reference to it held as a decoder would.
  void NextPicture() {
    lav::av_frame_unref(decoded.get());
    ASSERT_TRUE(clip->Next(decoded.get()));
    held.reset(lav::av_frame_alloc());
    ASSERT_GE(lav::av_frame_ref(held.get(), decoded.get()), 0);
    before = PictureBytes(decoded.get());
  }

  int sender = 0;
  TFrameHook hook{&sender};
  std::unique_ptr<ClipDecoder> clip;  // made once the libraries are loaded
  TFramePtr decoded, held;
  std::string before;
};

TEST_F(FrameHookTest, APaintedRectangleReachesTheFrameButNeverTheDecodedPicture) {
  std::vector<int> numbers;
  std::vector<int64_t> times;
  hook.SetCallback([&](void* from, TBitmap& bitmap, int frameNumber, int64_t pts, bool& update, bool& stop) {
    EXPECT_EQ(from, &sender);
    EXPECT_TRUE(update);
    EXPECT_FALSE(stop);
    EXPECT_EQ(bitmap.Width(), 320);
    EXPECT_EQ(bitmap.Height(), 240);
    numbers.push_back(frameNumber);
    times.push_back(pts);
    PaintRectangle(bitmap);
  });
  for (int i = 0; i < 3; ++i) {
    NextPicture();
    const AVFrame* out = hook.Prepare(decoded.get(), 40000 * i);
    ASSERT_NE(out, decoded.get());
    EXPECT_EQ(PictureBytes(decoded.get()), before);
    EXPECT_EQ(PictureBytes(held.get()), before);

    FrameConverter check;
    ASSERT_TRUE(check.FrameToBitmap(out));
    const uint8_t* inside = check.Bitmap()->ScanLine(60) + 3 * 80;
    EXPECT_LE(inside[0], 20);
    EXPECT_LE(inside[1], 20);
    EXPECT_GE(inside[2], 230);
    // Away from the rectangle the picture is the decoded one (up to the round trip through RGB).
    FrameConverter original;
    ASSERT_TRUE(original.FrameToBitmap(decoded.get()));
    const uint8_t* far = check.Bitmap()->ScanLine(200) + 3 * 250;
    const uint8_t* farBefore = original.Bitmap()->ScanLine(200) + 3 * 250;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(far[c], farBefore[c], 12);
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(times, (std::vector<int64_t>{0, 40000, 80000}));
}

// The hook converts in bands on its thread's pool: what reaches the frame is, byte for byte, what converting
// in one go gives, for the clip's pictures and for a larger one with unruly content.
TEST_F(FrameHookTest, TheHookWritesBackTheBytesOfAConversionInOneGo) {
  hook.SetCallback([](void*, TBitmap& bitmap, int, int64_t, bool&, bool&) { PaintRectangle(bitmap); });
  NextPicture();
  const TFramePtr pattern = PatternFrame(AV_PIX_FMT_YUV420P, 1280, 720);
  const AVFrame* const pictures[] = {decoded.get(), pattern.get()};
  for (const AVFrame* picture : pictures) {
    const std::string original = PictureBytes(picture);
    const AVFrame* out = hook.Prepare(picture, 0);
    FrameConverter oneGo;
    ASSERT_TRUE(oneGo.FrameToBitmap(picture));
    PaintRectangle(*oneGo.Bitmap());
    TFramePtr expected(lav::av_frame_alloc());
    ASSERT_GE(lav::av_frame_ref(expected.get(), picture), 0);
    ASSERT_TRUE(oneGo.BitmapToFrame(expected.get()));
    EXPECT_TRUE(PictureBytes(out) == PictureBytes(expected.get()));
    EXPECT_EQ(PictureBytes(picture), original);
  }
}

TEST_F(FrameHookTest, AnUnchangedBitmapLeavesThePictureBitIdentical) {
  hook.SetCallback([](void*, TBitmap& bitmap, int, int64_t, bool& update, bool&) {
    PaintRectangle(bitmap);  // drawn, but declared unchanged: nothing may be written back
    update = false;
  });
  NextPicture();
  const AVFrame* out = hook.Prepare(decoded.get(), 0);
  EXPECT_EQ(PictureBytes(out), before);
  // Unchanged pictures keep sharing the decoded buffers: no copy was made.
  EXPECT_EQ(out->data[0], decoded->data[0]);
}

TEST_F(FrameHookTest, StopHookEndsTheCallsAndOnlyForThatHook) {
  int calls = 0, otherCalls = 0;
  hook.SetCallback([&](void*, TBitmap&, int, int64_t, bool&, bool& stop) { stop = ++calls == 2; });
  TFrameHook other;
  other.SetCallback([&](void*, TBitmap&, int, int64_t, bool& update, bool&) {
    update = false;
    ++otherCalls;
  });
  for (int i = 0; i < 5; ++i) {
    NextPicture();
    hook.Prepare(decoded.get(), 0);
    other.Prepare(decoded.get(), 0);
  }
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(hook.HookActive());
  EXPECT_EQ(hook.FrameNumber(), 5);
  EXPECT_EQ(otherCalls, 5);
  // Switched off, the hook hands the decoded picture on untouched.
  NextPicture();
  EXPECT_EQ(hook.Prepare(decoded.get(), 0), decoded.get());
}

TEST_F(FrameHookTest, AThrowingHandlerLeavesItsFrameUnchangedIsLoggedAndGetsTheNextFrame) {
  std::vector<int> numbers;
  hook.SetCallback([&](void*, TBitmap& bitmap, int frameNumber, int64_t, bool&, bool&) {
    numbers.push_back(frameNumber);
    PaintRectangle(bitmap);
    if (frameNumber == 2) throw std::runtime_error("brush broke");
  });
  for (int i = 0; i < 3; ++i) {
    NextPicture();
    const AVFrame* out = hook.Prepare(decoded.get(), 0);
    if (i == 1) EXPECT_EQ(PictureBytes(out), before);
    else EXPECT_NE(PictureBytes(out), before);
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
  const TLoggedLine* line = Logged(llError, "Error occurs OnCustomHook: brush broke");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Sender, &sender);
  EXPECT_TRUE(hook.HookActive());
}

TEST_F(FrameHookTest, ABlueGreenRedPictureIsDrawnOnAPrivateCopy) {
  // Such pictures are copied straight into and out of the bitmap; the decoder's buffer must still be spared.
  const TFramePtr picture = SolidFrame(AV_PIX_FMT_BGR24, 64, 48, {10, 20, 30, 255});
  TFramePtr second(lav::av_frame_alloc());
  ASSERT_GE(lav::av_frame_ref(second.get(), picture.get()), 0);
  const std::string original = PictureBytes(picture.get());
  hook.SetCallback([](void*, TBitmap& bitmap, int, int64_t, bool&, bool&) { bitmap.ScanLine(5)[9] = 250; });
  const AVFrame* out = hook.Prepare(picture.get(), 0);
  EXPECT_EQ(out->data[0][5 * out->linesize[0] + 9], 250);
  EXPECT_EQ(PictureBytes(picture.get()), original);
  EXPECT_EQ(PictureBytes(second.get()), original);
}

TEST_F(FrameHookTest, DeinterlacingBlendsTheFieldsAndAFailureKeepsTheHookRunning) {
  hook.SetDeinterlace(true);
  // Alternate lines black and white: the two fields of a moving picture at their most different.
  const TFramePtr combed = SolidFrame(AV_PIX_FMT_YUV420P, 64, 48, YuvOf(0, 0, 0));
  for (int y = 0; y < 48; y += 2) FillRect(combed.get(), 0, y, 64, y + 1, YuvOf(255, 255, 255));
  const std::string original = PictureBytes(combed.get());
  const AVFrame* out = hook.Prepare(combed.get(), 0);
  ASSERT_EQ(out->width, 64);
  ASSERT_EQ(out->height, 48);
  ASSERT_EQ(out->format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(PictureBytes(combed.get()), original);
  // Lines that were 16 and 235 in luma meet in the middle.
  const uint8_t* luma = out->data[0] + 20 * out->linesize[0];
  const uint8_t* next = luma + out->linesize[0];
  EXPECT_LT(std::abs(luma[10] - next[10]), 60);
  EXPECT_EQ(Logged(llError, "Deinterlacing failed."), nullptr);

  // The blend takes no RGB pictures: the picture goes on as decoded, and the hook still sees it.
  int calls = 0;
  hook.SetCallback([&](void*, TBitmap& bitmap, int, int64_t, bool&, bool&) {
    ++calls;
    bitmap.ScanLine(0)[0] = 1;
  });
  const TFramePtr rgb = SolidFrame(AV_PIX_FMT_RGB24, 64, 48, {200, 100, 50, 255});
  const std::string rgbBefore = PictureBytes(rgb.get());
  const AVFrame* hooked = hook.Prepare(rgb.get(), 0);
  EXPECT_NE(Logged(llError, "Deinterlacing failed."), nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(PictureBytes(rgb.get()), rgbBefore);
  EXPECT_NE(PictureBytes(hooked), rgbBefore);
}

}  // namespace
