#include "edit/FrameEffects.h"

#include "Platform/Bitmap.h"
#include "support/AppFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TBgr = std::array<int, 3>;

void Fill(TBitmap& bitmap, const TBgr& bgr) {
  for (int row = 0; row < bitmap.Height(); ++row)
    for (int col = 0; col < bitmap.Width(); ++col)
      for (int c = 0; c < 3; ++c) bitmap.ScanLine(row)[col * 3 + c] = static_cast<uint8_t>(bgr[c]);
}

TBgr At(const TBitmap& bitmap, int col, int row) {
  const uint8_t* p = bitmap.ScanLine(row) + col * 3;
  return {p[0], p[1], p[2]};
}

// Every value 0..255 on each channel, in three different orders, so that no pixel is grey.
TBitmap& Ramp(TBitmap& bitmap) {
  bitmap.SetSize(256, 2);
  for (int col = 0; col < 256; ++col)
    for (int row = 0; row < 2; ++row) {
      uint8_t* p = bitmap.ScanLine(row) + col * 3;
      p[0] = static_cast<uint8_t>(col);
      p[1] = static_cast<uint8_t>(255 - col);
      p[2] = static_cast<uint8_t>((col * 7 + row * 100) % 256);
    }
  return bitmap;
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int row = 0; row < a.Height(); ++row)
    if (!std::equal(a.ScanLine(row), a.ScanLine(row) + a.Width() * 3, b.ScanLine(row))) return false;
  return true;
}

// One pixel through the effects of an edit.
TBgr Effects(const TBgr& pixel, int brightness, int contrast, int saturation, int exposure) {
  TBitmap frame(1, 1);
  Fill(frame, pixel);
  TFrameEdits edits;
  edits.Brightness = brightness;
  edits.Contrast = contrast;
  edits.Saturation = saturation;
  edits.Exposure = exposure;
  TPictureCache pictures;
  ProcessFrame(frame, edits, pictures);
  return At(frame, 0, 0);
}

}  // namespace

TEST(FrameEffects, NeutralSettingsKeepEveryPixel) {
  // 256/0/256 runs the colour routine with tables that change nothing; 255/0/255 does not run it (with 255 the
  // brightness table alone would darken: 2 -> 1).
  for (const auto& [b, s] : {std::pair{256, 256}, {255, 255}, {256, 255}}) {
    TBitmap source, frame;
    Ramp(source);
    Ramp(frame);
    TFrameEdits edits;
    edits.Brightness = b;
    edits.Saturation = s;
    TPictureCache pictures;
    ProcessFrame(frame, edits, pictures);
    EXPECT_TRUE(SamePixels(frame, source)) << b << "/" << s;
  }
  TBitmap frame;
  AdjustColors(Ramp(frame), 255, 0, 256);
  EXPECT_EQ(At(frame, 2, 0)[0], 1) << "brightness 255 is a slight darkening once the routine runs";
}

