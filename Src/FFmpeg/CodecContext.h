#pragma once
// Codec contexts that are opened and freed under the process-wide codec lock.
#include "FFmpegLoader/Lav.h"

#include <memory>

struct TOpenCodecFree {
  void operator()(AVCodecContext* context) const;
};
// Frees (and so closes) its context while holding the codec lock.
using TOpenCodecPtr = std::unique_ptr<AVCodecContext, TOpenCodecFree>;

// A context for codec with automatic codec threads; the caller may still set thread_count before opening.
// Null only when memory runs out.
TOpenCodecPtr AllocCodecContext(const AVCodec* codec);

// Opens a context from AllocCodecContext under the codec lock. 0 or a negative error code.
int OpenCodec(AVCodecContext* context, AVDictionary** options = nullptr);

// The decoder for a stream's parameters, opened. On failure null, with the error code in *error
// (AVERROR_DECODER_NOT_FOUND when this library build has no decoder for the codec).
TOpenCodecPtr OpenDecoder(const AVCodecParameters* parameters, int* error, AVDictionary** options = nullptr);
