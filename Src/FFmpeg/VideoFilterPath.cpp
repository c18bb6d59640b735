/*
 * Runs decoded pictures through a filter graph: buffer source, optional crop, optional scale, the
 * user chain, an optional format filter, then the buffer sink. Open keeps the first source and
 * target and builds the graph. Push feeds pictures and rebuilds the graph when a picture's size or
 * pixel format changes. Pull returns the pictures drained from a replaced graph first, then the
 * sink's own. Crop bands on a rebuild are always scaled from the first measurements, so repeated
 * size changes do not compound rounding.
 */
#include "FFmpeg/VideoFilterPath.h"

#include "FFmpegLoader/LavError.h"
#include "FFmpeg/FilterGraph.h"
#include "Platform/Format.h"

namespace {
// Names are joined with '|' as the format filter's pix_fmts option expects. A format without a
// name is skipped, so a list of only unnamed formats gives an empty string and no format filter.
std::string PixelFormatList(const std::vector<AVPixelFormat>& formats) {
  std::string list;
  for (AVPixelFormat format : formats) {
    const char* name = lav::av_get_pix_fmt_name(format);
    if (!name) continue;
    if (!list.empty()) list += '|';
    list += name;
  }
  return list;
}

// A band measured on the first picture size, carried over to a new one; even, so chroma stays aligned.
int ScaledBand(int band, int newSize, int firstSize) {
  if (firstSize <= 0) return 0;
  // The product is taken in 64 bits so it cannot overflow. For example, band 101 on width 1920
  // carried to 1280 gives 101*1280/1920 = 67, which the mask makes 66.
  return static_cast<int>(static_cast<int64_t>(band) * newSize / firstSize) & ~1;
}
}  // namespace

void TVideoFilterPath::Open(const TVideoPathSource& source, const TVideoPathTarget& target) {
  Close();
  // The first values are set only here; Rebuild scales the crop bands from them.
  source_ = firstSource_ = source;
  target_ = firstTarget_ = target;
  Build();
}

void TVideoFilterPath::Close() {
  graph_.reset();
  bufferSource_ = bufferSink_ = nullptr;
  drained_.clear();
  ended_ = false;
}

void TVideoFilterPath::Build() {
  // If a step below throws, graph_ stays empty, so IsOpen is false and Push refuses pictures.
  graph_.reset();
  bufferSource_ = bufferSink_ = nullptr;
  TFilterGraphPtr graph(lav::avfilter_graph_alloc());
  if (!graph) ThrowFilterError(AVERROR(ENOMEM));
  const std::string scalerOptions = Format("flags=%d", target_.ScalerFlags);
  // Scalers the graph adds on its own (for pixel formats) use the same flags as ours.
  const int optionResult = lav::av_opt_set(graph.get(), "scale_sws_opts", scalerOptions.c_str(), 0);
  if (optionResult < 0) ThrowFilterError(optionResult);

  // An unknown aspect (num <= 0) is handed to the buffer source as 0/1.
  const AVRational aspect = source_.SampleAspect.num > 0 ? source_.SampleAspect : AVRational{0, 1};
  AVFilterContext* last = bufferSource_ = AddFilter(
      graph.get(), "buffer",
      Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", source_.Width, source_.Height,
             source_.PixelFormat, source_.TimeBase.num, source_.TimeBase.den, aspect.num, aspect.den));

  const int croppedWidth = source_.Width - target_.CropLeft - target_.CropRight;
  const int croppedHeight = source_.Height - target_.CropTop - target_.CropBottom;
  if (target_.CropLeft || target_.CropTop || target_.CropRight || target_.CropBottom) {
    // The crop keeps the source size less the bands; fitting it to the encoder's size is the scaler's job.
    AVFilterContext* crop = AddFilter(graph.get(), "crop",
                                      Format("w=%d:h=%d:x=%d:y=%d:exact=1", croppedWidth, croppedHeight,
                                             target_.CropLeft, target_.CropTop));
    LinkFilters(last, crop);
    last = crop;
  }
  const int width = target_.Width > 0 ? target_.Width : croppedWidth;
  const int height = target_.Height > 0 ? target_.Height : croppedHeight;
  // With no size change no scale filter is added; any pixel-format conversion is then left to the
  // scalers the graph inserts, which use scale_sws_opts.
  if (width != croppedWidth || height != croppedHeight) {
    AVFilterContext* scale = AddFilter(graph.get(), "scale", Format("w=%d:h=%d:%s", width, height,
                                                                    scalerOptions.c_str()));
    LinkFilters(last, scale);
    last = scale;
  }

  bufferSink_ = AddFilter(graph.get(), "buffersink", "");
  AVFilterContext* chainEnd = bufferSink_;
  const std::string formats = PixelFormatList(target_.PixelFormats);
  if (!formats.empty()) {
    // With a format filter, the user chain ends at it rather than at the sink.
    chainEnd = AddFilter(graph.get(), "format", "pix_fmts=" + formats);
    LinkFilters(chainEnd, bufferSink_);
  }
  InsertChain(graph.get(), last, chainEnd, target_.Filters);
  ConfigureGraph(graph.get());
  // graph_ is set only once configuration has succeeded.
  graph_ = std::move(graph);
}

