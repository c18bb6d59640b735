#include "FFmpeg/PictureScaler.h"

#include "Platform/SlicePool.h"
#include "support/EngineTest.h"
#include "support/MediaFrames.h"

#include <algorithm>
#include <string>

namespace {

class PictureScalerTest : public EngineTest {
protected:
  TSlicePool pool{4};
};

// A target frame of the format and size, every byte set to `fill`, so rows a conversion leaves out show.
TFramePtr Target(AVPixelFormat format, int width, int height, uint8_t fill) {
  TFramePtr frame(lav::av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  EXPECT_GE(lav::av_frame_get_buffer(frame.get(), 0), 0);
  for (int plane = 0; plane < 4 && frame->buf[plane]; ++plane)
    std::fill_n(frame->buf[plane]->data, frame->buf[plane]->size, fill);
  return frame;
}

// Bands on the pool's threads give the bytes of the conversion in one go: to the hook's bitmaps and back, for
// the decoders' usual formats, odd sizes and scaling. Targets whose bands could differ are done in one go, and so
// are conversions whose trial shows that the libraries' bands differ (some ways back into 4:2:0 do).
TEST_F(PictureScalerTest, BandsGiveTheBytesOfTheConversionInOneGo) {
  struct Case {
    AVPixelFormat from;
    int width, height;
    AVPixelFormat to;
    int targetWidth, targetHeight;
    int flags;
    bool banded;    // contexts are made for bands
    bool mustBand;  // and a way of cutting them keeps the bytes
  };
  const int bicubic = SWS_BICUBIC;
  const Case cases[] = {
      {AV_PIX_FMT_YUV420P, 320, 240, AV_PIX_FMT_BGR24, 320, 240, bicubic, true, true},
      {AV_PIX_FMT_YUV420P, 1280, 720, AV_PIX_FMT_BGR24, 1280, 720, bicubic, true, true},
      {AV_PIX_FMT_YUV420P, 321, 241, AV_PIX_FMT_BGR24, 321, 241, bicubic, true, true},
      {AV_PIX_FMT_YUV422P, 320, 240, AV_PIX_FMT_BGR24, 320, 240, bicubic, true, true},
      {AV_PIX_FMT_YUV444P, 320, 240, AV_PIX_FMT_BGR24, 320, 240, bicubic, true, true},
      {AV_PIX_FMT_NV12, 320, 240, AV_PIX_FMT_BGR24, 320, 240, bicubic, true, true},
      {AV_PIX_FMT_YUV420P10LE, 320, 240, AV_PIX_FMT_BGR24, 320, 240, bicubic, true, true},
      {AV_PIX_FMT_GRAY8, 320, 240, AV_PIX_FMT_BGR24, 320, 240, bicubic, true, true},
      {AV_PIX_FMT_RGBA, 320, 240, AV_PIX_FMT_BGR24, 320, 240, bicubic, true, true},
      {AV_PIX_FMT_YUV420P, 320, 240, AV_PIX_FMT_BGR24, 161, 90, bicubic, true, true},
      {AV_PIX_FMT_YUV420P, 320, 240, AV_PIX_FMT_BGR24, 160, 120, SWS_FAST_BILINEAR, true, true},
      {AV_PIX_FMT_BGR24, 320, 240, AV_PIX_FMT_YUV420P, 320, 240, bicubic, true, true},
      {AV_PIX_FMT_BGR24, 1280, 720, AV_PIX_FMT_YUV420P, 1280, 720, bicubic, true, true},
      {AV_PIX_FMT_BGR24, 322, 242, AV_PIX_FMT_YUV420P, 322, 242, bicubic, true, false},
      {AV_PIX_FMT_BGR24, 320, 240, AV_PIX_FMT_YUV422P, 320, 240, bicubic, true, true},
      {AV_PIX_FMT_BGR24, 320, 240, AV_PIX_FMT_YUV444P, 320, 240, bicubic, true, true},
      {AV_PIX_FMT_BGR24, 320, 240, AV_PIX_FMT_NV12, 320, 240, bicubic, true, false},
      {AV_PIX_FMT_BGR24, 320, 240, AV_PIX_FMT_YUV420P10LE, 320, 240, bicubic, true, false},
      {AV_PIX_FMT_BGR24, 161, 90, AV_PIX_FMT_YUV420P, 320, 240, bicubic, true, false},
      // An odd height cannot be cut on the chroma rows' edges; few bits a component may carry dither down.
      {AV_PIX_FMT_BGR24, 321, 241, AV_PIX_FMT_YUV420P, 321, 241, bicubic, false, false},
      {AV_PIX_FMT_BGR24, 320, 240, AV_PIX_FMT_BGR8, 320, 240, bicubic, false, false},
      {AV_PIX_FMT_BGR24, 320, 240, AV_PIX_FMT_MONOBLACK, 320, 240, bicubic, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(lav::av_get_pix_fmt_name(c.from)) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " to " + lav::av_get_pix_fmt_name(c.to) + " " +
                 std::to_string(c.targetWidth) + "x" + std::to_string(c.targetHeight));
    const TFramePtr source = PatternFrame(c.from, c.width, c.height);
    TPictureScaler oneGo, banded;
    ASSERT_TRUE(oneGo.Prepare(c.width, c.height, c.from, c.targetWidth, c.targetHeight, c.to, c.flags));
    ASSERT_TRUE(banded.Prepare(c.width, c.height, c.from, c.targetWidth, c.targetHeight, c.to, c.flags, 4));
    EXPECT_EQ(oneGo.Bands(), 1);
    EXPECT_EQ(banded.Bands() > 1, c.banded);
    const TFramePtr expected = Target(c.to, c.targetWidth, c.targetHeight, 0x00);
    const TFramePtr actual = Target(c.to, c.targetWidth, c.targetHeight, 0xff);
    ASSERT_TRUE(oneGo.Scale(source->data, source->linesize, expected->data, expected->linesize, nullptr));
    // Twice: the second round reuses the contexts, the frames that describe the planes and the trial's verdict.
    // Dithered targets carry errors over from one picture to the next, so only their first round compares.
    for (int round = 0; round < (c.banded ? 2 : 1); ++round) {
      const SwsContext* context = banded.Context();
      ASSERT_TRUE(banded.Scale(source->data, source->linesize, actual->data, actual->linesize, &pool));
      ASSERT_TRUE(PictureBytes(actual.get()) == PictureBytes(expected.get()));
      ASSERT_TRUE(banded.Prepare(c.width, c.height, c.from, c.targetWidth, c.targetHeight, c.to, c.flags, 4));
      EXPECT_EQ(banded.Context(), context);
    }
    // The hook's conversions, into its bitmaps and back into 4:2:0, find a way of cutting that keeps the bytes.
    if (c.mustBand) {
      EXPECT_NE(banded.Mode(), TPictureScaler::TMode::OneGo);
    }
    // Without a pool the same scaler converts in one go.
    if (c.banded) {
      const TFramePtr alone = Target(c.to, c.targetWidth, c.targetHeight, 0x55);
      ASSERT_TRUE(banded.Scale(source->data, source->linesize, alone->data, alone->linesize, nullptr));
      EXPECT_TRUE(PictureBytes(alone.get()) == PictureBytes(expected.get()));
    }
  }
}

// The way from the hook's bitmaps back into 4:2:0 is done by the project's own rows where they give the library's
// bytes: compared with the library's conversion in one go for sizes whose rows end inside a vector step, the
// smallest pictures (only first and last rows) and a picture the rows of which lie far apart in memory.
TEST_F(PictureScalerTest, OwnRowsGiveTheLibrarysBytesFromBitmapsTo420) {
  struct Case {
    int width, height, padding;
  };
  const Case cases[] = {{1280, 720, 0}, {322, 242, 0}, {30, 10, 0}, {16, 6, 0}, {2, 2, 0}, {642, 8, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const TFramePtr source = PatternFrame(AV_PIX_FMT_BGR24, c.width + c.padding, c.height);
    source->width = c.width;
    TSwsContextPtr library(lav::sws_getContext(c.width, c.height, AV_PIX_FMT_BGR24, c.width, c.height,
                                               AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    ASSERT_TRUE(library);
    const TFramePtr expected = Target(AV_PIX_FMT_YUV420P, c.width, c.height, 0x00);
    ASSERT_GT(lav::sws_scale(library.get(), source->data, source->linesize, 0, c.height, expected->data,
                             expected->linesize),
              0);
    for (TSlicePool* with : {static_cast<TSlicePool*>(nullptr), &pool}) {
      TPictureScaler scaler;
      ASSERT_TRUE(scaler.Prepare(c.width, c.height, AV_PIX_FMT_BGR24, c.width, c.height, AV_PIX_FMT_YUV420P,
                                 SWS_BICUBIC, with ? with->Slices() : 1));
      const TFramePtr actual = Target(AV_PIX_FMT_YUV420P, c.width, c.height, 0xff);
      ASSERT_TRUE(scaler.Scale(source->data, source->linesize, actual->data, actual->linesize, with));
      EXPECT_TRUE(PictureBytes(actual.get()) == PictureBytes(expected.get()));
      // The libraries of the machines the project is built on round as the own rows do.
      EXPECT_EQ(scaler.Mode(), TPictureScaler::TMode::OwnRows);
    }
  }
}

TEST_F(PictureScalerTest, ConversionsTheLibrariesCannotDoAreRefused) {
  TPictureScaler scaler;
  EXPECT_FALSE(scaler.Prepare(64, 48, AV_PIX_FMT_VAAPI, 64, 48, AV_PIX_FMT_BGR24, SWS_BICUBIC, 4));
  EXPECT_EQ(scaler.Context(), nullptr);
  const uint8_t* none[4] = {};
  uint8_t* target[4] = {};
  const int strides[4] = {};
  EXPECT_FALSE(scaler.Scale(none, strides, target, strides, &pool));
}

}  // namespace