TEST(FrameEffects, ColourAndExposureTables) {
  struct TCase {
    TBgr In;
    int B, C, S, X;
    TBgr Out;
  };
  const TCase cases[] = {
      {{30, 60, 240}, 256, 0, 0, 0, {110, 110, 110}},  // no saturation: the channels' mean
      {{30, 60, 240}, 256, 0, 512, 0, {0, 10, 255}},   // double weights push the channels apart
      {{0, 10, 200}, 512, 0, 256, 0, {0, 19, 255}},    // double brightness: 2j - 1
      {{0, 128, 255}, 0, 0, 256, 0, {1, 1, 1}},        // brightness 0: K[1]
      {{0, 128, 255}, 0, -50, 256, 0, {50, 50, 50}},   // ... with contrast: K[1] of that table
      {{0, 128, 255}, 256, -100, 256, 0, {170, 170, 170}},
      {{0, 100, 250}, 256, 50, 256, 0, {0, 71, 255}},  // the pivot is 170: 100 -> 170 - 70 * sqrt(2)
      {{0, 64, 255}, 256, 0, 256, 128, {0, 139, 255}},
      {{0, 64, 255}, 256, 0, 256, -128, {0, 0, 255}},
      {{0, 200, 255}, 256, 0, 256, -16, {0, 189, 255}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Effects(c.In, c.B, c.C, c.S, c.X), c.Out) << c.B << "/" << c.C << "/" << c.S << "/" << c.X;

  TBitmap at99, at100;
  AdjustColors(Ramp(at99), 300, 99, 200);
  AdjustColors(Ramp(at100), 300, 100, 200);
  EXPECT_TRUE(SamePixels(at99, at100)) << "contrast 100 is taken as 99";

  // The effects step is the colour routine followed by the exposure routine, however it is carried out.
  for (const auto& [b, c, s, x] : {std::array{300, 99, 200, 40}, {0, -30, 512, -255}, {512, 100, 0, 512}}) {
    TBitmap oneByOne, together;
    AdjustColors(Ramp(oneByOne), b, c, s);
    AdjustExposure(oneByOne, x);
    TFrameEdits edits;
    edits.Brightness = b;
    edits.Contrast = c;
    edits.Saturation = s;
    edits.Exposure = x;
    TPictureCache pictures;
    ProcessFrame(Ramp(together), edits, pictures);
    EXPECT_TRUE(SamePixels(oneByOne, together)) << b << "/" << c << "/" << s << "/" << x;
  }
}

// Frames tall enough to be cut into bands, with settings that change from frame to frame, get the pixels each
// setting gives their rows one at a time on a fresh thread, whose tables are made for that setting alone.
TEST(FrameEffects, BandsAndChangingSettingsGiveEveryRowItsOwnResult) {
  const std::array<int, 4> settings[] = {
      {300, 20, 300, 40}, {200, -40, 100, 0}, {300, 20, 300, 40}, {255, 0, 255, -100}, {300, 20, 300, 0}};
  for (const auto& [b, c, s, x] : settings) {
    TFrameEdits edits;
    edits.Brightness = b;
    edits.Contrast = c;
    edits.Saturation = s;
    edits.Exposure = x;
    TBitmap frame(257, 301);
    for (int row = 0; row < frame.Height(); ++row)
      for (int i = 0; i < frame.Width() * 3; ++i)
        frame.ScanLine(row)[i] = static_cast<uint8_t>((i * 2654435761u ^ row * 40503u) >> 11);
    std::vector<TBitmap> rows(static_cast<size_t>(frame.Height()));
    for (int row = 0; row < frame.Height(); ++row) {
      rows[static_cast<size_t>(row)].SetSize(frame.Width(), 1);
      std::copy_n(frame.ScanLine(row), frame.Width() * 3, rows[static_cast<size_t>(row)].ScanLine(0));
    }
    TPictureCache pictures;
    ProcessFrame(frame, edits, pictures);
    std::thread([&] {
      TPictureCache own;
      for (TBitmap& row : rows) ProcessFrame(row, edits, own);
    }).join();
    int wrong = 0;
    for (int row = 0; row < frame.Height(); ++row)
      wrong += !std::equal(frame.ScanLine(row), frame.ScanLine(row) + frame.Width() * 3,
                           rows[static_cast<size_t>(row)].ScanLine(0));
    EXPECT_EQ(wrong, 0) << b << "/" << c << "/" << s << "/" << x;
  }
}

TEST(FrameEffects, BlendIsClippedAtTheFrameEdges) {
  struct TCase {
    int Left, Top;
    int Changed;  // pixels of the 10x8 frame that the 4x3 picture covers
  };
  const TCase cases[] = {{0, 0, 12}, {8, 6, 4}, {9, 7, 1}, {10, 0, 0}, {0, 8, 0}, {-2, -1, 4}, {-4, 0, 0}};
  TBitmap picture(4, 3);
  Fill(picture, {200, 200, 200});
  for (const TCase& c : cases) {
    TBitmap frame(10, 8);
    Fill(frame, {100, 100, 100});
    BlendPicture(frame, picture, c.Left, c.Top, 128, 1);
    int changed = 0;
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 10; ++col) {
        const TBgr pixel = At(frame, col, row);
        const bool inside = col >= c.Left && col < c.Left + 4 && row >= c.Top && row < c.Top + 3;
        EXPECT_EQ(pixel, (inside ? TBgr{150, 150, 150} : TBgr{100, 100, 100})) << col << "," << row;
        changed += inside;
      }
    EXPECT_EQ(changed, c.Changed) << c.Left << "," << c.Top;
  }
}

