/*
 * SetSize clears both dimensions when either is zero and gives a nonempty picture black rows plus
 * kTail; Assign copies everything except the canvas.
 */
#include "Platform/Bitmap.h"

#include <algorithm>

void TBitmap::SetSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  if (width_ == 0 || height_ == 0) width_ = height_ = 0;
  stride_ = StrideFor(width_);
  pixels_.assign(ByteSize() == 0 ? 0 : ByteSize() + kTail, 0);
}

void TBitmap::Assign(const TBitmap& other) {
  if (this == &other) return;
  width_ = other.width_;
  height_ = other.height_;
  stride_ = other.stride_;
  pixels_ = other.pixels_;
}
