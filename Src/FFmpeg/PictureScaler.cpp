#include "FFmpeg/PictureScaler.h"

#include "Platform/SlicePool.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
// Bands thinner than this cost more in hand-over than they save.
constexpr int kMinBandRows = 32;

// Targets with a palette, packed bits or under 8 bits a component may be dithered with errors carried from row to
// row: only a conversion in one go gives their bytes. Pictures with a palette have a plane that is not rows.
bool Bandable(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = lav::av_pix_fmt_desc_get(format);
  return descriptor &&
         !(descriptor->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) &&
         descriptor->comp[0].depth >= 8;
}

// A picture in memory of its own with the strides and the pointer alignment of another, for trial conversions.
class TTrialPicture {
public:
  bool Make(AVPixelFormat format, int width, int height, const uint8_t* const like[4], const int strides[4]) {
    const AVPixFmtDescriptor* descriptor = lav::av_pix_fmt_desc_get(format);
    uint8_t* dummy[4] = {};
    if (!descriptor || lav::av_image_fill_arrays(dummy, visible_, like[0], format, width, 1, 1) < 0) return false;
    size_t offsets[4] = {}, size = 0;
    for (int plane = 0; plane < 4 && like[plane]; ++plane) {
      if (strides[plane] < visible_[plane]) return false;
      const bool chroma = (plane == 1 || plane == 2) && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB);
      rows_[plane] = chroma ? -((-height) >> descriptor->log2_chroma_h) : height;
      strides_[plane] = strides[plane];
      offsets[plane] = size + reinterpret_cast<uintptr_t>(like[plane]) % kAlign;
      size = offsets[plane] + static_cast<size_t>(strides[plane]) * rows_[plane] + kAlign;
      size += kAlign - size % kAlign;
    }
    memory_.reset(static_cast<uint8_t*>(lav::av_malloc(size)));
    if (!memory_) return false;
    for (int plane = 0; plane < 4 && like[plane]; ++plane) Planes[plane] = memory_.get() + offsets[plane];
    size_ = size;
    return true;
  }
  // Every byte different from its neighbours, components deeper than 8 bits kept in their range.
  void Paint(int depth) {
    for (size_t i = 0; i < size_; ++i) {
      memory_[i] = static_cast<uint8_t>((static_cast<uint32_t>(i) * 2654435761u) >> 13);
      if (depth > 8 && i % 2 == 1) memory_[i] &= static_cast<uint8_t>((1 << (depth - 8)) - 1);
    }
  }
  void Fill(uint8_t value) { std::fill_n(memory_.get(), size_, value); }
  bool SameRows(const TTrialPicture& other) const {
    for (int plane = 0; plane < 4 && Planes[plane]; ++plane)
      for (int row = 0; row < rows_[plane]; ++row) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(row) * strides_[plane];
        if (std::memcmp(Planes[plane] + at, other.Planes[plane] + at, static_cast<size_t>(visible_[plane])))
          return false;
      }
    return true;
  }

  uint8_t* Planes[4] = {};

private:
  static constexpr size_t kAlign = 64;
  TAvMemoryPtr memory_;
  size_t size_ = 0;
  int visible_[4] = {}, rows_[4] = {}, strides_[4] = {};
};

// Points a frame at the caller's planes. The frame keeps its token buffer, which tells the scaler that the
// planes are there already and need neither a copy nor a new buffer.
void Describe(AVFrame* view, const uint8_t* const planes[4], const int strides[4], int width, int height,
              AVPixelFormat format) {
  for (int i = 0; i < 4; ++i) {
    view->data[i] = const_cast<uint8_t*>(planes[i]);
    view->linesize[i] = strides[i];
  }
  view->width = width;
  view->height = height;
  view->format = format;
}

TFramePtr MakeView() {
  TFramePtr view(lav::av_frame_alloc());
  if (view) view->buf[0] = lav::av_buffer_alloc(1);
  if (view && !view->buf[0]) view.reset();
  return view;
}
}  // namespace

int TPictureScaler::Bands() const { return static_cast<int>(contexts_.size()); }

bool TPictureScaler::Prepare(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int targetWidth,
                             int targetHeight, AVPixelFormat targetFormat, int flags, int slices) {
  if (!contexts_.empty() && sourceWidth == sourceWidth_ && sourceHeight == sourceHeight_ &&
      sourceFormat == sourceFormat_ && targetWidth == targetWidth_ && targetHeight == targetHeight_ &&
      targetFormat == targetFormat_ && flags == flags_ && slices == slices_)
    return true;
  Reset();
  const auto make = [&] {
    return TSwsContextPtr(lav::sws_getContext(sourceWidth, sourceHeight, sourceFormat, targetWidth, targetHeight,
                                              targetFormat, flags, nullptr, nullptr, nullptr));
  };
  contexts_.push_back(make());
  if (!contexts_.front()) {
    contexts_.clear();
    return false;
  }
  // Every band's height must be a multiple of the alignment, the last one's too.
  align_ = static_cast<int>(lav::sws_receive_slice_alignment(contexts_.front().get()));
  const int bands = Bandable(sourceFormat) && Bandable(targetFormat) && align_ > 0 && targetHeight % align_ == 0
                        ? std::clamp(std::min(slices, targetHeight / kMinBandRows), 1, TSlicePool::kMaxSlices)
                        : 1;
  if (bands > 1) {
    sourceView_ = MakeView();
    targetView_ = MakeView();
  }
  // A context that cannot be made only costs its band.
  while (sourceView_ && targetView_ && Bands() < bands) {
    TSwsContextPtr context = make();
    if (!context) break;
    contexts_.push_back(std::move(context));
  }
  flags_ = flags;
  slices_ = slices;
  sourceWidth_ = sourceWidth, sourceHeight_ = sourceHeight, sourceFormat_ = sourceFormat;
  targetWidth_ = targetWidth, targetHeight_ = targetHeight, targetFormat_ = targetFormat;
  return true;
}