TEST(FrameEffects, BlendStyles) {
  struct TCase {
    TBgr Picture;
    int Opacity, Style;
    TBgr Out;
  };
  const TCase cases[] = {
      {{200, 0, 255}, 0, 1, {100, 50, 20}},    // no opacity: unchanged
      {{200, 0, 255}, 64, 1, {125, 37, 78}},   // (192 F + 64 P) div 256
      {{255, 255, 255}, 10, 2, {100, 50, 20}},  // multiply by white: unchanged, opacity ignored
      {{0, 0, 0}, 255, 2, {0, 0, 0}},          // by black: black
      {{128, 255, 51}, 0, 2, {50, 50, 4}},
  };
  for (const TCase& c : cases) {
    TBitmap frame(3, 3), picture(1, 1);
    Fill(frame, {100, 50, 20});
    Fill(picture, c.Picture);
    BlendPicture(frame, picture, 1, 1, c.Opacity, c.Style);
    EXPECT_EQ(At(frame, 1, 1), c.Out) << c.Opacity << "/" << c.Style;
    EXPECT_EQ(At(frame, 0, 0), (TBgr{100, 50, 20}));
  }
}

namespace {

// A grey frame with a red text and a picture, darkened to half: where each lands tells the order of the steps.
struct TOrderResult {
  int TextRed = 0;  // the reddest pixel of the text
  TBgr Picture{};   // the middle of the picture
  TBgr Background{};
};

TOrderResult Order(bool processText, bool processImage, const QString& pictureFile) {
  EnsureApplication();  // fonts
  TBitmap frame(120, 60);
  Fill(frame, {100, 100, 100});
  TFrameEdits edits;
  edits.Text = "KV";
  edits.Font = QFont("DejaVu Sans", 1, QFont::Bold);
  edits.Font.setPixelSize(28);
  edits.TextColor = Qt::red;
  edits.TextLeft = 2;
  edits.TextTop = 2;
  edits.Picture = pictureFile;
  edits.ImageLeft = 80;
  edits.ImageTop = 20;
  edits.ImageAlpha = 255;
  edits.Brightness = 128;
  edits.Saturation = 256;
  edits.ProcessText = processText;
  edits.ProcessImage = processImage;
  TPictureCache pictures;
  ProcessFrame(frame, edits, pictures);
  TOrderResult result;
  for (int row = 0; row < 40; ++row)
    for (int col = 0; col < 70; ++col) result.TextRed = std::max(result.TextRed, At(frame, col, row)[2]);
  result.Picture = At(frame, 90, 30);
  result.Background = At(frame, 110, 5);
  return result;
}

QString WritePicture(const std::string& file, QColor colour, int size = 20) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(colour);
  const QString name = QString::fromStdString(file);
  EXPECT_TRUE(image.save(name, "BMP"));
  return name;
}

}  // namespace

TEST(FrameEffects, TheTwoSwitchesOrderTextEffectsAndPicture) {
  TempDir dir;
  const QString picture = WritePicture(dir.File("mark.bmp"), QColor(200, 200, 200));
  // Half brightness maps j to (j + 1) div 2: the grey 100 becomes 50, red 255 becomes 128. A full-opacity
  // picture of 200 over grey gives (F + 255 * 200) div 256 = 199, or 100 once darkened.
  struct TCase {
    bool Text, Image;
    int TextRed, Picture;
  };
  const TCase cases[] = {{true, false, 128, 199}, {false, true, 255, 100}, {true, true, 128, 100},
                         {false, false, 255, 199}};
  for (const TCase& c : cases) {
    const TOrderResult result = Order(c.Text, c.Image, picture);
    EXPECT_EQ(result.TextRed, c.TextRed) << c.Text << c.Image;
    EXPECT_EQ(result.Picture, (TBgr{c.Picture, c.Picture, c.Picture})) << c.Text << c.Image;
    EXPECT_EQ(result.Background, (TBgr{50, 50, 50}));
  }
}

