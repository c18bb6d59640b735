#pragma once
// The preview step after encoding: at most one picture per interval, either handed to the application's
// preview-bitmap callback or shown in a small preview window that the application may provide.
#include "FFmpeg/FrameConverter.h"
#include "FFmpegLoader/Lav.h"
#include "Platform/Bitmap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// A small always-on-top window showing the picture with its time as caption. The engine holds no window
// code: the application installs a factory. Every call (the factory, ShowFrame, the destructor) runs on
// the main thread.
class TPreviewWindow {
public:
  virtual ~TPreviewWindow() = default;
  // Shows the picture; false once the user has closed the window (nothing more is shown then).
  virtual bool ShowFrame(const TBitmap& bitmap, int frameNumber, int64_t pts) = 0;
};

using TPreviewWindowFactory = std::function<std::unique_ptr<TPreviewWindow>()>;
// Process-wide; null removes it. Without one the window preview does nothing and switches itself off.
void SetPreviewWindowFactory(TPreviewWindowFactory factory);

// The application's preview-bitmap callback: the engine as sender, the picture as encoded (read-only, valid
// during the call), the task's frame number and the picture's time in microseconds. Called on the worker.
using TPreviewCallback =
    std::function<void(void* sender, const TBitmap& bitmap, int frameNumber, int64_t pts)>;

class TFramePreview {
public:
  static constexpr uint8_t kPreview = 1;        // bit 0: the preview window
  static constexpr uint8_t kPreviewBitmap = 2;  // bit 1: the preview-bitmap callback
  static constexpr int64_t PreviewIntervalUs = 100000;

  explicit TFramePreview(void* sender = nullptr) : sender_(sender) {}
  // Frees the window on the main thread.
  ~TFramePreview();
  TFramePreview(const TFramePreview&) = delete;
  TFramePreview& operator=(const TFramePreview&) = delete;

  // The flag byte, under the process-wide flag lock. A cleared window bit closes the window at the task's
  // next preview step or at Reset, on the task's own thread, never under a caller that may be the main thread.
  uint8_t Flags() const;
  void SetFlags(uint8_t flags);
  void SetPreview(bool on);
  void SetPreviewBitmap(bool on);
  bool Active() const { return Flags() != 0; }

  void SetCallback(TPreviewCallback callback) { callback_ = std::move(callback); }
  // Microseconds of a monotonic clock; the libraries' clock unless replaced (tests).
  void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }

  // The preview of a picture that was just encoded at width × height; pts in microseconds. Does nothing
  // while no bit is set or the interval since the last preview has not passed.
  void PreviewFrame(const AVFrame* picture, int width, int height, int frameNumber, int64_t pts);

  // Back to a new task: converter and window freed, interval restarted; flags and callback stay.
  void Reset();

  const FrameConverter& Converter() const { return converter_; }
  bool HasWindow() const { return window_ != nullptr; }

private:
  int64_t Now() const;
  // Clears bits of the flag byte, keeping whatever else a setter changed meanwhile.
  void ClearFlags(uint8_t bits);
  void FreeWindow();
  // False when no factory is installed or the window was closed.
  bool ShowInWindow(int frameNumber, int64_t pts);

  void* sender_;
  uint8_t flags_ = 0;  // guarded by the process-wide flag lock
  TPreviewCallback callback_;
  std::function<int64_t()> clock_;
  std::optional<int64_t> lastPreview_;
  FrameConverter converter_;
  std::unique_ptr<TPreviewWindow> window_;
};
