#include "FFmpeg/VideoFilterPath.h"

#include "FFmpegLoader/LavError.h"
#include "FFmpeg/FrameConverter.h"
#include "support/EngineTest.h"
#include "support/MediaFrames.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const TComponents kBorder = YuvOf(0, 200, 0);
const TComponents kWindow = YuvOf(200, 60, 40);

// A picture whose bands (left, top, right, bottom) are border-coloured around a window of another colour.
TFramePtr FramedPicture(int width, int height, int left, int top, int right, int bottom, int64_t pts,
                        AVPixelFormat format = AV_PIX_FMT_YUV420P) {
  TFramePtr frame = SolidFrame(format, width, height, kBorder);
  FillRect(frame.get(), left, top, width - right, height - bottom, kWindow);
  frame->pts = pts;
  return frame;
}

// The largest distance of any pixel in [left, right) × [top, bottom) of the picture from an RGB colour;
// a right or bottom of 0 reaches the picture's edge.
int DistanceFrom(const AVFrame* picture, int red, int green, int blue, int left = 0, int top = 0, int right = 0,
                 int bottom = 0) {
  FrameConverter converter;
  EXPECT_TRUE(converter.FrameToBitmap(picture));
  const TBitmap& bitmap = *converter.Bitmap();
  int worst = 0;
  for (int y = top; y < (bottom ? bottom : bitmap.Height()); ++y)
    for (int x = left; x < (right ? right : bitmap.Width()); ++x) {
      const uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
      worst = std::max({worst, std::abs(pixel[0] - blue), std::abs(pixel[1] - green), std::abs(pixel[2] - red)});
    }
  return worst;
}

int DistanceFromWindow(const AVFrame* picture) { return DistanceFrom(picture, 200, 60, 40); }

std::vector<TFramePtr> PullAll(TVideoFilterPath& path) {
  std::vector<TFramePtr> pictures;
  for (TFramePtr picture(lav::av_frame_alloc()); path.Pull(picture.get()); picture.reset(lav::av_frame_alloc()))
    pictures.push_back(std::move(picture));
  return pictures;
}

class VideoFilterPathTest : public EngineTest {
protected:
  TVideoFilterPath path;
};

TEST_F(VideoFilterPathTest, CropsTheBandsAndScalesToTheEncodersSizeAndFormat) {
  struct Case {
    int left, top, right, bottom;
    int width, height;  // asked of the path; 0 keeps the cropped size
    std::vector<AVPixelFormat> formats;
    int expectedWidth, expectedHeight;
    AVPixelFormat expectedFormat;
  };
  const Case cases[] = {
      {40, 20, 60, 30, 110, 96, {AV_PIX_FMT_YUV422P}, 110, 96, AV_PIX_FMT_YUV422P},
      {40, 20, 60, 30, 0, 0, {AV_PIX_FMT_YUV420P}, 220, 190, AV_PIX_FMT_YUV420P},
      {40, 20, 60, 30, 320, 240, {AV_PIX_FMT_RGB24}, 320, 240, AV_PIX_FMT_RGB24},
      {0, 0, 0, 0, 176, 144, {AV_PIX_FMT_YUV420P}, 176, 144, AV_PIX_FMT_YUV420P},
      {0, 2, 0, 2, 0, 0, {}, 320, 236, AV_PIX_FMT_YUV420P},
      // An encoder's list: the path picks one it has, and says which.
      {8, 0, 8, 0, 152, 120, {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P}, 152, 120, AV_PIX_FMT_YUV420P},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) + "," + std::to_string(c.right) + "," +
                 std::to_string(c.bottom) + " -> " + std::to_string(c.width) + "x" + std::to_string(c.height));
    TVideoPathTarget target;
    target.CropLeft = c.left, target.CropTop = c.top, target.CropRight = c.right, target.CropBottom = c.bottom;
    target.Width = c.width, target.Height = c.height;
    target.PixelFormats = c.formats;
    path.Open({320, 240, AV_PIX_FMT_YUV420P, {1, 25}, {1, 1}}, target);
    EXPECT_EQ(path.OutputWidth(), c.expectedWidth);
    EXPECT_EQ(path.OutputHeight(), c.expectedHeight);
    EXPECT_EQ(path.OutputPixelFormat(), c.expectedFormat);

    for (int64_t pts : {0, 1, 2}) path.Push(FramedPicture(320, 240, c.left, c.top, c.right, c.bottom, pts).get());
    path.Push(nullptr);
    const std::vector<TFramePtr> pictures = PullAll(path);
    EXPECT_TRUE(path.Ended());
    ASSERT_EQ(pictures.size(), 3u);
    for (int64_t i = 0; i < 3; ++i) {
      const AVFrame* picture = pictures[i].get();
      EXPECT_EQ(picture->width, c.expectedWidth);
      EXPECT_EQ(picture->height, c.expectedHeight);
      EXPECT_EQ(picture->format, c.expectedFormat);
      EXPECT_EQ(picture->pts, i);
      // Nothing of the bands is left: the picture is the window, stretched.
      EXPECT_LE(DistanceFromWindow(picture), 6);
    }
  }
}

