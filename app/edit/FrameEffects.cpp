#include "edit/FrameEffects.h"

#include "Platform/Bitmap.h"
#include "Platform/SlicePool.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace {

using TTable = std::array<uint8_t, 256>;

uint8_t Clamp255(int64_t value) { return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255)); }

// std::nearbyint in the default rounding mode rounds halves to even.
int64_t RoundEven(double value) { return static_cast<int64_t>(std::nearbyint(value)); }

struct TColorTables {
  TTable L{};                      // brightness, then contrast
  std::array<uint32_t, 256> W{};   // saturation weights
};

TColorTables ColorTables(int brightness, int contrast, int saturation) {
  if (contrast == 100) contrast = 99;
  // Outside its range the unsigned weights would wrap around; the slider never goes there.
  saturation = std::clamp(saturation, 0, 512);
  // The two branches use constants of different precision; both are kept so that results match stored work.
  const double factor = contrast > 0 ? 1.0 / std::cos(contrast * 0.015707963267948967)
                                     : std::cos(contrast * 0.015708);
  TTable k{};
  for (int i = 0; i < 256; ++i) k[i] = Clamp255(RoundEven((i - 170) * factor + 170));
  TColorTables tables;
  for (int j = 0; j < 256; ++j) {
    const int64_t n = int64_t{brightness} * (j - 1) + 256;
    tables.L[j] = k[Clamp255(n / 256)];
  }
  for (uint32_t i = 0; i < 256; ++i) tables.W[i] = (i + 1) * static_cast<uint32_t>(saturation) / 256;
  return tables;
}

bool ColorsRun(int brightness, int contrast, int saturation) {
  return brightness != 255 || contrast != 0 || saturation != 255;
}

// True when the tables map every pixel onto itself: L is the identity and W[i] - i is one constant.
bool ColorsKeepEverything(int brightness, int contrast, int saturation) {
  if (!ColorsRun(brightness, contrast, saturation)) return true;
  const TColorTables tables = ColorTables(brightness, contrast, saturation);
  for (int i = 0; i < 256; ++i)
    if (tables.L[i] != i || int64_t{tables.W[i]} - i != int64_t{tables.W[0]}) return false;
  return true;
}

// Below this many rows a frame is done by the calling thread alone: handing bands over would cost more.
constexpr int kMinBandRows = 64;

// Calls work(first, last) on bands of the frame's rows, at once on the calling thread's slice pool.
void ForRowBands(const TBitmap& frame, const std::function<void(int first, int last)>& work) {
  if (frame.Height() < 2 * kMinBandRows) {
    work(0, frame.Height());
    return;
  }
  TSlicePool& pool = TSlicePool::OfThisThread();
  const int bands = std::min(pool.Slices(), frame.Height() / kMinBandRows);
  pool.Run(bands, [&](int band) {
    const TRowBand rows = RowBand(frame.Height(), band, bands);
    work(rows.First, rows.Last);
  });
}

// Maps every byte of the frame's pixels through one table, row by row (the padding is left alone).
void MapBytes(TBitmap& frame, const TTable& table) {
  const int bytes = frame.Width() * 3;
  ForRowBands(frame, [&](int first, int last) {
    for (int row = first; row < last; ++row) {
      uint8_t* line = frame.ScanLine(row);
      for (int i = 0; i < bytes; ++i) line[i] = table[line[i]];
    }
  });
}

TTable ExposureTable(double exposure) {
  TTable table{};
  for (int i = 0; i < 256; ++i) {
    const int64_t v = RoundEven((1.0 - std::exp(-(i / 128.0) * (exposure / 128.0))) * 256.0);
    const int64_t rest = 255 - i;
    table[i] = Clamp255(exposure >= 0 ? i + v * rest / 256 : i - (-v) * rest / 256);
  }
  return table;
}

// The colour routine as look-ups in one table indexed by the channel sum and the channel (the saturation step
// depends on nothing else), with an optional byte table (the exposure's) folded into it: a pixel then costs three
// look-ups, and the effects step one pass over the frame.
class TColorMap {
public:
  // The table for these tables, made again only when they changed since the last frame.
  const uint8_t* For(const TColorTables& tables, const TTable* after) {
    const TTable afterTable = after ? *after : Identity();
    if (table_.empty() || tables.L != tables_.L || tables.W != tables_.W || afterTable != after_) {
      tables_ = tables;
      after_ = afterTable;
      Build();
    }
    return table_.data();
  }

private:
  static constexpr int kSums = 3 * 255 + 1;

