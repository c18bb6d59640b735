// Frame processing of a run: each packet decoded (or copied), its pictures and samples through the output
// streams' paths into their encoders, and the encoded packets written through the bitstream filters.
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavError.h"
#include "FFmpegLogger/FFLogger.h"

#include <cmath>
#include <cstring>

namespace {

// `count` samples of frame from sample `first` on, placed at `at` in a frame of `size` samples that is
// silence elsewhere: a short last frame made whole, a frame's front cut away, or silence alone.
TFramePtr SamplesInSilence(const AVFrame* frame, int first, int count, int at, int size) {
  TFramePtr result(lav::av_frame_alloc());
  if (!result) throw FFmpegException("frame_bytes invalid.");
  result->nb_samples = size;
  result->format = frame->format;
  result->sample_rate = frame->sample_rate;
  int error = lav::av_channel_layout_copy(&result->ch_layout, &frame->ch_layout);
  if (error >= 0) error = lav::av_frame_get_buffer(result.get(), 0);
  if (error < 0) throw FFmpegException("frame_bytes invalid.");
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  lav::av_samples_set_silence(result->extended_data, 0, at, channels, format);
  lav::av_samples_copy(result->extended_data, frame->extended_data, at, first, count, channels, format);
  lav::av_samples_set_silence(result->extended_data, at + count, size - at - count, channels, format);
  result->pts = frame->pts;
  return result;
}

AVPacket* EncodedPacket(TOutputStream& out) {
  if (!out.Encoded) out.Encoded.reset(lav::av_packet_alloc());
  if (!out.Encoded) throw FFmpegException("Not enough memory");
  return out.Encoded.get();
}

AVFrame* DecodedReference(TOutputStream& out, const AVFrame* decoded) {
  if (!out.Decoded) out.Decoded.reset(lav::av_frame_alloc());
  if (!out.Decoded || lav::av_frame_ref(out.Decoded.get(), decoded) < 0) throw FFmpegException("Not enough memory");
  return out.Decoded.get();
}

}  // namespace

