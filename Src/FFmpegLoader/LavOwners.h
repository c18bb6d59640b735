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

struct TFilterGraphFree {
  void operator()(AVFilterGraph* graph) const { lav::avfilter_graph_free(&graph); }
};
using TFilterGraphPtr = std::unique_ptr<AVFilterGraph, TFilterGraphFree>;

struct TFilterInOutFree {
  void operator()(AVFilterInOut* inOut) const { lav::avfilter_inout_free(&inOut); }
};
using TFilterInOutPtr = std::unique_ptr<AVFilterInOut, TFilterInOutFree>;

struct TAudioFifoFree {
  void operator()(AVAudioFifo* fifo) const { lav::av_audio_fifo_free(fifo); }
};
using TAudioFifoPtr = std::unique_ptr<AVAudioFifo, TAudioFifoFree>;

struct TSwsContextFree {
  void operator()(SwsContext* context) const { lav::sws_freeContext(context); }
};
using TSwsContextPtr = std::unique_ptr<SwsContext, TSwsContextFree>;

// Memory from av_malloc, which is aligned the way the libraries' SIMD code wants it.
struct TAvMemoryFree {
  void operator()(uint8_t* memory) const { lav::av_free(memory); }
};
using TAvMemoryPtr = std::unique_ptr<uint8_t[], TAvMemoryFree>;

// A channel layout that owns its custom channel map, if any; copies go through the libraries.
class TChannelLayout {
public:
  TChannelLayout() = default;
  explicit TChannelLayout(const AVChannelLayout& layout) { Assign(layout); }
  // The libraries' default layout for a channel count (mono, stereo, …).
  static TChannelLayout Default(int channels) {
    TChannelLayout result;
    lav::av_channel_layout_default(&result.layout_, channels);
    return result;
  }
  TChannelLayout(const TChannelLayout& other) { Assign(other.layout_); }
  TChannelLayout& operator=(const TChannelLayout& other) {
    if (this != &other) Assign(other.layout_);
    return *this;
  }
  ~TChannelLayout() { lav::av_channel_layout_uninit(&layout_); }

  const AVChannelLayout& Get() const { return layout_; }
  int Channels() const { return layout_.nb_channels; }
  bool operator==(const TChannelLayout& other) const {
    return lav::av_channel_layout_compare(&layout_, &other.layout_) == 0;
  }

private:
  void Assign(const AVChannelLayout& layout) {
    lav::av_channel_layout_uninit(&layout_);
    lav::av_channel_layout_copy(&layout_, &layout);
  }
  AVChannelLayout layout_{};
};