  static TTable Identity() {
    TTable table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    return table;
  }
  void Build() {
    table_.resize(static_cast<size_t>(kSums) * 256);
    for (int sum = 0; sum < kSums; ++sum) {
      const int m = sum / 3;
      const int64_t base = int64_t{m} - tables_.W[m];
      uint8_t* entry = table_.data() + static_cast<size_t>(sum) * 256;
      for (int c = 0; c < 256; ++c) entry[c] = after_[tables_.L[Clamp255(base + tables_.W[c])]];
    }
  }

  TColorTables tables_;
  TTable after_{};
  std::vector<uint8_t> table_;
};

void MapColors(TBitmap& frame, const TColorTables& tables, const TTable* after) {
  // Each thread keeps its own: a batch's frames come on the task's thread, a dialog's on the window's.
  thread_local TColorMap map;
  const uint8_t* const table = map.For(tables, after);
  ForRowBands(frame, [&](int first, int last) {
    for (int row = first; row < last; ++row) {
      uint8_t* pixel = frame.ScanLine(row);
      uint8_t* const end = pixel + frame.Width() * 3;
      for (; pixel != end; pixel += 3) {
        const int b = pixel[0], g = pixel[1], r = pixel[2];
        const uint8_t* entry = table + static_cast<size_t>(b + g + r) * 256;
        pixel[0] = entry[b];
        pixel[1] = entry[g];
        pixel[2] = entry[r];
      }
    }
  });
}

// The frame's pixels as a QImage sharing its buffer, for QPainter.
QImage Wrap(TBitmap& frame) {
  return QImage(frame.Bits(), frame.Width(), frame.Height(), frame.Stride(), QImage::Format_BGR888);
}

void DrawText(TBitmap& frame, const TFrameEdits& edits) {
  if (edits.Text.isEmpty() || frame.Empty()) return;
  QImage image = Wrap(frame);
  QPainter painter(&image);
  painter.setFont(edits.Font);
  painter.setPen(edits.TextColor);
  // The anchor is the text's top-left corner, so the base line sits one ascent below it.
  painter.drawText(QPointF(edits.TextLeft, edits.TextTop + painter.fontMetrics().ascent()), edits.Text);
}

void DrawEffects(TBitmap& frame, const TFrameEdits& edits) {
  const bool colors = ColorsRun(edits.Brightness, edits.Contrast, edits.Saturation);
  if (colors && edits.Exposure != 0) {
    const TTable exposure = ExposureTable(edits.Exposure);
    MapColors(frame, ColorTables(edits.Brightness, edits.Contrast, edits.Saturation), &exposure);
  } else if (colors) {
    AdjustColors(frame, edits.Brightness, edits.Contrast, edits.Saturation);
  } else if (edits.Exposure != 0) {
    AdjustExposure(frame, edits.Exposure);
  }
}

void DrawPicture(TBitmap& frame, const TFrameEdits& edits, TPictureCache& pictures) {
  if (edits.Picture.isEmpty()) return;
  BlendPicture(frame, pictures.Load(edits.Picture), edits.ImageLeft, edits.ImageTop, edits.ImageAlpha,
               edits.TransparentStyle);
}

}  // namespace

TFrameEdits TFrameEdits::Of(const TlvFilesRecord& job) {
  TFrameEdits edits;
  edits.Text = job.MarkText;
  edits.Font = job.MarkFont.Font;
  edits.TextColor = job.MarkFont.Color;
  edits.TextLeft = job.TextLeft;
  edits.TextTop = job.TextTop;
  edits.Picture = job.MarkImage;
  edits.ImageLeft = job.ImageLeft;
  edits.ImageTop = job.ImageTop;
  edits.ImageAlpha = job.ImageAlpha;
  edits.TransparentStyle = job.TransparentStyle;
  edits.Brightness = job.Brightness;
  edits.Contrast = job.Contrast;
  edits.Saturation = job.Saturation;
  edits.Exposure = job.Exposure;
  edits.ProcessText = job.ProcessText;
  edits.ProcessImage = job.ProcessImage;
  return edits;
}

