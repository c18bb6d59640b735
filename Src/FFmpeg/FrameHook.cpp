#include "FFmpeg/FrameHook.h"

#include "FFmpegLoader/LavError.h"
#include "FFmpeg/FilterGraph.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/Format.h"
#include "Platform/SlicePool.h"

#include <exception>

void TFrameHook::Reset() {
  frameNumber_ = 0;
  converter_.Reset();
  copy_.reset();
  graph_.reset();
  source_ = sink_ = nullptr;
  graphWidth_ = graphHeight_ = 0;
  graphFormat_ = AV_PIX_FMT_NONE;
}

bool TFrameHook::Deinterlace(const AVFrame* source) {
  if (!graph_ || source->width != graphWidth_ || source->height != graphHeight_ || source->format != graphFormat_) {
    graph_.reset(lav::avfilter_graph_alloc());
    source_ = sink_ = nullptr;
    graphWidth_ = graphHeight_ = 0;
    if (!graph_) return false;
    try {
      source_ = AddFilter(graph_.get(), "buffer",
                          Format("video_size=%dx%d:pix_fmt=%d:time_base=1/1:pixel_aspect=1/1", source->width,
                                 source->height, source->format));
      // The field blend of the post-processing library works within one picture: one picture in, one out,
      // where the motion-adaptive deinterlacers hold a picture back.
      AVFilterContext* blend = AddFilter(graph_.get(), "pp", "subfilters=fd");
      sink_ = AddFilter(graph_.get(), "buffersink", "");
      LinkFilters(source_, blend);
      LinkFilters(blend, sink_);
      // A picture format the blend cannot take fails here instead of being converted there and back.
      lav::avfilter_graph_set_auto_convert(graph_.get(), AVFILTER_AUTO_CONVERT_NONE);
      ConfigureGraph(graph_.get());
    } catch (const FFmpegException&) {
      graph_.reset();
      return false;
    }
    graphWidth_ = source->width;
    graphHeight_ = source->height;
    graphFormat_ = source->format;
  }
  if (lav::av_buffersrc_add_frame_flags(source_, const_cast<AVFrame*>(source), AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
    return false;
  lav::av_frame_unref(copy_.get());
  if (lav::av_buffersink_get_frame(sink_, copy_.get()) < 0) return false;
  lav::av_frame_copy_props(copy_.get(), source);
  return true;
}

const AVFrame* TFrameHook::Prepare(const AVFrame* decoded, int64_t pts) {
  ++frameNumber_;
  if (!deinterlace_ && !callback_) return decoded;

  if (!copy_) copy_.reset(lav::av_frame_alloc());
  if (!copy_) {
    FFLogger().Log(sender_, llError, "hook buf malloc error.");
    return decoded;
  }
  lav::av_frame_unref(copy_.get());
  bool haveCopy = false;
  if (deinterlace_) {
    haveCopy = Deinterlace(decoded);
    if (!haveCopy) FFLogger().Log(sender_, llError, "Deinterlacing failed.");
  }
  // A new reference shares the decoded buffers; the hook's write-back copies them first, so the decoder's
  // pictures are never drawn on and an unchanged picture costs no copy.
  if (!haveCopy && lav::av_frame_ref(copy_.get(), decoded) < 0) {
    FFLogger().Log(sender_, llError, "hook buf malloc error.");
    return decoded;
  }
  if (callback_) CallHook(copy_.get(), pts);
  return copy_.get();
}

void TFrameHook::CallHook(AVFrame* frame, int64_t pts) {
  if (!callback_) return;
  // The hook runs on the task's thread: its pool converts, so tasks never wait for each other's conversions.
  converter_.SetSlicePool(&TSlicePool::OfThisThread());
  if (!converter_.FrameToBitmap(frame)) {
    FFLogger().Log(sender_, llError, "Cannot initialize the toRGB conversion context");
    SwitchOff();
    return;
  }
  bool update = true;
  bool stopHook = false;
  try {
    callback_(sender_, *converter_.Bitmap(), frameNumber_, pts, update, stopHook);
  } catch (const std::exception& error) {
    FFLogger().Log(sender_, llError, std::string("Error occurs OnCustomHook: ") + error.what());
    update = false;
  } catch (...) {
    FFLogger().Log(sender_, llError, "Error occurs OnCustomHook: unknown exception");
    update = false;
  }
  if (update && !converter_.BitmapToFrame(frame)) {
    FFLogger().Log(sender_, llError, "Cannot initialize the fromRGB conversion context");
    stopHook = true;
  }
  if (stopHook) SwitchOff();
}