bool TPictureScaler::Scale(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const target[4],
                           const int targetStride[4], TSlicePool* pool) {
  if (contexts_.empty()) return false;
  if (pool && pool->Slices() > 1 && contexts_.size() > 1)
    return ScaleInBands(source, sourceStride, target, targetStride, *pool);
  return lav::sws_scale(contexts_.front().get(), source, sourceStride, 0, sourceHeight_, target, targetStride) > 0;
}

bool TPictureScaler::ConvertBand(int band, int bands) {
  const TRowBand rows = RowBand(targetHeight_, band, bands, align_);
  if (rows.First >= rows.Last) return true;
  SwsContext* context = contexts_[static_cast<size_t>(band)].get();
  const bool done = lav::sws_frame_start(context, targetView_.get(), sourceView_.get()) >= 0 &&
                    lav::sws_send_slice(context, 0, static_cast<unsigned>(sourceHeight_)) >= 0 &&
                    lav::sws_receive_slice(context, static_cast<unsigned>(rows.First),
                                           static_cast<unsigned>(rows.Last - rows.First)) >= 0;
  lav::sws_frame_end(context);
  return done;
}

bool TPictureScaler::BandsAgree(const uint8_t* const source[4], const int sourceStride[4],
                                uint8_t* const target[4], const int targetStride[4], int bands) {
  TTrialKey key{bands};
  std::copy_n(sourceStride, 4, key.begin() + 1);
  std::copy_n(targetStride, 4, key.begin() + 5);
  for (int plane = 0; plane < 4; ++plane) {
    key[9 + plane] = static_cast<int>(reinterpret_cast<uintptr_t>(source[plane]) % 64);
    key[13 + plane] = static_cast<int>(reinterpret_cast<uintptr_t>(target[plane]) % 64);
  }
  if (key == trialKey_) return bandsAgree_;
  trialKey_ = key;
  bandsAgree_ = false;
  // Some of the libraries' converters write past the end of a row or round a picture's last rows their own way:
  // in bands the next band's first rows or every band's last rows would then differ. A trial on a painted
  // picture, its bands converted last first, shows whether this conversion is one of them.
  TTrialPicture from, oneGo, inBands;
  if (!from.Make(sourceFormat_, sourceWidth_, sourceHeight_, source, sourceStride) ||
      !oneGo.Make(targetFormat_, targetWidth_, targetHeight_, target, targetStride) ||
      !inBands.Make(targetFormat_, targetWidth_, targetHeight_, target, targetStride))
    return false;
  from.Paint(lav::av_pix_fmt_desc_get(sourceFormat_)->comp[0].depth);
  oneGo.Fill(0x00);
  inBands.Fill(0xff);
  if (lav::sws_scale(contexts_.front().get(), from.Planes, sourceStride, 0, sourceHeight_, oneGo.Planes,
                     targetStride) <= 0)
    return false;
  Describe(sourceView_.get(), from.Planes, sourceStride, sourceWidth_, sourceHeight_, sourceFormat_);
  Describe(targetView_.get(), inBands.Planes, targetStride, targetWidth_, targetHeight_, targetFormat_);
  for (int band = bands - 1; band >= 0; --band)
    if (!ConvertBand(band, bands)) return false;
  bandsAgree_ = inBands.SameRows(oneGo);
  return bandsAgree_;
}

bool TPictureScaler::ScaleInBands(const uint8_t* const source[4], const int sourceStride[4],
                                  uint8_t* const target[4], const int targetStride[4], TSlicePool& pool) {
  const int bands = std::min(Bands(), pool.Slices());
  if (!BandsAgree(source, sourceStride, target, targetStride, bands))
    return lav::sws_scale(contexts_.front().get(), source, sourceStride, 0, sourceHeight_, target, targetStride) > 0;
  Describe(sourceView_.get(), source, sourceStride, sourceWidth_, sourceHeight_, sourceFormat_);
  Describe(targetView_.get(), target, targetStride, targetWidth_, targetHeight_, targetFormat_);
  std::atomic<bool> failed = false;
  pool.Run(bands, [&](int band) {
    if (!ConvertBand(band, bands)) failed = true;
  });
  return !failed;
}