bool TFrameEdits::ChangeAnything() const {
  return !Text.isEmpty() || !Picture.isEmpty() || Exposure != 0 ||
         !ColorsKeepEverything(Brightness, Contrast, Saturation);
}

void AdjustColors(TBitmap& frame, int brightness, int contrast, int saturation) {
  MapColors(frame, ColorTables(brightness, contrast, saturation), nullptr);
}

void AdjustExposure(TBitmap& frame, double exposure) { MapBytes(frame, ExposureTable(exposure)); }

void BlendPicture(TBitmap& frame, const TBitmap& picture, int left, int top, int opacity, int style) {
  // A picture that starts left of or above the frame is cut there too: those pixels have no place in it.
  const int firstCol = std::max(0, -left), firstRow = std::max(0, -top);
  const int cols = std::min(picture.Width(), frame.Width() - left);
  const int rows = std::min(picture.Height(), frame.Height() - top);
  if (firstCol >= cols || firstRow >= rows) return;
  const int a = opacity;
  for (int row = firstRow; row < rows; ++row) {
    const uint8_t* p = picture.ScanLine(row) + firstCol * 3;
    uint8_t* f = frame.ScanLine(top + row) + (left + firstCol) * 3;
    const int bytes = (cols - firstCol) * 3;
    if (style == 1) {
      for (int i = 0; i < bytes; ++i) f[i] = static_cast<uint8_t>(((256 - a) * f[i] + a * p[i]) / 256);
    } else {
      for (int i = 0; i < bytes; ++i) f[i] = static_cast<uint8_t>(p[i] * f[i] / 255);
    }
  }
}

const TBitmap& TPictureCache::Load(const QString& file) {
  namespace fs = std::filesystem;
  const fs::path path(file.toStdString());
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  const int64_t modified = error ? 0 : fs::last_write_time(path, error).time_since_epoch().count();
  if (error) throw std::runtime_error("Cannot read the picture " + file.toStdString() + ": " + error.message());
  if (picture_ && file == file_ && size == size_ && modified == modified_) return *picture_;

  picture_.reset();
  QImage image(file);
  if (image.isNull()) throw std::runtime_error("Cannot read the picture " + file.toStdString());
  image = image.convertToFormat(QImage::Format_BGR888);
  auto picture = std::make_unique<TBitmap>(image.width(), image.height());
  for (int row = 0; row < image.height(); ++row)
    std::copy_n(image.constScanLine(row), image.width() * 3, picture->ScanLine(row));
  picture_ = std::move(picture);
  file_ = file;
  size_ = size;
  modified_ = modified;
  return *picture_;
}

void ProcessFrame(TBitmap& frame, const TFrameEdits& edits, TPictureCache& pictures) {
  if (edits.ProcessText && !edits.ProcessImage) {
    DrawText(frame, edits);
    DrawEffects(frame, edits);
    DrawPicture(frame, edits, pictures);
  } else if (!edits.ProcessText && edits.ProcessImage) {
    DrawPicture(frame, edits, pictures);
    DrawEffects(frame, edits);
    DrawText(frame, edits);
  } else if (edits.ProcessText && edits.ProcessImage) {
    DrawText(frame, edits);
    DrawPicture(frame, edits, pictures);
    DrawEffects(frame, edits);
  } else {
    DrawEffects(frame, edits);
    DrawText(frame, edits);
    DrawPicture(frame, edits, pictures);
  }
}

void DrawCropFrame(TBitmap& frame, const TlvFilesRecord& job, bool inset) {
  if (frame.Empty()) return;
  // The watermark dialog draws its outline one pixel inside, so the two-pixel pen stays within the kept area.
  const int in = inset ? 1 : 0;
  const int left = job.CropLeft + in, top = job.CropTop + in;
  const int right = frame.Width() - job.CropRight - 2 * in, bottom = frame.Height() - job.CropBottom - 2 * in;
  QImage image = Wrap(frame);
  QPainter painter(&image);
  painter.setPen(QPen(QColor(0, 128, 0), 2, Qt::SolidLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}
