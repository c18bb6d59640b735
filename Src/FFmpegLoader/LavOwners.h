#pragma once
// Owners for the media libraries' objects: each frees through the lav:: table, so an early return or an
// exception never leaks one.
#include "FFmpegLoader/Lav.h"

#include <memory>

struct TFormatContextFree {
  void operator()(AVFormatContext* context) const { lav::avformat_free_context(context); }
};
using TFormatContextPtr = std::unique_ptr<AVFormatContext, TFormatContextFree>;

struct TCodecContextFree {
  void operator()(AVCodecContext* context) const { lav::avcodec_free_context(&context); }
};
using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextFree>;

struct TPacketFree {
  void operator()(AVPacket* packet) const { lav::av_packet_free(&packet); }
};
using TPacketPtr = std::unique_ptr<AVPacket, TPacketFree>;

struct TFrameFree {
  void operator()(AVFrame* frame) const { lav::av_frame_free(&frame); }
};
using TFramePtr = std::unique_ptr<AVFrame, TFrameFree>;

struct TDictionaryFree {
  void operator()(AVDictionary* dictionary) const { lav::av_dict_free(&dictionary); }
};
using TDictionaryPtr = std::unique_ptr<AVDictionary, TDictionaryFree>;
