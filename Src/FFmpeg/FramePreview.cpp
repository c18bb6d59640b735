#include "FFmpeg/FramePreview.h"

#include "FFmpegLogger/FFLogger.h"
#include "Platform/MainThread.h"

#include <mutex>

namespace {
// Guards every task's flag byte. It is held only to read or change the bits, never across the callback or
// the window: a main thread changing a flag while a worker waits for it in a hand-off would block both.
std::mutex& FlagLock() {
  static std::mutex lock;
  return lock;
}

// Guards the installed factory.
std::mutex factoryLock;
TPreviewWindowFactory installedFactory;

TPreviewWindowFactory Factory() {
  std::lock_guard<std::mutex> guard(factoryLock);
  return installedFactory;
}
}  // namespace

void SetPreviewWindowFactory(TPreviewWindowFactory factory) {
  std::lock_guard<std::mutex> guard(factoryLock);
  installedFactory = std::move(factory);
}

TFramePreview::~TFramePreview() { FreeWindow(); }

uint8_t TFramePreview::Flags() const {
  std::lock_guard<std::mutex> guard(FlagLock());
  return flags_;
}

void TFramePreview::SetFlags(uint8_t flags) {
  std::lock_guard<std::mutex> guard(FlagLock());
  flags_ = flags & (kPreview | kPreviewBitmap);
}

void TFramePreview::SetPreview(bool on) {
  std::lock_guard<std::mutex> guard(FlagLock());
  flags_ = on ? (flags_ | kPreview) : (flags_ & ~kPreview);
}

void TFramePreview::SetPreviewBitmap(bool on) {
  std::lock_guard<std::mutex> guard(FlagLock());
  flags_ = on ? (flags_ | kPreviewBitmap) : (flags_ & ~kPreviewBitmap);
}

void TFramePreview::ClearFlags(uint8_t bits) {
  std::lock_guard<std::mutex> guard(FlagLock());
  flags_ &= ~bits;
}

int64_t TFramePreview::Now() const { return clock_ ? clock_() : lav::av_gettime_relative(); }

void TFramePreview::FreeWindow() {
  if (!window_) return;
  Synchronize([this] { window_.reset(); });
}

void TFramePreview::Reset() {
  FreeWindow();
  converter_.Reset();
  lastPreview_.reset();
}

bool TFramePreview::ShowInWindow(int frameNumber, int64_t pts) {
  bool open = false;
  Synchronize([&] {
    if (!window_) {
      const TPreviewWindowFactory factory = Factory();
      if (factory) window_ = factory();
    }
    if (window_) open = window_->ShowFrame(*converter_.Bitmap(), frameNumber, pts);
  });
  return open;
}

void TFramePreview::PreviewFrame(const AVFrame* picture, int width, int height, int frameNumber, int64_t pts) {
  const uint8_t flags = Flags();
  // Only the picture step decides which path runs: with both bits the bitmap path wins (the component
  // always installs its callback), and the window is left alone.
  const bool bitmapPath = (flags & kPreviewBitmap) && callback_;
  const bool windowPath = !bitmapPath && (flags & kPreview);
  if (!(flags & kPreview) && window_) FreeWindow();
  if (!bitmapPath && !windowPath) return;
  if (windowPath && !window_ && !Factory()) {
    ClearFlags(kPreview);
    return;
  }

  const int64_t now = Now();
  if (lastPreview_ && now - *lastPreview_ <= PreviewIntervalUs) return;
  lastPreview_ = now;

  const uint8_t bit = bitmapPath ? kPreviewBitmap : kPreview;
  if (!converter_.FrameToBitmap(picture, width, height)) {
    FFLogger().Log(sender_, llError, "Cannot initialize the toRGB conversion context");
    ClearFlags(bit);
    if (bit == kPreview) FreeWindow();
    return;
  }
  if (bitmapPath) {
    callback_(sender_, *converter_.Bitmap(), frameNumber, pts);
  } else if (!ShowInWindow(frameNumber, pts)) {
    ClearFlags(kPreview);
    FreeWindow();
  }
}
