#pragma once
// 24-bit BGR to planar 4:2:0 in bands of rows, with the integer arithmetic of the scaler library's own way
// between these formats at the same size: each row pair's chroma from its averaged 2x2 block, the first and last
// two rows of a picture from the plain formula (chroma from the top-left pixel). It takes about half the time of
// the library's. TPictureScaler uses it only after a painted picture showed the library giving the same bytes.
#include <cstdint>

namespace BgrToYuv420 {
// Whether the conversion may be done here at all: sizes even and positive.
bool Fits(int width, int height);
// Converts rows [first, last) of a picture `height` rows high; first and last are even. planes/strides: Y, U, V.
void ConvertRows(const uint8_t* bgr, int bgrStride, uint8_t* const planes[3], const int strides[3], int width,
                 int height, int first, int last);
}  // namespace BgrToYuv420
