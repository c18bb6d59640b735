/*
 * Carries one stream's audio from the decoder to the encoder: Push feeds a filter graph, Pull
 * drains the graph into a FIFO and cuts encoder frames from it, stamping each with a time in
 * output samples. Open must come first; Close or a failed Build leaves the path with no graph. A
 * change of input format drains the old graph before a new one is built, so no samples are lost.
 * Time stamps follow on from the first frame out, shifted by the jumps that PlaceNext queues.
 */
#include "FFmpeg/AudioPath.h"

#include "FFmpegLoader/LavError.h"
#include "FFmpeg/FilterGraph.h"
#include "Platform/Format.h"

#include <algorithm>

namespace {
// Decoders may give a bare channel count; the filters want a layout they can name.
TChannelLayout Named(const AVChannelLayout& layout) {
  // Unspecified channel order means only a count is known, so the library's default layout for
  // that count stands in.
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC) return TChannelLayout::Default(layout.nb_channels);
  return TChannelLayout(layout);
}

std::string LayoutName(const TChannelLayout& layout) {
  char name[256] = {};
  const int result = lav::av_channel_layout_describe(&layout.Get(), name, sizeof name);
  if (result < 0) ThrowFilterError(result);
  return name;
}

const char* SampleFormatName(AVSampleFormat format) {
  const char* name = lav::av_get_sample_fmt_name(format);
  if (!name) ThrowFilterError(AVERROR(EINVAL));
  return name;
}

// Errors while samples flow take the library's error text alone, unlike the setup errors thrown
// through ThrowFilterError.
[[noreturn]] void ThrowPathError(int errorCode) { throw FFmpegException(lav::ErrorText(errorCode)); }
}  // namespace

void TAudioPath::Open(const TAudioPathFormat& source, const TAudioPathFormat& target, int frameSize,
                      int volume) {
  // Close also clears compensating_, so AllowCompensation only lasts when it is called after Open.
  Close();
  source_ = source;
  source_.Layout = Named(source.Layout.Get());
  target_ = target;
  target_.Layout = Named(target.Layout.Get());
  frameSize_ = std::max(frameSize, 0);
  volume_ = volume;
  // The FIFO starts with room for max(frameSize, 1024) samples per channel and grows as it is
  // written.
  fifo_.reset(lav::av_audio_fifo_alloc(target_.SampleFormat, target_.Layout.Channels(),
                                       std::max(frameSize_, 1024)));
  scratch_.reset(lav::av_frame_alloc());
  if (!fifo_ || !scratch_) ThrowFilterError(AVERROR(ENOMEM));
  Build();
}

void TAudioPath::Close() {
  graph_.reset();
  bufferSource_ = bufferSink_ = resampler_ = nullptr;
  compensating_ = false;
  fifo_.reset();
  scratch_.reset();
  graphEnded_ = ended_ = false;
  nextPts_ = handedOutEnd_ = AV_NOPTS_VALUE;
  samplesOut_ = 0;
  jumps_.clear();
}

