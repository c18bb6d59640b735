/*
 * Tests FrameConverter, which turns decoded frames into three-byte blue-green-red TBitmaps and
 * writes painted bitmaps back into frames. Solid and patterned frames of many pixel formats and
 * sizes check the colours and the agreement with the ffmpeg command line. They also check refusal
 * of unreadable frames, the direct copy for BGR24 frames whose rows match the bitmap stride, and
 * reuse of the scaler, buffer and bitmap for repeated sizes. A slice pool must change no byte, and
 * a requested bitmap size must scale both ways. The fixture's converter lives for a whole test, so
 * each call finds whatever state the calls before it left.
 */
#include "FFmpeg/FrameConverter.h"

#include "Platform/SlicePool.h"
#include "support/EngineTest.h"
#include "support/MediaFrames.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Distinct channel values make a swapped channel order show up: red and blue swapped differ by
// 160.
constexpr int kRed = 200, kGreen = 120, kBlue = 40;

class FrameConverterTest : public EngineTest {
protected:
  FrameConverter converter;
};

// Largest difference of any pixel of the bitmap inside the rectangle from (blue, green, red).
int MaxDeviation(const TBitmap& bitmap, int blue, int green, int red, int left = 0, int top = 0, int right = -1,
                 int bottom = -1) {
  // Negative right or bottom means up to the bitmap's edge. The rectangle includes left and top
  // but excludes right and bottom.
  if (right < 0) right = bitmap.Width();
  if (bottom < 0) bottom = bitmap.Height();
  int worst = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      // Three bytes per pixel in blue, green, red order. ScanLine steps over any row padding.
      const uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
      worst = std::max({worst, std::abs(pixel[0] - blue), std::abs(pixel[1] - green), std::abs(pixel[2] - red)});
    }
  return worst;
}

