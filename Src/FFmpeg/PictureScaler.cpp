#include "FFmpeg/PictureScaler.h"

#include "FFmpeg/BgrToYuv420.h"
#include "Platform/SlicePool.h"

#include <algorithm>
#include <atomic>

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

// Rows of the chroma planes of a YUV format per picture row, as a shift; RGB planes and alpha have every row.
int PlaneShift(const AVPixFmtDescriptor* descriptor, int plane) {
  return (plane == 1 || plane == 2) && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) ? descriptor->log2_chroma_h : 0;
}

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
  // Every target band's height must be a multiple of the alignment, the last one's too.
  align_ = static_cast<int>(lav::sws_receive_slice_alignment(contexts_.front().get()));
  const int bands = Bandable(sourceFormat) && Bandable(targetFormat) && align_ > 0 && targetHeight % align_ == 0
                        ? std::clamp(std::min(slices, targetHeight / kMinBandRows), 1, TSlicePool::kMaxSlices)
                        : 1;
  if (bands > 1) {
    sourceView_ = MakeView();
    targetView_ = MakeView();
    const AVPixFmtDescriptor* from = lav::av_pix_fmt_desc_get(sourceFormat);
    const AVPixFmtDescriptor* to = lav::av_pix_fmt_desc_get(targetFormat);
    pictureAlign_ = std::max({align_, 1 << from->log2_chroma_h, 1 << to->log2_chroma_h});
    for (int plane = 0; plane < 4; ++plane) sourceShifts_[plane] = PlaneShift(from, plane);
  }
  // A context that cannot be made only costs its band.
  while (sourceView_ && targetView_ && Bands() < bands) {
    TSwsContextPtr context = make();
    if (!context) break;
    contexts_.push_back(std::move(context));
  }
  // The library's own way between these two formats is cheap to reproduce, and much slower than it need be.
  if (sourceFormat == AV_PIX_FMT_BGR24 && targetFormat == AV_PIX_FMT_YUV420P && sourceWidth == targetWidth &&
      sourceHeight == targetHeight && !(flags & SWS_ACCURATE_RND) && BgrToYuv420::Fits(sourceWidth, sourceHeight))
    ownRows_ = TOwnRows::Untried;
  flags_ = flags;
  slices_ = slices;
  sourceWidth_ = sourceWidth, sourceHeight_ = sourceHeight, sourceFormat_ = sourceFormat;
  targetWidth_ = targetWidth, targetHeight_ = targetHeight, targetFormat_ = targetFormat;
  return true;
}

bool TPictureScaler::Scale(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const target[4],
                           const int targetStride[4], TSlicePool* pool) {
  if (contexts_.empty()) return false;
  if (OwnRowsFit(source, sourceStride, target, targetStride)) {
    ConvertOwnRows(source, sourceStride, target, targetStride, pool);
    return true;
  }
  if (pool && pool->Slices() > 1 && contexts_.size() > 1)
    return ScaleInBands(source, sourceStride, target, targetStride, *pool);
  return lav::sws_scale(contexts_.front().get(), source, sourceStride, 0, sourceHeight_, target, targetStride) > 0;
}

