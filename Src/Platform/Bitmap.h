#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Guards drawing on a bitmap that a worker thread's hook and the main thread may both touch.
class TCanvas {
public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  bool TryLock() { return mutex_.try_lock(); }
  // BasicLockable, for std::lock_guard.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

private:
  std::mutex mutex_;  // guards the bitmap's pixels while a hook draws on them
};

// A 24-bit picture: rows top-down, 3 bytes per pixel in the order blue, green, red, each row padded to a
// multiple of 4 bytes. This byte order is FFmpeg's BGR24 and Qt's Format_BGR888, so both can use the
// buffer without copying.
class TBitmap {
public:
  TBitmap() = default;
  TBitmap(int width, int height) { SetSize(width, height); }
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Resizes, keeping nothing of the old picture; the new pixels are black. Negative sizes count as 0.
  void SetSize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Bytes per row, padding included.
  int Stride() const { return stride_; }
  static int StrideFor(int width) { return (width * 3 + 3) & ~3; }

  uint8_t* Bits() { return pixels_.data(); }
  const uint8_t* Bits() const { return pixels_.data(); }
  uint8_t* ScanLine(int row) { return pixels_.data() + static_cast<size_t>(row) * stride_; }
  const uint8_t* ScanLine(int row) const { return pixels_.data() + static_cast<size_t>(row) * stride_; }
  // The rows, padding included.
  size_t ByteSize() const { return static_cast<size_t>(stride_) * static_cast<size_t>(height_); }
  // Bytes kept after the last row: the media libraries' vector code reads and writes rows in whole steps.
  static constexpr size_t kTail = 128;

  // Copies size and pixels of another bitmap (the other's canvas is the caller's to lock).
  void Assign(const TBitmap& other);

  TCanvas& Canvas() { return canvas_; }

private:
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  std::vector<uint8_t> pixels_;
  TCanvas canvas_;
};