int TCustomFFmpeg::OutputPacket(TInputStream& in, AVPacket* packet) {
  TTaskRun& run = *run_;
  const int self = static_cast<int>(&in - run.InputStreams.data());
  const AVRational base = in.Stream->time_base;
  if (!packet) {
    if (in.NextPts != AV_NOPTS_VALUE) in.Pts = in.NextPts;
  } else if (packet->dts != AV_NOPTS_VALUE) {
    in.Pts = in.NextPts = lav::av_rescale_q(packet->dts, base, AV_TIME_BASE_Q);
  }

  if (in.DecodingNeeded && packet) ++in.PacketsDecoded;
  if (in.DecodingNeeded && in.Decoder->codec_type == AVMEDIA_TYPE_SUBTITLE) {
    if (packet && !DecodeSubtitle(in, packet)) return -1;
  } else if (in.DecodingNeeded) {
    int result = lav::avcodec_send_packet(in.Decoder, packet);
    if (result < 0 && result != AVERROR_EOF) return -1;
    AVFrame* frame = run.Frame.get();
    while ((result = lav::avcodec_receive_frame(in.Decoder, frame)) >= 0) {
      ++in.FramesDecoded;
      const int64_t stamp = frame->best_effort_timestamp;
      const int64_t time = stamp != AV_NOPTS_VALUE                 ? lav::av_rescale_q(stamp, base, AV_TIME_BASE_Q)
                           : in.NextPts != AV_NOPTS_VALUE           ? in.NextPts
                                                                    : in.Pts;
      in.Pts = time;
      int64_t duration = 0;
      if (in.Decoder->codec_type == AVMEDIA_TYPE_AUDIO && frame->sample_rate > 0)
        duration = static_cast<int64_t>(frame->nb_samples) * AV_TIME_BASE / frame->sample_rate;
      else if (frame->pkt_duration > 0)
        duration = lav::av_rescale_q(frame->pkt_duration, base, AV_TIME_BASE_Q);
      else if (in.Decoder->framerate.num > 0)
        duration = lav::av_rescale_q(1, AVRational{in.Decoder->framerate.den, in.Decoder->framerate.num}, AV_TIME_BASE_Q);
      in.NextPts = time + duration;
      // The output's time line starts at the start time, as a copied stream's does.
      frame->pts = time - Options().StartTime;
      // Packets are cut at the recording time as a whole; samples are cut where it falls.
      const TOptionState& state = Options();
      if (state.RecordingTime != std::numeric_limits<int64_t>::max()) {
        const int64_t end = state.StartTime + state.RecordingTime;
        if (time >= end) {
          lav::av_frame_unref(frame);
          continue;
        }
        if (in.Decoder->codec_type == AVMEDIA_TYPE_AUDIO && time + duration > end)
          frame->nb_samples = static_cast<int>(lav::av_rescale(end - time, frame->sample_rate, AV_TIME_BASE));
      }
      // Data before the start time (or an input's seek target) is decoded only to reach it; sound is cut at the
      // sample where it falls, so that it starts with the pictures.
      const int64_t from = JoinMode() ? state.StartTime : std::max(state.StartTime, inputs_[in.FileIndex].SeekTarget);
      TFramePtr cut;
      AVFrame* samples = frame;
      if (in.Decoder->codec_type == AVMEDIA_TYPE_AUDIO && time < from && frame->sample_rate > 0) {
        const int64_t skip = lav::av_rescale(from - time, frame->sample_rate, AV_TIME_BASE);
        if (skip > 0 && skip < frame->nb_samples) {
          const int count = frame->nb_samples - static_cast<int>(skip);
          cut = SamplesInSilence(frame, static_cast<int>(skip), count, 0, count);
          cut->pts = from - state.StartTime;
          samples = cut.get();
        }
      }
      if (time >= from || cut) {
        // The hook sees each picture once, however many outputs take it; the paths only read what it gives.
        const AVFrame* picture = frame;
        if (in.Decoder->codec_type == AVMEDIA_TYPE_VIDEO) picture = hook_.Prepare(frame, time);
        for (auto& out : run.OutputStreams)
          if (out->SourceIndex == self && out->Encoder) {
            if (out->Encoder->codec_type == AVMEDIA_TYPE_VIDEO) VideoOut(*out, picture);
            if (out->Encoder->codec_type == AVMEDIA_TYPE_AUDIO) AudioOut(*out, samples);
          }
      }
      lav::av_frame_unref(frame);
    }
    if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) return -1;
  } else if (packet) {
    // A packet without a decoding time is where the previous one ended (or, first of all, at its own time).
    if (packet->dts == AV_NOPTS_VALUE && in.NextPts != AV_NOPTS_VALUE)
      in.Pts = in.NextPts;
    else if (packet->dts == AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE)
      in.Pts = lav::av_rescale_q(packet->pts, base, AV_TIME_BASE_Q);
    if (packet->duration > 0) in.NextPts = in.Pts + lav::av_rescale_q(packet->duration, base, AV_TIME_BASE_Q);
  }

  for (auto& out : run.OutputStreams)
    if (packet && out->SourceIndex == self && out->Setup->Copy) CopyPacket(*out, in, packet);
  return 0;
}

bool TCustomFFmpeg::DecodeSubtitle(TInputStream& in, AVPacket* packet) {
  struct TSubtitle {
    AVSubtitle Data{};
    ~TSubtitle() { lav::avsubtitle_free(&Data); }
  } subtitle;
  int got = 0;
  if (lav::avcodec_decode_subtitle2(in.Decoder, &subtitle.Data, &got, packet) < 0) return false;
  if (!got) return true;
  const int self = static_cast<int>(&in - run_->InputStreams.data());
  if (subtitle.Data.pts != AV_NOPTS_VALUE && subtitle.Data.pts < Options().StartTime) return true;
  if (subtitle.Data.pts != AV_NOPTS_VALUE) subtitle.Data.pts -= Options().StartTime;
  for (auto& out : run_->OutputStreams)
    if (out->SourceIndex == self && out->Encoder) SubtitleOut(*out, subtitle.Data);
  return true;
}