void TAudioPath::Build() {
  graph_.reset();
  bufferSource_ = bufferSink_ = resampler_ = nullptr;
  graphEnded_ = false;
  TFilterGraphPtr graph(lav::avfilter_graph_alloc());
  if (!graph) ThrowFilterError(AVERROR(ENOMEM));

  // time_base is 1/sample_rate, so pushed time stamps count source samples.
  AVFilterContext* last = bufferSource_ = AddFilter(
      graph.get(), "abuffer",
      Format("time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", source_.SampleRate,
             source_.SampleRate, SampleFormatName(source_.SampleFormat), LayoutName(source_.Layout).c_str()));
  // Each appended filter is linked after the previous one, building the chain in the order of the
  // calls below.
  const auto append = [&](const char* name, const std::string& args) {
    AVFilterContext* next = AddFilter(graph.get(), name, args);
    LinkFilters(last, next);
    last = next;
  };
  if (volume_ != kUnchangedVolume) {
    // In fixed precision on s16 the volume filter computes exactly (sample × volume + 128) >> 8, clipped.
    append("aformat", "sample_fmts=s16");
    // Example: volume 128 on sample 1000 gives (128000 + 128) >> 8 = 500.
    append("volume", Format("volume=%d/256:precision=fixed", volume_));
  }
  // Between equal rates the resampler stays idle unless forced, and an idle one cannot compensate.
  append("aresample", Format(compensating_ ? "%d:flags=res" : "%d", target_.SampleRate));
  // Kept so that Compensate can reach the resampler inside the graph.
  resampler_ = last;
  append("aformat", Format("sample_fmts=%s:sample_rates=%d:channel_layouts=%s",
                           SampleFormatName(target_.SampleFormat), target_.SampleRate,
                           LayoutName(target_.Layout).c_str()));
  bufferSink_ = AddFilter(graph.get(), "abuffersink", "");
  LinkFilters(last, bufferSink_);
  ConfigureGraph(graph.get());
  // The graph is stored only once configured; on a throw graph_ stays null and Push refuses every
  // frame.
  graph_ = std::move(graph);
}

bool TAudioPath::SameAsSource(const AVFrame* frame, const TChannelLayout& layout) const {
  return frame->sample_rate == source_.SampleRate && frame->format == source_.SampleFormat &&
         layout == source_.Layout;
}

void TAudioPath::Push(const AVFrame* frame) {
  if (!graph_) throw FFmpegException("Error opening filters!");
  if (!frame) {
    const int result = lav::av_buffersrc_add_frame_flags(bufferSource_, nullptr, 0);
    if (result < 0) ThrowPathError(result);
    return;
  }
  const TChannelLayout layout = Named(frame->ch_layout);
  if (!SameAsSource(frame, layout)) {
    // The old graph is sent its end and drained into the FIFO before the rebuild, which would
    // otherwise discard what it held.
    const int result = lav::av_buffersrc_add_frame_flags(bufferSource_, nullptr, 0);
    if (result < 0) ThrowPathError(result);
    while (!graphEnded_ && FillFifo()) {
    }
    source_.SampleRate = frame->sample_rate;
    source_.SampleFormat = static_cast<AVSampleFormat>(frame->format);
    source_.Layout = layout;
    Build();
  }
  // A bare channel count is pushed under the layout the source was built with, as a reference of our own.
  int result = lav::av_frame_ref(scratch_.get(), frame);
  // Done only when the layout was missing, since a named layout already matches the rebuilt
  // source.
  if (result >= 0 && frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    lav::av_channel_layout_uninit(&scratch_->ch_layout);
    result = lav::av_channel_layout_copy(&scratch_->ch_layout, &layout.Get());
  }
  if (result >= 0) result = lav::av_buffersrc_add_frame_flags(bufferSource_, scratch_.get(), 0);
  // The scratch frame is always left empty, even on failure, for the next Push or FillFifo.
  lav::av_frame_unref(scratch_.get());
  if (result < 0) ThrowPathError(result);
}

bool TAudioPath::FillFifo() {
  const int result = lav::av_buffersink_get_frame(bufferSink_, scratch_.get());
  if (result == AVERROR(EAGAIN)) return false;
  // Returning true lets Pull loop once more to hand out what is left in the FIFO.
  if (result == AVERROR_EOF) {
    graphEnded_ = true;
    return true;
  }
  if (result < 0) ThrowPathError(result);
  // Only the first frame out sets the origin. Example: pts 44100 in 1/44100 with a 48000 target
  // gives 48000; a missing pts gives 0.
  if (nextPts_ == AV_NOPTS_VALUE)
    nextPts_ = scratch_->pts == AV_NOPTS_VALUE
                   ? 0
                   : lav::av_rescale_q(scratch_->pts, lav::av_buffersink_get_time_base(bufferSink_),
                                       AVRational{1, target_.SampleRate});
  const int written = lav::av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(scratch_->extended_data),
                                               scratch_->nb_samples);
  lav::av_frame_unref(scratch_.get());
  if (written < 0) ThrowPathError(written);
  return true;
}