TEST(FrameEffects, ThePictureFileIsReadAgainWhenItChanges) {
  TempDir dir;
  const std::string file = dir.File("mark.bmp");
  TPictureCache pictures;
  WritePicture(file, QColor(10, 20, 30));
  EXPECT_EQ(At(pictures.Load(QString::fromStdString(file)), 0, 0), (TBgr{30, 20, 10}));

  // Same size, and a modification time set back to the old one's neighbourhood: only the time differs.
  const auto written = fs::last_write_time(file);
  WritePicture(file, QColor(40, 50, 60));
  fs::last_write_time(file, written + std::chrono::seconds(1));
  const TBitmap& again = pictures.Load(QString::fromStdString(file));
  EXPECT_EQ(At(again, 5, 5), (TBgr{60, 50, 40}));
  WritePicture(file, QColor(70, 80, 90), 30);
  fs::last_write_time(file, written + std::chrono::seconds(1));
  EXPECT_EQ(pictures.Load(QString::fromStdString(file)).Width(), 30) << "a new size alone is enough";

  // A picture that cannot be read fails the frame; the next frame tries again.
  fs::remove(file);
  EXPECT_THROW(pictures.Load(QString::fromStdString(file)), std::runtime_error);
  std::ofstream(dir.File("text.bmp")) << "not a picture";
  EXPECT_THROW(pictures.Load(QString::fromStdString(dir.File("text.bmp"))), std::runtime_error);
  WritePicture(file, QColor(1, 2, 3));
  EXPECT_EQ(At(pictures.Load(QString::fromStdString(file)), 0, 0), (TBgr{3, 2, 1}));
}

TEST(FrameEffects, OnlyEditsThatChangeFramesNeedTheHook) {
  struct TCase {
    const char* Name;
    void (*Edit)(TlvFilesRecord&);
    bool Change;
  };
  const TCase cases[] = {
      {"a new row", [](TlvFilesRecord&) {}, false},
      {"256/0/256", [](TlvFilesRecord& r) { r.Brightness = 256, r.Saturation = 256; }, false},
      {"256/0/255", [](TlvFilesRecord& r) { r.Brightness = 256; }, false},
      {"255/0/256", [](TlvFilesRecord& r) { r.Saturation = 256; }, true},
      {"contrast", [](TlvFilesRecord& r) { r.Contrast = 1; }, true},
      {"exposure", [](TlvFilesRecord& r) { r.Exposure = -1; }, true},
      {"text", [](TlvFilesRecord& r) { r.MarkText = " "; }, true},
      {"picture", [](TlvFilesRecord& r) { r.MarkImage = "mark.bmp"; }, true},
  };
  for (const TCase& c : cases) {
    TlvFilesRecord job;
    c.Edit(job);
    EXPECT_EQ(TFrameEdits::Of(job).ChangeAnything(), c.Change) << c.Name;
  }
  // The one that the list above calls a change really changes a frame.
  TBitmap frame, source;
  TlvFilesRecord job;
  job.Saturation = 256;
  TPictureCache pictures;
  ProcessFrame(Ramp(frame), TFrameEdits::Of(job), pictures);
  EXPECT_FALSE(SamePixels(frame, Ramp(source)));
}

TEST(FrameEffects, CropFrameOutlinesTheStoredCrop) {
  TlvFilesRecord job;
  job.CropLeft = 6;
  job.CropTop = 4;
  job.CropRight = 8;
  job.CropBottom = 10;
  const TBgr white{255, 255, 255}, green{0, 128, 0};
  for (const bool inset : {false, true}) {
    SCOPED_TRACE(inset ? "inset" : "plain");
    TBitmap frame(40, 30);
    Fill(frame, white);
    DrawCropFrame(frame, job, inset);
    const int left = job.CropLeft + (inset ? 1 : 0), top = job.CropTop + (inset ? 1 : 0);
    const int right = 40 - job.CropRight - (inset ? 2 : 0), bottom = 30 - job.CropBottom - (inset ? 2 : 0);
    const int midRow = (top + bottom) / 2, midCol = (left + right) / 2;
    // The two-pixel line straddles each edge; the middle of the kept area and the cut margins stay as they were.
    const auto greenNear = [&](int col, int row, bool horizontal) {
      for (int d = -1; d <= 1; ++d)
        if (At(frame, horizontal ? col + d : col, horizontal ? row : row + d) == green) return true;
      return false;
    };
    EXPECT_TRUE(greenNear(left, midRow, true));
    EXPECT_TRUE(greenNear(right - 1, midRow, true));
    EXPECT_TRUE(greenNear(midCol, top, false));
    EXPECT_TRUE(greenNear(midCol, bottom - 1, false));
    EXPECT_EQ(At(frame, midCol, midRow), white);
    EXPECT_EQ(At(frame, 1, midRow), white);
    EXPECT_EQ(At(frame, 38, midRow), white);
    EXPECT_EQ(At(frame, midCol, 28), white);
  }
}
