/*
 * Checks TBitmap's memory layout and copying. Each pixel takes three bytes, and each row is
 * rounded up to a multiple of four bytes. A new bitmap starts zeroed, and a width or height of
 * zero or less leaves it empty. Assign carries over the size, the pixels and a lockable canvas.
 */
#include "Platform/Bitmap.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

TEST(BitmapTest, RowsArePaddedToFourBytesAndStartBlack) {
  const struct {
    int Width, Height, Stride;
  } cases[] = {{1, 1, 4}, {2, 3, 8}, {4, 2, 12}, {5, 1, 16}, {321, 241, 964}};
  for (const auto& c : cases) {
    TBitmap bitmap(c.Width, c.Height);
    EXPECT_EQ(bitmap.Stride(), c.Stride) << c.Width;
    EXPECT_EQ(bitmap.ByteSize(), static_cast<size_t>(c.Stride) * c.Height) << c.Width;
    EXPECT_EQ(bitmap.ScanLine(c.Height - 1) - bitmap.ScanLine(0), static_cast<ptrdiff_t>(c.Stride) * (c.Height - 1));
    for (size_t i = 0; i < bitmap.ByteSize(); ++i) ASSERT_EQ(bitmap.Bits()[i], 0);
  }
}

TEST(BitmapTest, AnEmptySizeHoldsNoPixels) {
  for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-3, 5}}) {
    TBitmap bitmap(w, h);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.ByteSize(), 0u);
  }
}

TEST(BitmapTest, AssignCopiesSizeAndPixelsAndTheCanvasLocks) {
  TBitmap source(3, 2);
  source.ScanLine(1)[2 * 3 + 2] = 200;  // red of the last pixel of the bottom row
  TBitmap copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Width(), 3);
  EXPECT_EQ(copy.Height(), 2);
  EXPECT_EQ(copy.ScanLine(1)[8], 200);
  std::lock_guard lock(copy.Canvas());
  // TryLock on the held canvas is expected to fail, even from the thread that holds it.
  EXPECT_FALSE(copy.Canvas().TryLock());
}

}  // namespace