void TVideoFilterPath::Rebuild(const AVFrame* frame) {
  // Whatever the old graph still holds comes out before the first picture of the new size.
  int result = lav::av_buffersrc_add_frame_flags(bufferSource_, nullptr, 0);
  TFramePtr picture(lav::av_frame_alloc());
  if (!picture) throw FFmpegException(lav::ErrorText(AVERROR(ENOMEM)));
  while (result >= 0 && (result = lav::av_buffersink_get_frame(bufferSink_, picture.get())) >= 0) {
    // These pictures wait in drained_ so that Pull hands them out before the new graph's output.
    drained_.push_back(std::move(picture));
    picture.reset(lav::av_frame_alloc());
    if (!picture) throw FFmpegException(lav::ErrorText(AVERROR(ENOMEM)));
  }
  if (result != AVERROR_EOF) throw FFmpegException(lav::ErrorText(result));

  source_.Width = frame->width;
  source_.Height = frame->height;
  source_.PixelFormat = static_cast<AVPixelFormat>(frame->format);
  if (frame->sample_aspect_ratio.num > 0) source_.SampleAspect = frame->sample_aspect_ratio;
  // Example: a left band of 100 measured on width 1920, on a 960-wide picture, becomes
  // 100*960/1920 = 50.
  target_.CropLeft = ScaledBand(firstTarget_.CropLeft, frame->width, firstSource_.Width);
  target_.CropRight = ScaledBand(firstTarget_.CropRight, frame->width, firstSource_.Width);
  target_.CropTop = ScaledBand(firstTarget_.CropTop, frame->height, firstSource_.Height);
  target_.CropBottom = ScaledBand(firstTarget_.CropBottom, frame->height, firstSource_.Height);
  Build();
}

bool TVideoFilterPath::Push(const AVFrame* frame) {
  if (!graph_) throw FFmpegException("Error opening filters!");
  bool rebuilt = false;
  // A null frame (end of stream) is never a reason to rebuild.
  if (frame && (frame->width != source_.Width || frame->height != source_.Height ||
                frame->format != source_.PixelFormat)) {
    Rebuild(frame);
    rebuilt = true;
  }
  // The buffer source takes its own reference, so the caller's frame stays untouched.
  const int result =
      lav::av_buffersrc_add_frame_flags(bufferSource_, const_cast<AVFrame*>(frame), AV_BUFFERSRC_FLAG_KEEP_REF);
  if (result < 0) throw FFmpegException(lav::ErrorText(result));
  return rebuilt;
}

bool TVideoFilterPath::Pull(AVFrame* frame) {
  // The frame's old content is released even when nothing is returned.
  lav::av_frame_unref(frame);
  if (!drained_.empty()) {
    lav::av_frame_move_ref(frame, drained_.front().get());
    drained_.pop_front();
    return true;
  }
  if (!graph_ || ended_) return false;
  const int result = lav::av_buffersink_get_frame(bufferSink_, frame);
  if (result >= 0) return true;
  // Once ended_ is set, later calls return false without querying the sink.
  if (result == AVERROR_EOF) {
    ended_ = true;
    return false;
  }
  // EAGAIN means the graph needs more input before it can give another picture.
  if (result == AVERROR(EAGAIN)) return false;
  throw FFmpegException(lav::ErrorText(result));
}

// These accessors return zero, AV_PIX_FMT_NONE or 0/1 before a graph has been built.
int TVideoFilterPath::OutputWidth() const { return bufferSink_ ? lav::av_buffersink_get_w(bufferSink_) : 0; }

int TVideoFilterPath::OutputHeight() const { return bufferSink_ ? lav::av_buffersink_get_h(bufferSink_) : 0; }

AVPixelFormat TVideoFilterPath::OutputPixelFormat() const {
  return bufferSink_ ? static_cast<AVPixelFormat>(lav::av_buffersink_get_format(bufferSink_)) : AV_PIX_FMT_NONE;
}

AVRational TVideoFilterPath::OutputTimeBase() const {
  return bufferSink_ ? lav::av_buffersink_get_time_base(bufferSink_) : AVRational{0, 1};
}

AVRational TVideoFilterPath::OutputSampleAspect() const {
  return bufferSink_ ? lav::av_buffersink_get_sample_aspect_ratio(bufferSink_) : AVRational{0, 1};
}
