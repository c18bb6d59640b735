/*
 * Allocates one av_malloc block holding a picture's planes with another picture's strides and
 * pointer offsets modulo 64, and records each plane's visible row bytes, row count and chroma
 * shift. Make must run first. Paint and Fill then set the whole block, while SameRows and
 * CopyRowsTo walk only the visible bytes of each row and expect the other picture to be laid out
 * alike.
 */
#include "FFmpeg/PicturePlanes.h"

#include <algorithm>
#include <cstring>

bool TPicturePlanes::Make(AVPixelFormat format, int width, int height, const uint8_t* const like[4],
                          const int strides[4]) {
  *this = TPicturePlanes();
  const AVPixFmtDescriptor* descriptor = lav::av_pix_fmt_desc_get(format);
  uint8_t* dummy[4] = {};
  // With height 1 and alignment 1, visible_ receives each plane's unpadded row length in bytes;
  // the dummy pointers are discarded.
  if (!descriptor || lav::av_image_fill_arrays(dummy, visible_, like[0], format, width, 1, 1) < 0) return false;
  size_t offsets[4] = {}, size = 0;
  // Planes end at the first null template pointer.
  for (int plane = 0; plane < 4 && like[plane]; ++plane) {
    if (strides[plane] < visible_[plane]) return false;
    const bool chroma = (plane == 1 || plane == 2) && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB);
    shifts_[plane] = chroma ? descriptor->log2_chroma_h : 0;
    // Rounds up: height 1081 with shift 1 gives 541 chroma rows.
    rows_[plane] = -((-height) >> shifts_[plane]);
    strides_[plane] = strides[plane];
    // Copies the template pointer's offset within 64 bytes, so a template ending at 16 mod 64 gets
    // offset size + 16.
    offsets[plane] = size + reinterpret_cast<uintptr_t>(like[plane]) % kAlign;
    // Room after the last row: some converters write a little past a row's end.
    size = offsets[plane] + static_cast<size_t>(strides[plane]) * rows_[plane] + kAlign;
    // Rounds up to a multiple of 64; 100 becomes 128, and 128 becomes 192.
    size += kAlign - size % kAlign;
  }
  memory_.reset(static_cast<uint8_t*>(lav::av_malloc(size)));
  if (!memory_) return false;
  for (int plane = 0; plane < 4 && like[plane]; ++plane) Planes[plane] = memory_.get() + offsets[plane];
  size_ = size;
  return true;
}

void TPicturePlanes::Paint(int depth) {
  for (size_t i = 0; i < size_; ++i) {
    memory_[i] = static_cast<uint8_t>((static_cast<uint32_t>(i) * 2654435761u) >> 13);
    // With depth 10, odd bytes are masked to 0–3, so a little-endian 16-bit sample stays below
    // 1024.
    if (depth > 8 && i % 2 == 1) memory_[i] &= static_cast<uint8_t>((1 << (depth - 8)) - 1);
  }
}

void TPicturePlanes::Fill(uint8_t value) { std::fill_n(memory_.get(), size_, value); }

bool TPicturePlanes::SameRows(const TPicturePlanes& other) const {
  for (int plane = 0; plane < 4 && Planes[plane]; ++plane)
    for (int row = 0; row < rows_[plane]; ++row) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(row) * strides_[plane];
      // Padding past the visible bytes is ignored, so the bytes from Fill that are never written
      // do not count.
      if (std::memcmp(Planes[plane] + at, other.Planes[plane] + at, static_cast<size_t>(visible_[plane])))
        return false;
    }
  return true;
}

void TPicturePlanes::CopyRowsTo(uint8_t* const target[4], int from, int to, int rows) const {
  for (int plane = 0; plane < 4 && Planes[plane]; ++plane) {
    const int first = from >> shifts_[plane];
    // For example, from 10 with 7 rows and shift 1 starts at chroma row 5 and copies up to 4 rows,
    // capped by the rows left.
    const int count = std::min(-((-rows) >> shifts_[plane]), rows_[plane] - first);
    for (int row = 0; row < count; ++row)
      std::memcpy(target[plane] + static_cast<ptrdiff_t>((to >> shifts_[plane]) + row) * strides_[plane],
                  Planes[plane] + static_cast<ptrdiff_t>(first + row) * strides_[plane],
                  static_cast<size_t>(visible_[plane]));
  }
}
