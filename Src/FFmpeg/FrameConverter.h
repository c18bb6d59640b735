#pragma once
// Pictures of any pixel format to 24-bit bitmaps and back, for the frame hook, the preview and the player.
#include "FFmpeg/PictureScaler.h"
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"
#include "Platform/Bitmap.h"

#include <cstddef>
#include <memory>

class FrameConverter {
public:
  FrameConverter() = default;
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Frees the bitmap, the buffer and both scaler contexts.
  void Reset();

  // Fills Bitmap() from a picture; only its planes, line sizes, format, width and height are read. The bitmap
  // has the picture's size, or width × height when both are positive. False when the libraries cannot
  // convert from the picture's format (or the picture has no size); the bitmap then keeps its size.
  bool FrameToBitmap(const AVFrame* frame, int width = 0, int height = 0);

  // Writes Bitmap() back into the frame, in the frame's own format and size. A frame whose buffers are
  // shared gets buffers of its own first, so other references (a decoder's reference pictures) stay
  // untouched. False when there is no bitmap, the frame cannot be made writable or no scaler fits.
  bool BitmapToFrame(AVFrame* frame);

  // Pictures only looked at on a screen may take a faster, softer scaler than those that are kept.
  void SetFastScaling(bool fast) { scalerFlags_ = fast ? SWS_FAST_BILINEAR : SWS_BICUBIC; }
  // Conversions run in bands on this pool's threads, with the same result; null (the default) converts in one go.
  // The pool is the calling thread's to use during the conversions.
  void SetSlicePool(TSlicePool* pool) { pool_ = pool; }

  // Null until the first successful FrameToBitmap; owned by the converter.
  TBitmap* Bitmap() const { return bitmap_.get(); }

  // The cached conversion state, exposed so that its reuse can be observed.
  const SwsContext* ToRGBContext() const { return toRGB_.Context(); }
  const SwsContext* FromRGBContext() const { return fromRGB_.Context(); }
  const uint8_t* Buffer() const { return buffer_.get(); }

private:
  // The bitmap's rows can be copied straight from and to such a frame.
  bool IsDirect(const AVFrame* frame, int width, int height) const;
  // Sizes the buffer for a BGR24 picture of this size (grown only) and describes it in data_/linesize_.
  bool PrepareBuffer(int width, int height);
  int Slices() const;
  void CopyRows(const uint8_t* source, int sourceStride, uint8_t* target, int targetStride, int rows) const;

  std::unique_ptr<TBitmap> bitmap_;
  TAvMemoryPtr buffer_;
  size_t bufferSize_ = 0;
  uint8_t* data_[4] = {};
  int linesize_[4] = {};
  int scalerFlags_ = SWS_BICUBIC;
  TSlicePool* pool_ = nullptr;
  TPictureScaler toRGB_;
  TPictureScaler fromRGB_;
};