void TCustomFFmpeg::SubtitleOut(TOutputStream& out, const AVSubtitle& decoded) {
  constexpr int kSubtitleBufferSize = 1024 * 1024;
  if (decoded.pts == AV_NOPTS_VALUE) {
    if (Options().ExitOnError) throw FFmpegException("Subtitle packets must have a pts");
    FFLogger().Log(this, llError, "Subtitle packets must have a pts");
    return;
  }
  if (!run_->SubtitleBuffer) {
    run_->SubtitleBuffer.reset(static_cast<uint8_t*>(lav::av_malloc(kSubtitleBufferSize)));
    if (!run_->SubtitleBuffer) throw FFmpegException("Not enough memory");
  }
  AVStream* stream = out.Setup->Stream;
  // DVB subtitles are sent twice: once to show them, once (without pictures) to clear them.
  const bool dvb = out.Encoder->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  const unsigned rects = decoded.num_rects;
  // The encoders want the display to start at the packet's time. The times are this output's: the copy shares
  // the decoded rectangles, which stay as they are.
  AVSubtitle subtitle = decoded;
  subtitle.pts += lav::av_rescale_q(subtitle.start_display_time, AVRational{1, 1000}, AV_TIME_BASE_Q);
  subtitle.end_display_time -= subtitle.start_display_time;
  subtitle.start_display_time = 0;
  for (int i = 0; i < (dvb ? 2 : 1); ++i) {
    subtitle.num_rects = i == 0 ? rects : 0;
    const int size = lav::avcodec_encode_subtitle(out.Encoder, run_->SubtitleBuffer.get(), kSubtitleBufferSize, &subtitle);
    subtitle.num_rects = rects;
    if (size < 0) throw FFmpegException("Subtitle encoding failed");
    AVPacket* packet = EncodedPacket(out);
    lav::av_packet_unref(packet);
    packet->data = run_->SubtitleBuffer.get();
    packet->size = size;
    packet->pts = lav::av_rescale_q(subtitle.pts, AV_TIME_BASE_Q, stream->time_base);
    packet->duration = lav::av_rescale_q(subtitle.end_display_time, AVRational{1, 1000}, stream->time_base);
    if (dvb) packet->pts += 90 * (i == 0 ? subtitle.start_display_time : subtitle.end_display_time);
    packet->dts = packet->pts;
    WriteFrame(out, packet);
    // The packet pointed into our buffer; the muxer copied what it keeps.
    packet->data = nullptr;
    packet->size = 0;
  }
}

void TCustomFFmpeg::VideoOut(TOutputStream& out, const AVFrame* frame) {
  if (frame && out.Video.Push(frame)) {
    const TInputStream& in = run_->InputStreams[out.SourceIndex];
    const char* format = lav::av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
    FFLogger().LogFmt(this, llQuiet, "Input Stream #%d.%d frame size changed to %dx%d, %s", in.FileIndex,
                      in.Stream->index, frame->width, frame->height, format ? format : "none");
  }
  AVFrame* picture = run_->Filtered.get();
  const TOptionState& state = Options();
  const AVRational pathBase = out.Video.OutputTimeBase();
  const AVRational encoderBase = out.Encoder->time_base;
  TVideoSync& sync = *out.Sync;
  while (out.Video.Pull(picture)) {
    // Where the picture belongs on the encoder's frame grid.
    const double position = picture->pts == AV_NOPTS_VALUE
                                ? static_cast<double>(sync.Counter())
                                : picture->pts * av_q2d(pathBase) / av_q2d(encoderBase);
    const int64_t dropped = sync.Dropped(), duplicated = sync.Duplicated();
    const TVideoSyncResult decision = sync.Decide(position, state.MaxVideoFrames - out.FrameNumber);
    run_->FramesDropped += sync.Dropped() - dropped;
    run_->FramesDuplicated += sync.Duplicated() - duplicated;
    framesDropped_ += sync.Dropped() - dropped;
    framesDuplicated_ += sync.Duplicated() - duplicated;
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    if (state.TopFieldFirst != -1) {
      picture->interlaced_frame = 1;
      picture->top_field_first = state.TopFieldFirst;
    }
    // A stop leaves out the repeats, not the picture itself: it may be the one whose hook asked for the stop.
    for (int i = 0; i < decision.Copies && (i == 0 || !StopRequested()); ++i) {
      picture->pts = decision.FirstPts + i;
      EncodeFrame(out, picture);
      ++out.FrameNumber;
    }
    if (decision.Copies > 0) {
      if (!out.LastPicture) out.LastPicture.reset(lav::av_frame_alloc());
      lav::av_frame_unref(out.LastPicture.get());
      if (out.LastPicture && lav::av_frame_ref(out.LastPicture.get(), picture) < 0) out.LastPicture.reset();
    }
    lav::av_frame_unref(picture);
  }
  if (!frame) FillToInputEnd(out);
}