bool TPictureScaler::ConvertTargetBand(int band, int bands) {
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

TRowBand TPictureScaler::PictureRows(int band, int bands) const {
  // Rows beyond the band on both sides, so that the filters' reach and the converter's own handling of a
  // picture's first and last rows fall on rows that are thrown away.
  const int margin = 8 * pictureAlign_;
  const TRowBand rows = RowBand(targetHeight_, band, bands, pictureAlign_);
  return {band == 0 ? 0 : std::max(0, rows.First - margin),
          band + 1 == bands ? targetHeight_ : std::min(targetHeight_, rows.Last + margin)};
}

bool TPictureScaler::MakePictureBands(uint8_t* const target[4], const int targetStride[4], int bands) {
  pictureContexts_.clear();
  pictureTargets_.clear();
  pictureTargets_.resize(static_cast<size_t>(bands));
  for (int band = 0; band < bands; ++band) {
    const TRowBand picture = PictureRows(band, bands);
    const int height = picture.Last - picture.First;
    if (height <= 0) return false;
    pictureContexts_.emplace_back(lav::sws_getContext(sourceWidth_, height, sourceFormat_, targetWidth_, height,
                                                      targetFormat_, flags_, nullptr, nullptr, nullptr));
    if (!pictureContexts_.back() ||
        !pictureTargets_[static_cast<size_t>(band)].Make(targetFormat_, targetWidth_, height, target, targetStride))
      return false;
  }
  return true;
}

bool TPictureScaler::ConvertPictureBand(const uint8_t* const source[4], const int sourceStride[4],
                                        uint8_t* const target[4], const int targetStride[4], int band, int bands) {
  const TRowBand rows = RowBand(targetHeight_, band, bands, pictureAlign_);
  if (rows.First >= rows.Last) return true;
  const TRowBand extent = PictureRows(band, bands);
  const uint8_t* from[4] = {};
  for (int plane = 0; plane < 4 && source[plane]; ++plane)
    from[plane] = source[plane] + static_cast<ptrdiff_t>(extent.First >> sourceShifts_[plane]) * sourceStride[plane];
  TPicturePlanes& picture = pictureTargets_[static_cast<size_t>(band)];
  if (lav::sws_scale(pictureContexts_[static_cast<size_t>(band)].get(), from, sourceStride, 0,
                     extent.Last - extent.First, picture.Planes, targetStride) <= 0)
    return false;
  picture.CopyRowsTo(target, rows.First - extent.First, rows.First, rows.Last - rows.First);
  return true;
}

bool TPictureScaler::TryBands(TMode mode, const TPicturePlanes& from, const int sourceStride[4],
                              TPicturePlanes& to, const int targetStride[4], int bands) {
  to.Fill(0xff);
  Describe(sourceView_.get(), from.Planes, sourceStride, sourceWidth_, sourceHeight_, sourceFormat_);
  Describe(targetView_.get(), to.Planes, targetStride, targetWidth_, targetHeight_, targetFormat_);
  // Last band first: a converter that writes past a row's end then spoils the band below, as it may at any time
  // once the bands run at once.
  for (int band = bands - 1; band >= 0; --band) {
    const bool done = mode == TMode::TargetBands
                          ? ConvertTargetBand(band, bands)
                          : ConvertPictureBand(from.Planes, sourceStride, to.Planes, targetStride, band, bands);
    if (!done) return false;
  }
  return true;
}

bool TPictureScaler::PaintedOneGo(const uint8_t* const source[4], const int sourceStride[4],
                                  uint8_t* const target[4], const int targetStride[4], TPicturePlanes& from,
                                  TPicturePlanes& oneGo, TPicturePlanes& other) {
  if (!from.Make(sourceFormat_, sourceWidth_, sourceHeight_, source, sourceStride) ||
      !oneGo.Make(targetFormat_, targetWidth_, targetHeight_, target, targetStride) ||
      !other.Make(targetFormat_, targetWidth_, targetHeight_, target, targetStride))
    return false;
  from.Paint(lav::av_pix_fmt_desc_get(sourceFormat_)->comp[0].depth);
  oneGo.Fill(0x00);
  return lav::sws_scale(contexts_.front().get(), from.Planes, sourceStride, 0, sourceHeight_, oneGo.Planes,
                        targetStride) > 0;
}

TPictureScaler::TMode TPictureScaler::Trial(const uint8_t* const source[4], const int sourceStride[4],
                                            uint8_t* const target[4], const int targetStride[4], int bands) {
  TTrialKey key{bands};
  std::copy_n(sourceStride, 4, key.begin() + 1);
  std::copy_n(targetStride, 4, key.begin() + 5);
  for (int plane = 0; plane < 4; ++plane) {
    key[9 + plane] = static_cast<int>(reinterpret_cast<uintptr_t>(source[plane]) % 64);
    key[13 + plane] = static_cast<int>(reinterpret_cast<uintptr_t>(target[plane]) % 64);
  }
  if (key == trialKey_) return mode_;
  trialKey_ = key;
  mode_ = TMode::OneGo;
  // Some of the libraries' converters write past the end of a row, or treat a picture's last rows their own way:
  // their bands would differ. A painted picture converted both ways shows which way of cutting gives the bytes.
  TPicturePlanes from, oneGo, inBands;
  if (!PaintedOneGo(source, sourceStride, target, targetStride, from, oneGo, inBands)) return mode_;
  if (TryBands(TMode::TargetBands, from, sourceStride, inBands, targetStride, bands) && inBands.SameRows(oneGo))
    return mode_ = TMode::TargetBands;
  const bool sameSize = sourceWidth_ == targetWidth_ && sourceHeight_ == targetHeight_;
  if (sameSize && MakePictureBands(target, targetStride, bands) &&
      TryBands(TMode::PictureBands, from, sourceStride, inBands, targetStride, bands) && inBands.SameRows(oneGo))
    return mode_ = TMode::PictureBands;
  return mode_;
}

bool TPictureScaler::ScaleInBands(const uint8_t* const source[4], const int sourceStride[4],
                                  uint8_t* const target[4], const int targetStride[4], TSlicePool& pool) {
  const int bands = std::min(Bands(), pool.Slices());
  const TMode mode = Trial(source, sourceStride, target, targetStride, bands);
  if (mode == TMode::OneGo)
    return lav::sws_scale(contexts_.front().get(), source, sourceStride, 0, sourceHeight_, target, targetStride) > 0;
  Describe(sourceView_.get(), source, sourceStride, sourceWidth_, sourceHeight_, sourceFormat_);
  Describe(targetView_.get(), target, targetStride, targetWidth_, targetHeight_, targetFormat_);
  std::atomic<bool> failed = false;
  pool.Run(bands, [&](int band) {
    const bool done = mode == TMode::TargetBands
                          ? ConvertTargetBand(band, bands)
                          : ConvertPictureBand(source, sourceStride, target, targetStride, band, bands);
    if (!done) failed = true;
  });
  return !failed;
}

bool TPictureScaler::OwnRowsFit(const uint8_t* const source[4], const int sourceStride[4],
                                uint8_t* const target[4], const int targetStride[4]) {
  if (ownRows_ != TOwnRows::Untried) return ownRows_ == TOwnRows::Yes;
  ownRows_ = TOwnRows::No;
  // Another build or processor of the libraries may round otherwise: a painted picture converted both ways shows.
  TPicturePlanes from, library, own;
  if (!PaintedOneGo(source, sourceStride, target, targetStride, from, library, own)) return false;
  own.Fill(0xff);
  ConvertOwnRows(from.Planes, sourceStride, own.Planes, targetStride, nullptr);
  if (!own.SameRows(library)) return false;
  ownRows_ = TOwnRows::Yes;
  mode_ = TMode::OwnRows;
  return true;
}

void TPictureScaler::ConvertOwnRows(const uint8_t* const source[4], const int sourceStride[4],
                                    uint8_t* const target[4], const int targetStride[4], TSlicePool* pool) const {
  const int bands = pool ? std::clamp(std::min(pool->Slices(), targetHeight_ / kMinBandRows), 1, TSlicePool::kMaxSlices)
                         : 1;
  const auto convert = [&](int band) {
    const TRowBand rows = RowBand(targetHeight_, band, bands, 2);
    BgrToYuv420::ConvertRows(source[0], sourceStride[0], target, targetStride, targetWidth_, targetHeight_,
                             rows.First, rows.Last);
  };
  if (bands == 1)
    convert(0);
  else
    pool->Run(bands, convert);
}