TEST_F(VideoFilterPathTest, DecodedClipsGoThroughAndKeepTheirTimeStamps) {
  for (const char* name : {"clip.mp4", "odd.mkv"}) {
    SCOPED_TRACE(name);
    ClipDecoder clip(name, AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(clip.IsOpen());
    const AVCodecContext* decoder = clip.Decoder();
    TVideoPathTarget target;
    target.CropLeft = target.CropRight = 1;
    target.Width = 200, target.Height = 150;
    target.PixelFormats = {AV_PIX_FMT_YUV420P};
    path.Open({decoder->width, decoder->height, decoder->pix_fmt, clip.Stream()->time_base,
               decoder->sample_aspect_ratio},
              target);
    EXPECT_EQ(path.OutputTimeBase().num, clip.Stream()->time_base.num);
    EXPECT_EQ(path.OutputTimeBase().den, clip.Stream()->time_base.den);

    std::vector<int64_t> pushed;
    std::vector<TFramePtr> pictures;
    TFramePtr frame(lav::av_frame_alloc());
    while (clip.Next(frame.get())) {
      frame->pts = frame->best_effort_timestamp;
      pushed.push_back(frame->pts);
      EXPECT_FALSE(path.Push(frame.get()));
      for (TFramePtr& picture : PullAll(path)) pictures.push_back(std::move(picture));
    }
    path.Push(nullptr);
    for (TFramePtr& picture : PullAll(path)) pictures.push_back(std::move(picture));
    ASSERT_EQ(pictures.size(), pushed.size());
    EXPECT_EQ(pushed.size(), 75u);
    for (size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_EQ(pictures[i]->pts, pushed[i]);
      EXPECT_EQ(pictures[i]->width, 200);
      EXPECT_EQ(pictures[i]->height, 150);
    }
  }
}

TEST_F(VideoFilterPathTest, AUserChainRunsAfterTheScaler) {
  TVideoPathTarget target;
  target.Width = 160, target.Height = 120;
  target.Filters = "crop=iw/2:ih:0:0";
  target.PixelFormats = {AV_PIX_FMT_YUV420P};
  path.Open({320, 240, AV_PIX_FMT_YUV420P, {1, 25}, {0, 1}}, target);
  EXPECT_EQ(path.OutputWidth(), 80);
  EXPECT_EQ(path.OutputHeight(), 120);

  target.Filters = "nosuchfilter=1";
  try {
    path.Open({320, 240, AV_PIX_FMT_YUV420P, {1, 25}, {0, 1}}, target);
    ADD_FAILURE() << "an unknown filter was accepted";
  } catch (const FFmpegException& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Error opening filters: ", 0), 0u) << error.what();
  }
  EXPECT_FALSE(path.IsOpen());
}

// The output option builder's crop, scale and pad text for a 480x480 source with the job's crop, letter-boxed
// into 320x240. Its crop names its arguments; read in the older left:top:width:height order, the numbers
// would keep a 10-pixel sliver of border.
TEST_F(VideoFilterPathTest, TheBuildersNamedCropKeepsTheWindowAndPadsIt) {
  struct Case {
    int left, top, right, bottom;  // the job's crop, which is also where the source's bands are
    const char* filters;
    int padLeft, padTop;  // where the 240x240 window lands in the 320x240 picture
  };
  const Case cases[] = {
      {10, 10, 10, 10, "crop=w=460:h=460:x=10:y=10,scale=240:240,pad=320:240:40:0", 40, 0},
      // Uneven bands: a width and height or an x and y taken for each other would show the border.
      {36, 8, 4, 72, "crop=w=440:h=400:x=36:y=8,scale=240:240,pad=320:240:40:0", 40, 0},
      // The same names in the older order mean the same crop.
      {36, 8, 4, 72, "crop=x=36:y=8:w=440:h=400,scale=240:240,pad=320:240:40:0", 40, 0},
      {20, 0, 20, 0, "crop=w=440:h=480:x=20:y=0,scale=240:240,pad=320:240:0:0", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filters);
    TVideoPathTarget target;
    target.Filters = c.filters;
    target.PixelFormats = {AV_PIX_FMT_YUV420P};
    path.Open({480, 480, AV_PIX_FMT_YUV420P, {1, 25}, {1, 1}}, target);
    EXPECT_EQ(path.OutputWidth(), 320);
    EXPECT_EQ(path.OutputHeight(), 240);
    path.Push(FramedPicture(480, 480, c.left, c.top, c.right, c.bottom, 0).get());
    path.Push(nullptr);
    const std::vector<TFramePtr> pictures = PullAll(path);
    ASSERT_EQ(pictures.size(), 1u);
    const AVFrame* picture = pictures[0].get();
    ASSERT_EQ(picture->width, 320);
    ASSERT_EQ(picture->height, 240);
    // The scaler blends a pixel or two at the window's edges with the black padding.
    const int right = c.padLeft + 240;
    EXPECT_LE(DistanceFrom(picture, 200, 60, 40, c.padLeft + 2, 2, right - 2, 238), 8);
    if (c.padLeft > 0) {
      EXPECT_LE(DistanceFrom(picture, 0, 0, 0, 0, 0, c.padLeft - 2, 0), 20);
    }
    EXPECT_LE(DistanceFrom(picture, 0, 0, 0, right + 2, 0, 0, 0), 20);
  }
}

TEST_F(VideoFilterPathTest, ASizeChangeMidStreamRebuildsThePathWithScaledBands) {
  TVideoPathTarget target;
  target.CropLeft = 40, target.CropTop = 20, target.CropRight = 60, target.CropBottom = 30;
  target.Width = 176, target.Height = 144;
  target.PixelFormats = {AV_PIX_FMT_YUV420P};
  path.Open({320, 240, AV_PIX_FMT_YUV420P, {1, 25}, {1, 1}}, target);

  // Nothing is pulled until the end: pictures of the replaced path must not be lost.
  int64_t pts = 0;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(path.Push(FramedPicture(320, 240, 40, 20, 60, 30, pts++).get()));
  EXPECT_TRUE(path.Push(FramedPicture(640, 480, 80, 40, 120, 60, pts++).get()));
  EXPECT_EQ(path.Source().Width, 640);
  EXPECT_EQ(path.Target().CropLeft, 80);
  EXPECT_EQ(path.Target().CropBottom, 60);
  EXPECT_FALSE(path.Push(FramedPicture(640, 480, 80, 40, 120, 60, pts++).get()));
  // A new pixel format counts as a change too; odd scaled bands are kept even.
  EXPECT_TRUE(path.Push(FramedPicture(330, 250, 40, 20, 60, 30, pts++, AV_PIX_FMT_YUV444P).get()));
  EXPECT_EQ(path.Target().CropLeft, 40);  // 40 × 330 / 320 = 41.25
  EXPECT_EQ(path.Target().CropTop, 20);   // 20 × 250 / 240 = 20.8
  path.Push(nullptr);

  const std::vector<TFramePtr> pictures = PullAll(path);
  ASSERT_EQ(pictures.size(), 6u);
  for (int64_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pictures[i]->pts, i);
    EXPECT_EQ(pictures[i]->width, 176);
    EXPECT_EQ(pictures[i]->height, 144);
    EXPECT_EQ(pictures[i]->format, AV_PIX_FMT_YUV420P);
    // The last picture's bands were cut a pixel short of its frame, which may tint its edge.
    if (i < 5) {
      EXPECT_LE(DistanceFromWindow(pictures[i].get()), 6);
    }
  }
  EXPECT_TRUE(path.Ended());
}

}  // namespace