void TCustomFFmpeg::FillToInputEnd(TOutputStream& out) {
  // At a constant rate the last picture lasts until the input's end, as every other picture lasts until
  // the next: otherwise a faster output rate would come out up to a frame short of the input's duration.
  const TOptionState& state = Options();
  const bool variable = out.Container->Media.Context()->oformat->flags & AVFMT_VARIABLE_FPS;
  const bool constant = state.VideoSyncMethod == vsConstant || (state.VideoSyncMethod == vsAuto && !variable);
  // Joined inputs each have their own time line; a stopped task ends where it stopped.
  if (!constant || !out.LastPicture || JoinMode() || StopRequested() || out.SourceIndex < 0) return;
  int64_t end = run_->InputStreams[out.SourceIndex].NextPts;
  if (end == AV_NOPTS_VALUE) return;
  // The last picture may last beyond the recording time; the output still ends there (a DV muxer refuses a
  // picture past the sound it has).
  if (state.RecordingTime != std::numeric_limits<int64_t>::max())
    end = std::min(end, state.StartTime + state.RecordingTime);
  end -= state.StartTime;
  const double position = end / static_cast<double>(AV_TIME_BASE) / av_q2d(out.Encoder->time_base);
  const int64_t extra = std::min<int64_t>(std::llround(position) - out.Sync->Counter(), state.MaxVideoFrames - out.FrameNumber);
  if (extra <= 0) return;
  AVFrame* picture = out.LastPicture.get();
  for (int64_t i = 0; i < extra; ++i) {
    picture->pts = out.Sync->Counter() + i;
    EncodeFrame(out, picture);
    ++out.FrameNumber;
  }
  out.Sync->SetCounter(out.Sync->Counter() + extra);
  run_->FramesDuplicated += extra;
  framesDuplicated_ += extra;
  if (state.Verbosity > 2) FFLogger().LogFmt(this, llVerbose, "*** %d dup!", static_cast<int>(extra));
  out.LastPicture.reset();
}

void TCustomFFmpeg::AudioOut(TOutputStream& out, const AVFrame* decoded) {
  // The decoded samples are every output's; this output's time stamp goes on a reference of its own.
  AVFrame* frame = DecodedReference(out, decoded);
  struct TUnref {
    AVFrame* Frame;
    ~TUnref() { lav::av_frame_unref(Frame); }
  } unref{frame};
  const double time = static_cast<double>(decoded->pts) / AV_TIME_BASE;
  // The path counts in samples of the rate it is fed.
  frame->pts = lav::av_rescale_q(decoded->pts, AV_TIME_BASE_Q, AVRational{1, frame->sample_rate});
  TFramePtr replaced;
  const TOptionState& state = Options();
  AVFrame* samples = run_->Filtered.get();
  const auto drain = [&] {
    while (out.Audio.Pull(samples)) {
      EncodeFrame(out, samples);
      lav::av_frame_unref(samples);
    }
  };
  // A negative method takes the samples as they come, whatever their time stamps say.
  if (state.AudioSyncMethod >= 0 && !out.AudioSync) {
    out.AudioSync.emplace(state.AudioSyncMethod, state.AudioDriftThreshold, frame->sample_rate,
                          out.Encoder->sample_rate, state.Verbosity, this);
    // Frame times are whole microseconds, on top of the rounding of the input's own time base.
    out.AudioSync->SetTimePrecision(av_q2d(run_->InputStreams[out.SourceIndex].Stream->time_base) + 1e-6);
    if (state.AudioSyncMethod > 1) out.Audio.AllowCompensation();
  }
  if (state.AudioSyncMethod == 0) {
    // The output keeps the input's time line, breaks included: no samples are added or cut.
    const TAudioSyncDecision decision =
        out.AudioSync->Decide(time, out.Audio.Position(), out.Audio.Waiting(), frame->nb_samples);
    if (decision.Action == TAudioSyncDecision::Place) out.Audio.PlaceNext(out.AudioSync->SampleCounter());
  } else if (state.AudioSyncMethod > 0) {
    // Everything the path holds is counted as written: after each piece the graph is drained into the FIFO.
    // A long break is filled to its end before the frame, in pieces of at most kMaxSilence.
    for (bool filling = true; filling && !StopRequested();) {
      filling = false;
      const TAudioSyncDecision decision = out.AudioSync->Decide(time, out.Audio.Position(), 0, frame->nb_samples);
      const auto count = static_cast<int>(decision.Samples);
      switch (decision.Action) {
        case TAudioSyncDecision::Discard:
          if (count >= frame->nb_samples) return;
          replaced = SamplesInSilence(frame, count, frame->nb_samples - count, 0, frame->nb_samples - count);
          replaced->pts = frame->pts + count;
          frame = replaced.get();
          break;
        case TAudioSyncDecision::InsertSilence: {
          if (count <= 0) break;
          TFramePtr silence = SamplesInSilence(frame, 0, 0, 0, count);
          // Where the output has got to, at the decoder's rate: the first silence of a late start is at 0.
          silence->pts = lav::av_rescale(out.Audio.Position(), frame->sample_rate, out.Encoder->sample_rate);
          out.Audio.Push(silence.get());
          drain();
          filling = true;
          break;
        }
        case TAudioSyncDecision::Compensate:
          // The drift is absorbed over one second of output.
          out.Audio.Compensate(decision.Compensation, out.Encoder->sample_rate);
          break;
        case TAudioSyncDecision::Keep:
        case TAudioSyncDecision::Place:
          break;
      }
    }
  }
  out.Audio.Push(frame);
  drain();
}

