#pragma once
// The engine side of the frame hook: every decoded picture of a task that asked for it is shown to the
// application as a 24-bit bitmap, and what the application drew is written back before the picture goes on
// to cropping, scaling, filtering and encoding.
#include "FFmpeg/FrameConverter.h"
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"
#include "Platform/Bitmap.h"

#include <cstdint>
#include <functional>

// The application's hook: the engine as sender, the picture, the task's frame number and the input time
// (microseconds). update arrives true (false: the bitmap was not changed, nothing is written back);
// stopHook arrives false (true: no further calls for this task). The bitmap is valid during the call only.
using THookCallback = std::function<void(void* sender, TBitmap& bitmap, int frameNumber, int64_t pts,
                                         bool& update, bool& stopHook)>;

class TFrameHook {
public:
  // sender is what the callback and the log lines receive as their sender: the task.
  explicit TFrameHook(void* sender = nullptr) : sender_(sender) {}
  TFrameHook(const TFrameHook&) = delete;
  TFrameHook& operator=(const TFrameHook&) = delete;

  // Null switches the hook off.
  void SetCallback(THookCallback callback) { callback_ = std::move(callback); }
  bool HookActive() const { return static_cast<bool>(callback_); }
  void SetDeinterlace(bool deinterlace) { deinterlace_ = deinterlace; }

  // Frame preparation for one decoded picture at input time pts (microseconds): counts it, deinterlaces
  // and hooks a private copy when asked to. Returns what goes on down the path: `decoded` itself when
  // nothing was done, else a picture owned by this object, valid until the next call or Reset. `decoded`
  // and every other reference to its buffers (a decoder's reference pictures) stay unchanged.
  const AVFrame* Prepare(const AVFrame* decoded, int64_t pts);

  // The hook step on a picture the caller owns: its buffers are made private before anything is written.
  void CallHook(AVFrame* frame, int64_t pts);

  // Decoded pictures counted so far, the current one included.
  int FrameNumber() const { return frameNumber_; }
  // Back to a new task: counter 0, converter, copy and deinterlacer freed; the callback stays.
  void Reset();

  const FrameConverter& Converter() const { return converter_; }

private:
  // Deinterlaces source into copy_. False when the libraries cannot do it for this picture.
  bool Deinterlace(const AVFrame* source);
  void SwitchOff() { callback_ = nullptr; }

  void* sender_;
  THookCallback callback_;
  bool deinterlace_ = false;
  int frameNumber_ = 0;
  FrameConverter converter_;
  TFramePtr copy_;

  // The deinterlacer, made for one picture size and format.
  TFilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;  // owned by graph_
  AVFilterContext* sink_ = nullptr;    // owned by graph_
  int graphWidth_ = 0, graphHeight_ = 0, graphFormat_ = AV_PIX_FMT_NONE;
};
