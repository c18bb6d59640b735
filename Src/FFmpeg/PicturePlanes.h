#pragma once
// The planes of a picture in memory of their own, laid out with another picture's strides and pointer alignment,
// so that the scaler takes the same paths on them as on that picture.
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"

#include <cstddef>
#include <cstdint>

class TPicturePlanes {
public:
  // False when the format is unknown, a stride is shorter than a row or there is no memory.
  bool Make(AVPixelFormat format, int width, int height, const uint8_t* const like[4], const int strides[4]);
  // Every byte different from its neighbours; components deeper than 8 bits stay in their range.
  void Paint(int depth);
  void Fill(uint8_t value);
  // The visible bytes of every row equal the other's (made alike).
  bool SameRows(const TPicturePlanes& other) const;
  // Copies `rows` of this picture's rows from `from` on to rows from `to` on of a picture alike (luma rows; even
  // numbers where chroma has half the rows).
  void CopyRowsTo(uint8_t* const target[4], int from, int to, int rows) const;

  uint8_t* Planes[4] = {};

private:
  static constexpr size_t kAlign = 64;
  TAvMemoryPtr memory_;
  size_t size_ = 0;
  int visible_[4] = {}, rows_[4] = {}, strides_[4] = {}, shifts_[4] = {};
};