void TCustomFFmpeg::FlushEncoder(TOutputStream& out) {
  AVFrame* last = run_->Filtered.get();
  if (out.Encoder->codec_type == AVMEDIA_TYPE_VIDEO && out.Video.IsOpen()) {
    out.Video.Push(nullptr);
    VideoOut(out, nullptr);
  }
  if (out.Encoder->codec_type == AVMEDIA_TYPE_AUDIO && out.Audio.IsOpen()) {
    out.Audio.Push(nullptr);
    const int frameSize = out.Encoder->frame_size;
    const int capabilities = out.Encoder->codec->capabilities;
    const bool padding = frameSize > 0 && !(capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    while (out.Audio.Pull(last)) {
      if (padding && last->nb_samples < frameSize) {
        TFramePtr padded = SamplesInSilence(last, 0, last->nb_samples, 0, frameSize);
        EncodeFrame(out, padded.get());
      } else {
        EncodeFrame(out, last);
      }
      lav::av_frame_unref(last);
    }
  }
  EncodeFrame(out, nullptr);
}

void TCustomFFmpeg::EncodeFrame(TOutputStream& out, const AVFrame* frame) {
  AVCodecContext* encoder = out.Encoder;
  const bool video = encoder->codec_type == AVMEDIA_TYPE_VIDEO;
  const char* failure = video ? "Video encoding failed" : "Audio encoding failed";
  int result = lav::avcodec_send_frame(encoder, frame);
  if (result == AVERROR_EOF) return;  // flushed already
  if (result < 0) throw FFmpegException(failure);
  AVPacket* packet = EncodedPacket(out);
  while ((result = lav::avcodec_receive_packet(encoder, packet)) >= 0) {
    // What the encoder still held when the limit stopped the loop comes out here, past the count.
    if (!video && out.FrameNumber >= Options().MaxAudioFrames) {
      lav::av_packet_unref(packet);
      continue;
    }
    out.Quality.Add(packet);
    (video ? run_->VideoBytes : run_->AudioBytes) += packet->size;
    if (video) {
      out.VideoBytes += packet->size;
      if (!Options().VStatsFileName.empty()) WriteVideoStats(out, packet);
    }
    if (!video) ++out.FrameNumber;
    if (video && frame && preview_.Active()) {
      const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : frame->pts;
      const int64_t pts = stamp == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : lav::av_rescale_q(stamp, encoder->time_base, AV_TIME_BASE_Q);
      CallOut([&] { preview_.PreviewFrame(frame, encoder->width, encoder->height, hook_.FrameNumber(), pts); });
    }
    if (video) out.PassLog.WriteStats(encoder);
    // Some encoders leave it to us; each picture lasts one tick of the encoder's frame grid.
    if (video && packet->duration <= 0) packet->duration = 1;
    lav::av_packet_rescale_ts(packet, encoder->time_base, out.Setup->Stream->time_base);
    WriteFrame(out, packet);
  }
  if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) throw FFmpegException(failure);
}

