#include "FFmpeg/FrameConverter.h"

#include "Platform/SlicePool.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr AVPixelFormat kBitmapFormat = AV_PIX_FMT_BGR24;
// Line sizes of the buffer are kept to the alignment the scaler's SIMD paths want.
constexpr int kBufferAlign = 32;

// The scaler's SIMD paths want rows and lines on 16-byte boundaries; elsewhere it slows down and says so.
bool ScalerAligned(const uint8_t* pixels, int stride) {
  return reinterpret_cast<uintptr_t>(pixels) % 16 == 0 && stride % 16 == 0;
}

// Gives the frame new buffers of its own in place of shared ones, for a writer that fills every pixel: copying
// the old pictures first, as making it writable would, is wasted work.
bool TakeFreshBuffers(AVFrame* frame) {
  TFramePtr fresh(lav::av_frame_alloc());
  if (!fresh) return false;
  fresh->format = frame->format;
  fresh->width = frame->width;
  fresh->height = frame->height;
  if (lav::av_frame_get_buffer(fresh.get(), 0) < 0 || lav::av_frame_copy_props(fresh.get(), frame) < 0)
    return false;
  lav::av_frame_unref(frame);
  lav::av_frame_move_ref(frame, fresh.get());
  return true;
}

}  // namespace

void FrameConverter::Reset() {
  bitmap_.reset();
  buffer_.reset();
  bufferSize_ = 0;
  std::fill(std::begin(data_), std::end(data_), nullptr);
  std::fill(std::begin(linesize_), std::end(linesize_), 0);
  toRGB_.Reset();
  fromRGB_.Reset();
}

bool FrameConverter::IsDirect(const AVFrame* frame, int width, int height) const {
  // Odd sizes always go through the scaler, as the hook's users have always seen them.
  return frame->format == kBitmapFormat && frame->width == width && frame->height == height &&
         width % 2 == 0 && height % 2 == 0 && frame->linesize[0] == TBitmap::StrideFor(width);
}

bool FrameConverter::PrepareBuffer(int width, int height) {
  int size = lav::av_image_get_buffer_size(kBitmapFormat, width, height, kBufferAlign);
  if (size < 0) return false;
  size += static_cast<int>(TBitmap::kTail);  // the scaler's steps run past the last row's end
  if (static_cast<size_t>(size) > bufferSize_) {
    buffer_.reset(static_cast<uint8_t*>(lav::av_malloc(size)));
    bufferSize_ = buffer_ ? size : 0;
    if (!buffer_) return false;
  }
  return lav::av_image_fill_arrays(data_, linesize_, buffer_.get(), kBitmapFormat, width, height,
                                   kBufferAlign) >= 0;
}

void FrameConverter::CopyRows(const uint8_t* source, int sourceStride, uint8_t* target, int targetStride,
                              int rows) const {
  const size_t rowBytes = static_cast<size_t>(bitmap_->Width()) * 3;
  for (int row = 0; row < rows; ++row)
    std::memcpy(target + static_cast<ptrdiff_t>(row) * targetStride,
                source + static_cast<ptrdiff_t>(row) * sourceStride, rowBytes);
}

bool FrameConverter::FrameToBitmap(const AVFrame* frame, int width, int height) {
  if (!frame || frame->width <= 0 || frame->height <= 0 || frame->format < 0) return false;
  if (width <= 0 || height <= 0) {
    width = frame->width;
    height = frame->height;
  }
  const bool direct = IsDirect(frame, width, height);
  const auto format = static_cast<AVPixelFormat>(frame->format);
  if (!direct && !toRGB_.Prepare(frame->width, frame->height, format, width, height, kBitmapFormat, scalerFlags_,
                                 Slices()))
    return false;

  if (!bitmap_) bitmap_ = std::make_unique<TBitmap>();
  // Resizing clears the pixels, so it is left out when the size stays.
  if (bitmap_->Width() != width || bitmap_->Height() != height) bitmap_->SetSize(width, height);
  if (direct) {
    CopyRows(frame->data[0], frame->linesize[0], bitmap_->Bits(), bitmap_->Stride(), height);
    return true;
  }
  // The scaler writes straight into an aligned bitmap; other bitmaps are filled from the aligned buffer.
  if (ScalerAligned(bitmap_->Bits(), bitmap_->Stride())) {
    uint8_t* target[4] = {bitmap_->Bits()};
    int stride[4] = {bitmap_->Stride()};
    return toRGB_.Scale(frame->data, frame->linesize, target, stride, pool_);
  }
  if (!PrepareBuffer(width, height)) return false;
  if (!toRGB_.Scale(frame->data, frame->linesize, data_, linesize_, pool_)) return false;
  CopyRows(data_[0], linesize_[0], bitmap_->Bits(), bitmap_->Stride(), height);
  return true;
}

bool FrameConverter::BitmapToFrame(AVFrame* frame) {
  if (!bitmap_ || bitmap_->Empty() || !frame || frame->width <= 0 || frame->height <= 0 || frame->format < 0)
    return false;
  const int width = bitmap_->Width();
  const int height = bitmap_->Height();
  const auto format = static_cast<AVPixelFormat>(frame->format);
  // The scaler is made before anything is written, so a conversion the libraries cannot do leaves the
  // picture as it was.
  const bool copyable = format == kBitmapFormat && frame->width == width && frame->height == height;
  if (!copyable && !fromRGB_.Prepare(width, height, kBitmapFormat, frame->width, frame->height, format,
                                     scalerFlags_, Slices()))
    return false;
  // A frame without reference-counted buffers is the caller's own memory and written in place; shared
  // buffers are replaced, never written.
  if (frame->buf[0] && !TakeFreshBuffers(frame)) return false;

  if (IsDirect(frame, width, height)) {
    CopyRows(bitmap_->Bits(), bitmap_->Stride(), frame->data[0], frame->linesize[0], height);
    return true;
  }
  if (!fromRGB_.Prepare(width, height, kBitmapFormat, frame->width, frame->height, format, scalerFlags_, Slices()))
    return false;
  // An aligned bitmap is read in place; others go through the aligned buffer.
  if (ScalerAligned(bitmap_->Bits(), bitmap_->Stride())) {
    const uint8_t* source[4] = {bitmap_->Bits()};
    const int stride[4] = {bitmap_->Stride()};
    return fromRGB_.Scale(source, stride, frame->data, frame->linesize, pool_);
  }
  if (!PrepareBuffer(width, height)) return false;
  CopyRows(bitmap_->Bits(), bitmap_->Stride(), data_[0], linesize_[0], height);
  return fromRGB_.Scale(data_, linesize_, frame->data, frame->linesize, pool_);
}

int FrameConverter::Slices() const { return pool_ ? pool_->Slices() : 1; }
