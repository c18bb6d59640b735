#pragma once
// Decoded frames for engine tests: from the generated clips, or painted in memory in any 8-bit format.
#include "FFmpeg/CodecContext.h"
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"
#include "UnicodeProtocol/MediaIO.h"

#include <array>
#include <string>

// Decodes the best stream of one kind of a generated clip, frame by frame.
class ClipDecoder {
public:
  // Fails the running test when the clip or its decoder cannot be opened.
  ClipDecoder(const std::string& clip, AVMediaType type);
  bool IsOpen() const { return decoder_ != nullptr; }
  AVCodecContext* Decoder() const { return decoder_.get(); }
  AVStream* Stream() const { return stream_; }
  // The next frame into frame; false after the last.
  bool Next(AVFrame* frame);

private:
  TMediaInput input_;
  AVStream* stream_ = nullptr;
  TOpenCodecPtr decoder_;
  TPacketPtr packet_;
  bool flushed_ = false;
};

// Component values in the format's own order: R, G, B, A for RGB formats; Y, U, V, A for the others.
using TComponents = std::array<int, 4>;

// BT.601 studio-range Y, U, V of an R, G, B colour, as the scaler reads YUV by default.
TComponents YuvOf(int red, int green, int blue);

// A frame with buffers of its own, every component set to its value in `colour`.
TFramePtr SolidFrame(AVPixelFormat format, int width, int height, const TComponents& colour);
// A frame with buffers of its own whose bytes (every plane, padding too) follow no simple rule, so a row or
// column that a conversion misplaces shows. Components deeper than 8 bits stay within their range (native order).
TFramePtr PatternFrame(AVPixelFormat format, int width, int height);
// The visible bytes of every plane of the frame, rows packed, so two pictures compare by content, not padding.
std::string PictureBytes(const AVFrame* frame);
// Paints the rectangle [left, right) × [top, bottom) of the frame (chroma positions by subsampling).
void FillRect(AVFrame* frame, int left, int top, int right, int bottom, const TComponents& colour);