void TAudioPath::TakeSamples(AVFrame* frame, int count) {
  frame->nb_samples = count;
  frame->format = target_.SampleFormat;
  frame->sample_rate = target_.SampleRate;
  int result = lav::av_channel_layout_copy(&frame->ch_layout, &target_.Layout.Get());
  if (result >= 0) result = lav::av_frame_get_buffer(frame, 0);
  if (result >= 0) result = lav::av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->extended_data), count);
  if (result < 0) ThrowPathError(result);
  const int64_t first = samplesOut_, end = samplesOut_ + count;
  // Jumps at or before the frame's first sample move its start. Example: a jump at index 1000 to
  // time 5000 and a frame starting at index 1024 give 5024.
  for (; !jumps_.empty() && jumps_.front().Index <= first; jumps_.pop_front())
    nextPts_ = jumps_.front().Pts + (first - jumps_.front().Index);
  // Overlapping frames would give the encoder time stamps that run backwards, which muxers refuse.
  if (handedOutEnd_ != AV_NOPTS_VALUE) nextPts_ = std::max(nextPts_, handedOutEnd_);
  frame->pts = nextPts_;
  handedOutEnd_ = nextPts_ += count;
  // Jumps inside the frame only move what follows, so the frame keeps the time of its first
  // sample.
  for (; !jumps_.empty() && jumps_.front().Index < end; jumps_.pop_front())
    nextPts_ = jumps_.front().Pts + (end - jumps_.front().Index);
  samplesOut_ = end;
}

bool TAudioPath::Pull(AVFrame* frame) {
  lav::av_frame_unref(frame);
  if (!graph_ || ended_) return false;
  for (;;) {
    const int buffered = lav::av_audio_fifo_size(fifo_.get());
    // Example: with frameSize 1152 and 2000 buffered, one frame of 1152 goes out and 848 wait.
    const bool whole = frameSize_ > 0 ? buffered >= frameSize_ : buffered > 0;
    if (whole || (graphEnded_ && buffered > 0)) {
      TakeSamples(frame, frameSize_ > 0 ? std::min(buffered, frameSize_) : buffered);
      return true;
    }
    if (graphEnded_) {
      ended_ = true;
      return false;
    }
    // False here means the graph needs more input, not the end.
    if (!FillFifo()) return false;
  }
}

void TAudioPath::AllowCompensation() {
  if (compensating_) return;
  compensating_ = true;
  // The rebuild drops whatever the old graph still held, hence calling it before the first Push.
  if (graph_) Build();
}

void TAudioPath::Compensate(int samples, int distance) {
  if (!resampler_ || !compensating_) throw FFmpegException("Error opening filters!");
  // The filter's only child object is its resampler.
  auto* resampler = static_cast<SwrContext*>(lav::av_opt_child_next(resampler_->priv, nullptr));
  const int result = resampler ? lav::swr_set_compensation(resampler, samples, distance) : AVERROR(EINVAL);
  if (result < 0) ThrowPathError(result);
}

int64_t TAudioPath::Position() const {
  // samplesOut_ + Waiting() is the index of the next sample into the FIFO. Example: a jump at
  // index 2000 to time 9000, 1500 out and 800 waiting give 9300.
  if (!jumps_.empty()) return jumps_.back().Pts + samplesOut_ + Waiting() - jumps_.back().Index;
  return (nextPts_ == AV_NOPTS_VALUE ? 0 : nextPts_) + Waiting();
}

int64_t TAudioPath::Waiting() const { return fifo_ ? lav::av_audio_fifo_size(fifo_.get()) : 0; }

void TAudioPath::PlaceNext(int64_t position) {
  const int64_t waiting = Waiting();
  // Example: position 10000 with 300 waiting makes the next sample into the FIFO land at 10300.
  jumps_.push_back({samplesOut_ + waiting, position + waiting});
}