TEST_F(FrameConverterTest, SolidPicturesOfEveryKindBecomeTheirColourInBlueGreenRedOrder) {
  const TComponents rgb = {kRed, kGreen, kBlue, 255};
  // YUV formats get a tolerance of 3 for the rounding of the colour conversion, while RGB formats
  // must come out exact.
  const TComponents yuv = YuvOf(kRed, kGreen, kBlue);
  struct Case {
    AVPixelFormat format;
    int width, height;
    TComponents colour;
    int tolerance;
  };
  // Odd and non-multiple-of-four sizes exercise subsampled chroma planes whose sizes are rounded
  // up.
  const Case cases[] = {
      {AV_PIX_FMT_YUV420P, 320, 240, yuv, 3}, {AV_PIX_FMT_YUV420P, 321, 241, yuv, 3},
      {AV_PIX_FMT_YUV444P, 320, 240, yuv, 3}, {AV_PIX_FMT_NV12, 322, 180, yuv, 3},
      {AV_PIX_FMT_RGB24, 320, 240, rgb, 0},   {AV_PIX_FMT_RGB24, 321, 241, rgb, 0},
      {AV_PIX_FMT_BGR24, 320, 240, rgb, 0},   {AV_PIX_FMT_BGR24, 322, 240, rgb, 0},
      {AV_PIX_FMT_BGR24, 321, 241, rgb, 0},   {AV_PIX_FMT_RGBA, 321, 241, rgb, 0},
      {AV_PIX_FMT_BGR0, 64, 48, rgb, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(lav::av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    const TFramePtr frame = SolidFrame(c.format, c.width, c.height, c.colour);
    ASSERT_TRUE(converter.FrameToBitmap(frame.get()));
    const TBitmap& bitmap = *converter.Bitmap();
    ASSERT_EQ(bitmap.Width(), c.width);
    ASSERT_EQ(bitmap.Height(), c.height);
    EXPECT_LE(MaxDeviation(bitmap, kBlue, kGreen, kRed), c.tolerance);
  }
}

TEST_F(FrameConverterTest, GreyPicturesStayGrey) {
  // GRAY8 keeps only the luma of the colour, so a mid grey must stay grey in all three channels.
  const TFramePtr frame = SolidFrame(AV_PIX_FMT_GRAY8, 99, 51, YuvOf(128, 128, 128));
  ASSERT_TRUE(converter.FrameToBitmap(frame.get()));
  EXPECT_LE(MaxDeviation(*converter.Bitmap(), 128, 128, 128), 2);
}

TEST_F(FrameConverterTest, AnOddSizedClipMatchesTheCommandLineToolsConversion) {
  TempDir dir;
  const std::string raw = dir.File("first.bgr");
  // The reference is the first frame scaled bicubically by the command-line tool to packed BGR24.
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + MediaPath("odd.mkv") +
                              "' -frames:v 1 -sws_flags bicubic -pix_fmt bgr24 -f rawvideo '" + raw + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string expected = ReadFileBytes(raw);
  // Raw video has no row padding: 321 × 241 × 3 = 232,083 bytes.
  ASSERT_EQ(expected.size(), 321u * 241u * 3u);

  ClipDecoder clip("odd.mkv", AVMEDIA_TYPE_VIDEO);
  TFramePtr frame(lav::av_frame_alloc());
  ASSERT_TRUE(clip.Next(frame.get()));
  ASSERT_TRUE(converter.FrameToBitmap(frame.get()));
  const TBitmap& bitmap = *converter.Bitmap();
  ASSERT_EQ(bitmap.Width(), 321);
  ASSERT_EQ(bitmap.Height(), 241);
  int worst = 0;
  for (int y = 0; y < 241; ++y)
    for (int x = 0; x < 321 * 3; ++x)
      worst = std::max(worst, std::abs(bitmap.ScanLine(y)[x] - static_cast<uint8_t>(expected[y * 321 * 3 + x])));
  EXPECT_LE(worst, 2);
}

TEST_F(FrameConverterTest, PicturesOfNoConvertibleFormatOrSizeAreRefused) {
  TFramePtr frame(lav::av_frame_alloc());
  frame->format = AV_PIX_FMT_VAAPI;  // a hardware surface: no pixels in memory to read
  frame->width = 64;
  frame->height = 48;
  EXPECT_FALSE(converter.FrameToBitmap(frame.get()));
  // A refused conversion leaves no bitmap behind.
  EXPECT_EQ(converter.Bitmap(), nullptr);

  // A frame with no format or size set is refused as well. BitmapToFrame then fails, since no
  // bitmap is held after the failures.
  const TFramePtr empty(lav::av_frame_alloc());
  EXPECT_FALSE(converter.FrameToBitmap(empty.get()));
  EXPECT_FALSE(converter.BitmapToFrame(frame.get()));
}

TEST_F(FrameConverterTest, EvenBgrPicturesAreCopiedWithoutAScalerBothWays) {
  const TFramePtr frame = SolidFrame(AV_PIX_FMT_BGR24, 320, 240, {kRed, kGreen, kBlue, 255});
  // 320 × 3 = 960 bytes per row. The assertion makes sure this case takes the copy path.
  ASSERT_EQ(frame->linesize[0], TBitmap::StrideFor(320));
  ASSERT_TRUE(converter.FrameToBitmap(frame.get()));
  EXPECT_EQ(converter.ToRGBContext(), nullptr);
  EXPECT_EQ(converter.Buffer(), nullptr);

  uint8_t* pixel = converter.Bitmap()->ScanLine(239) + 3 * 319;
  // The bottom-right pixel shows whether write-back covers the last row and column with the right
  // stride.
  pixel[0] = 1, pixel[1] = 2, pixel[2] = 3;
  ASSERT_TRUE(converter.BitmapToFrame(frame.get()));
  EXPECT_EQ(converter.FromRGBContext(), nullptr);
  const uint8_t* written = frame->data[0] + 239 * frame->linesize[0] + 3 * 319;
  EXPECT_EQ(written[0], 1);
  EXPECT_EQ(written[1], 2);
  EXPECT_EQ(written[2], 3);
}

TEST_F(FrameConverterTest, RepeatedSizesReuseScalerBufferAndBitmap) {
  ClipDecoder clip("odd.mkv", AVMEDIA_TYPE_VIDEO);
  TFramePtr frame(lav::av_frame_alloc());
  ASSERT_TRUE(clip.Next(frame.get()));
  ASSERT_TRUE(converter.FrameToBitmap(frame.get()));
  const SwsContext* scaler = converter.ToRGBContext();
  const uint8_t* buffer = converter.Buffer();
  const uint8_t* pixels = converter.Bitmap()->Bits();
  // The odd clip needs a scaler, which the reuse checks below depend on.
  ASSERT_NE(scaler, nullptr);
  // Stops early if the clip runs out of frames.
  for (int i = 0; i < 5 && clip.Next(frame.get()); ++i) {
    ASSERT_TRUE(converter.FrameToBitmap(frame.get()));
    EXPECT_EQ(converter.ToRGBContext(), scaler);
    EXPECT_EQ(converter.Buffer(), buffer);
    EXPECT_EQ(converter.Bitmap()->Bits(), pixels);
  }
  // A smaller picture fits the buffer it has.
  ASSERT_TRUE(converter.FrameToBitmap(frame.get(), 160, 120));
  EXPECT_EQ(converter.Buffer(), buffer);

  // Reset drops all three, so the next conversion starts from nothing.
  converter.Reset();
  EXPECT_EQ(converter.Bitmap(), nullptr);
  EXPECT_EQ(converter.ToRGBContext(), nullptr);
  EXPECT_EQ(converter.Buffer(), nullptr);
}

// With a slice pool the bitmaps and the pictures written back are byte for byte those of a converter without:
// aligned bitmaps converted in place, others through the buffer, and a requested size.
TEST_F(FrameConverterTest, ASlicePoolChangesNoByteEitherWay) {
  TSlicePool pool(4);
  struct Case {
    AVPixelFormat format;
    int width, height, bitmapWidth, bitmapHeight;
  };
  // The last case also requests a 161×90 bitmap from a 320×240 picture.
  const Case cases[] = {{AV_PIX_FMT_YUV420P, 1280, 720, 0, 0}, {AV_PIX_FMT_YUV420P, 322, 180, 0, 0},
                        {AV_PIX_FMT_NV12, 640, 360, 0, 0},     {AV_PIX_FMT_YUV422P10LE, 320, 240, 0, 0},
                        {AV_PIX_FMT_YUV420P, 320, 240, 161, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(lav::av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    // A patterned picture makes a misplaced band or row show up, where a solid one would hide it.
    const TFramePtr frame = PatternFrame(c.format, c.width, c.height);
    FrameConverter banded;
    banded.SetSlicePool(&pool);
    // The fixture's converter has no pool and gives the reference bytes.
    ASSERT_TRUE(converter.FrameToBitmap(frame.get(), c.bitmapWidth, c.bitmapHeight));
    ASSERT_TRUE(banded.FrameToBitmap(frame.get(), c.bitmapWidth, c.bitmapHeight));
    const TBitmap& expected = *converter.Bitmap();
    ASSERT_EQ(banded.Bitmap()->ByteSize(), expected.ByteSize());
    EXPECT_EQ(std::memcmp(banded.Bitmap()->Bits(), expected.Bits(), expected.ByteSize()), 0);

    TFramePtr oneGo(lav::av_frame_alloc()), inBands(lav::av_frame_alloc());
    // Both frames start as references to the same picture. Each then receives its own converter's
    // bitmap.
    ASSERT_GE(lav::av_frame_ref(oneGo.get(), frame.get()), 0);
    ASSERT_GE(lav::av_frame_ref(inBands.get(), frame.get()), 0);
    ASSERT_TRUE(converter.BitmapToFrame(oneGo.get()));
    ASSERT_TRUE(banded.BitmapToFrame(inBands.get()));
    EXPECT_TRUE(PictureBytes(inBands.get()) == PictureBytes(oneGo.get()));
  }
}

TEST_F(FrameConverterTest, ARequestedSizeScalesTheBitmapAndTheWayBack) {
  const TFramePtr frame = SolidFrame(AV_PIX_FMT_YUV420P, 320, 240, YuvOf(kRed, kGreen, kBlue));
  // Scales 320×240 down to 161×90, an odd width.
  ASSERT_TRUE(converter.FrameToBitmap(frame.get(), 161, 90));
  TBitmap& bitmap = *converter.Bitmap();
  ASSERT_EQ(bitmap.Width(), 161);
  ASSERT_EQ(bitmap.Height(), 90);
  EXPECT_LE(MaxDeviation(bitmap, kBlue, kGreen, kRed), 3);

  // Painted white on the small bitmap, the whole full-size frame turns white.
  for (int y = 0; y < 90; ++y) std::fill_n(bitmap.ScanLine(y), 161 * 3, 255);
  // Write-back scales up to the frame's own 320×240 and leaves its size alone.
  ASSERT_TRUE(converter.BitmapToFrame(frame.get()));
  EXPECT_EQ(frame->width, 320);
  // A fresh converter reads the frame back without any state from `converter`.
  FrameConverter check;
  ASSERT_TRUE(check.FrameToBitmap(frame.get()));
  EXPECT_LE(MaxDeviation(*check.Bitmap(), 255, 255, 255), 3);
}

// A hook that paints a rectangle: the picture written back shows it, the rest keeps its pixels, and another
// reference to the decoded picture (as the decoder keeps for its reference frames) is left alone.
TEST_F(FrameConverterTest, APaintedBitmapGoesBackIntoTheDecodedPictureOnly) {
  for (const char* name : {"clip.mp4", "odd.mkv"}) {
    SCOPED_TRACE(name);
    ClipDecoder clip(name, AVMEDIA_TYPE_VIDEO);
    TFramePtr frame(lav::av_frame_alloc());
    ASSERT_TRUE(clip.Next(frame.get()));
    TFramePtr shared(lav::av_frame_alloc());
    // The extra reference plays the decoder's reference frame. Its picture must still equal
    // `before` at the end.
    ASSERT_GE(lav::av_frame_ref(shared.get(), frame.get()), 0);

    ASSERT_TRUE(converter.FrameToBitmap(frame.get()));
    TBitmap before;
    before.Assign(*converter.Bitmap());
    TBitmap& bitmap = *converter.Bitmap();
    const int left = 40, top = 30, right = 120, bottom = 90;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
        // In blue-green-red order this is blue 250, green 20, red 30.
        pixel[0] = 250, pixel[1] = 20, pixel[2] = 30;
      }
    ASSERT_TRUE(converter.BitmapToFrame(frame.get()));

    FrameConverter check;
    ASSERT_TRUE(check.FrameToBitmap(frame.get()));
    // A 4-pixel margin inside the rectangle keeps blurred edges from chroma subsampling out of the
    // check.
    EXPECT_LE(MaxDeviation(*check.Bitmap(), 250, 20, 30, left + 4, top + 4, right - 4, bottom - 4), 8);
    // Away from the rectangle the round trip through the frame's format keeps the picture: on average
    // closely, though the sharp colour edges of the test pattern ring a little.
    int64_t difference = 0, count = 0;
    // Rows from 4 below the rectangle to the bottom, all columns, are averaged per byte.
    for (int y = bottom + 4; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width() * 3; ++x, ++count)
        difference += std::abs(check.Bitmap()->ScanLine(y)[x] - before.ScanLine(y)[x]);
    EXPECT_LE(static_cast<double>(difference) / count, 3.0);

    ASSERT_TRUE(check.FrameToBitmap(shared.get()));
    // The untouched reference must convert to exactly the bytes seen before painting.
    EXPECT_EQ(std::memcmp(check.Bitmap()->Bits(), before.Bits(), before.ByteSize()), 0);
  }
}

}  // namespace