void TCustomFFmpeg::WriteVideoStats(TOutputStream& out, const AVPacket* packet) {
  const std::string& name = Options().VStatsFileName;
  if (!run_->VideoStats) {
    run_->VideoStats.reset(std::fopen(name.c_str(), "w"));
    if (!run_->VideoStats) throw FFmpegException("fopen fail: " + name);
  }
  const AVCodecContext* encoder = out.Encoder;
  TVideoStatsLine line;
  line.FrameNumber = static_cast<int>(++out.VideoPackets);
  line.Quality = out.Quality.Quality / FF_QP2LAMBDA;
  line.HasPsnr = (encoder->flags & AV_CODEC_FLAG_PSNR) && out.Quality.Measured > 0;
  if (line.HasPsnr) line.Psnr = out.Quality.LastLumaPsnr(encoder->width, encoder->height);
  line.FrameSize = packet->size;
  line.StreamBytes = static_cast<double>(out.VideoBytes);
  // Packets carry the encoder's frame grid: the picture ends one tick after its time stamp.
  if (packet->pts != AV_NOPTS_VALUE) line.Time = (packet->pts + 1) * av_q2d(encoder->time_base);
  line.FrameDuration = av_q2d(encoder->time_base);
  line.PictureType = out.Quality.PictureType;
  std::fputs(VideoStatsText(line).c_str(), run_->VideoStats.get());
}

void TCustomFFmpeg::CopyPacket(TOutputStream& out, const TInputStream& in, const AVPacket* packet) {
  const TOptionState& state = Options();
  // An output start time gates copies by the stream's time, which follows the decoding order (presentation
  // times jump back and forth with B-frames). Without one nothing read is left out: not the first key frame,
  // whose decoding time is below zero, nor the key frame an input's seek landed on before its start time,
  // which the pictures after it need.
  if (state.StartTime != 0 && in.Pts < state.StartTime) return;
  if (out.FrameNumber == 0 && !(packet->flags & AV_PKT_FLAG_KEY) && !state.CopyInitialNonKeyframes) return;
  // Streams end by their decoding time too, so that the B-frames shown before the end arrive with the
  // pictures they refer to.
  if (state.RecordingTime != std::numeric_limits<int64_t>::max() && in.Pts >= state.StartTime + state.RecordingTime)
    return;
  TPacketPtr copy(lav::av_packet_alloc());
  if (!copy || lav::av_packet_ref(copy.get(), packet) < 0) throw FFmpegException("Not enough memory");
  const int64_t start = lav::av_rescale_q(state.StartTime, AV_TIME_BASE_Q, in.Stream->time_base);
  if (copy->dts == AV_NOPTS_VALUE) copy->dts = lav::av_rescale_q(in.Pts, AV_TIME_BASE_Q, in.Stream->time_base);
  if (copy->pts != AV_NOPTS_VALUE) copy->pts -= start;
  copy->dts -= start;
  lav::av_packet_rescale_ts(copy.get(), in.Stream->time_base, out.Setup->Stream->time_base);
  copy->pos = -1;
  const AVMediaType type = in.Stream->codecpar->codec_type;
  (type == AVMEDIA_TYPE_VIDEO ? run_->VideoBytes : run_->AudioBytes) += copy->size;
  ++out.FrameNumber;
  WriteFrame(out, copy.get());
}

void TCustomFFmpeg::WriteFrame(TOutputStream& out, AVPacket* packet) {
  AVStream* stream = out.Setup->Stream;
  const auto write = [&](AVPacket* one) {
    one->stream_index = stream->index;
    const int64_t stamp = one->pts != AV_NOPTS_VALUE ? one->pts : one->dts;
    if (stamp != AV_NOPTS_VALUE) out.Time = std::max(out.Time, (stamp + std::max<int64_t>(one->duration, 0)) * av_q2d(stream->time_base));
    const int result = lav::av_interleaved_write_frame(out.Container->Media.Context(), one);
    if (result < 0) throw FFmpegException(out.Container->FileName + ": " + MediaErrorText(result));
  };
  if (out.Bitstream.Empty()) {
    if (packet) write(packet);
    return;
  }
  std::vector<TPacketPtr> filtered;
  out.Bitstream.Filter(packet, filtered, Options().ExitOnError);
  for (TPacketPtr& one : filtered) {
    lav::av_packet_rescale_ts(one.get(), out.Bitstream.OutputTimeBase(), stream->time_base);
    write(one.get());
  }
}
