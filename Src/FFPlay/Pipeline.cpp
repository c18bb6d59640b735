/*
 * Runs the input half of playback: a read thread opens the file, picks one audio, video and
 * subtitle stream, and demuxes packets into three packet queues, pausing while they hold enough.
 * Video and subtitle streams each get a decoding thread that takes packets from its queue, resets
 * on each flush packet, and fills the picture or subpicture ring the display side consumes; audio
 * packets go to the audio output opened beside them. Seeks are requested through the context and
 * carried out by the read thread alone, which is why it can predict each queue's next serial.
 * StartStream waits until the open is settled, and CloseStream raises the abort flag and joins the
 * read and refresh threads, the read thread closing the components on its way out.
 */
#include "FFPlay/Pipeline.h"

#include "FFPlay/CustomPlayer.h"
#include "FFmpeg/FilterGraph.h"
#include "FFmpegLoader/CodecLock.h"
#include "FFmpegLoader/LavError.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/Format.h"
#include "Platform/MainThread.h"
#include "UnicodeProtocol/UnicodeName.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

namespace player {

namespace {

using namespace std::chrono_literals;

// Ceiling on the bytes held by all three packet queues together, 15 MiB; above it ReadLoop stops
// reading.
constexpr int64_t kMaxQueueBytes = 15 * 1024 * 1024;
// Per-queue fullness thresholds: audio counts bytes, video and subtitle count packets; a stream
// that is not open counts as full in ReadLoop.
constexpr int64_t kAudioQueueFull = 327680;
constexpr int kPacketQueueFull = 5;

void Sleep(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

// Polled by the demuxer during blocking I/O; a nonzero return makes the pending call give up once
// AbortRequest is set.
int InterruptCallback(void* opaque) {
  return static_cast<TStreamContext*>(opaque)->AbortRequest.load() ? 1 : 0;
}

// Opens the decoder of one stream under the codec lock; null when the codec is missing or refuses.
TCodecContextPtr OpenDecoder(const AVStream* stream) {
  const AVCodec* codec = lav::avcodec_find_decoder(stream->codecpar->codec_id);
  // A missing codec, a failed allocation or parameters that cannot be copied all end in null
  // before the codec lock is taken.
  if (!codec) return nullptr;
  TCodecContextPtr decoder(lav::avcodec_alloc_context3(codec));
  if (!decoder || lav::avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) return nullptr;
  decoder->pkt_timebase = stream->time_base;
  decoder->workaround_bugs = 1;
  decoder->err_recognition = 1;
  decoder->error_concealment = 3;
  // Zero lets the library choose the number of decoding threads.
  decoder->thread_count = 0;
  // Opening and closing decoders, and the stream-info probe in OpenInput, all run under
  // TCodecLock.
  TCodecLock lock;
  if (lav::avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
  return decoder;
}

void CloseDecoder(TCodecContextPtr& decoder) {
  if (!decoder) return;
  TCodecLock lock;
  // Resetting here frees the context inside the same locked section that guards avcodec_open2.
  decoder.reset();
}

// ---- video thread --------------------------------------------------------------------------------------

struct TVideoGraph {
  // Width, Height and Format record the decoded frame the graph was built for, so a frame
  // differing in any of them forces a rebuild in FilterAndQueue.
  TFilterGraphPtr Graph;
  AVFilterContext* Source = nullptr;
  AVFilterContext* Sink = nullptr;
  int Width = 0, Height = 0;
  AVPixelFormat Format = AV_PIX_FMT_NONE;

  void Build(TStreamContext& context, const AVFrame* frame) {
    // Resetting frees the previous graph, and with it the old Source and Sink contexts.
    Graph.reset(lav::avfilter_graph_alloc());
    if (!Graph) ThrowFilterError(AVERROR(ENOMEM));
    // av_strdup gives the graph its own heap copy; the Format result is a temporary.
    Graph->scale_sws_opts = lav::av_strdup(::Format("flags=%d", context.Player->ScalerFlags).c_str());
    const AVRational timeBase = context.VideoStream->time_base;
    // An unknown aspect (numerator 0) goes in as 0/1, and the denominator is clamped to at least 1
    // so the buffer source never sees a zero divisor.
    const AVRational aspect = frame->sample_aspect_ratio.num ? frame->sample_aspect_ratio : AVRational{0, 1};
    const std::string args = ::Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                                            frame->width, frame->height, frame->format, timeBase.num,
                                            timeBase.den, aspect.num, std::max(aspect.den, 1));
    // Chain: buffer source, the player's VideoFilters through InsertChain, a yuv420p format
    // filter, then the sink, so every picture leaving the graph is yuv420p.
    Source = Create("buffer", "ffplay_input", args);
    Sink = Create("buffersink", "ffplay_output", "");
    AVFilterContext* format = Create("format", "ffplay_format", "pix_fmts=yuv420p");
    InsertChain(Graph.get(), Source, format, context.Player->VideoFilters);
    LinkFilters(format, Sink);
    ConfigureGraph(Graph.get());
    Width = frame->width;
    Height = frame->height;
    Format = static_cast<AVPixelFormat>(frame->format);
  }

  AVFilterContext* Create(const char* filter, const char* name, const std::string& args) {
    AVFilterContext* created = nullptr;
    // An empty args string goes in as null, so the sink is created with its defaults.
    const int result = lav::avfilter_graph_create_filter(&created, lav::avfilter_get_by_name(filter), name,
                                                          args.empty() ? nullptr : args.c_str(), nullptr,
                                                          Graph.get());
    // Failure never yields a null context: it throws through ThrowFilterError.
    if (result < 0) ThrowFilterError(result);
    return created;
  }
};

// Queues one filtered picture for display; false on abort.
bool QueuePicture(TStreamContext& context, AVFrame* frame, double pts) {
  {
    std::unique_lock lock(context.PictureMutex);
    // A full ring with no refresh pending shrinks SkipFactor by 5%, floored at 0.95, before the
    // wait: 2.0 becomes 1.9, and 1.0 becomes 0.95.
    if (context.PictureSize >= TStreamContext::kPictureQueueSize && !context.RefreshPending)
      context.SkipFactor = std::max(0.95 * context.SkipFactor.load(), 0.95);
    // Blocks until the display frees a slot; only AbortRequest ends the wait early, not the packet
    // queue's own abort.
    context.PictureChanged.wait(lock, [&] {
      return context.PictureSize < TStreamContext::kPictureQueueSize ||
             context.AbortRequest.load();
    });
    if (context.AbortRequest) return false;
  }
  // RunHook sees the filtered frame before its reference moves into the slot.
  context.Player->RunHook(frame, pts);
  TQueuedPicture& slot = context.Pictures[context.PictureWrite];
  if (!slot.Frame) slot.Frame.reset(lav::av_frame_alloc());
  lav::av_frame_unref(slot.Frame.get());
  lav::av_frame_move_ref(slot.Frame.get(), frame);
  slot.PTS = pts;
  slot.Position = -1;
  slot.Serial = context.DecoderSerial;
  // PictureWrite wraps to 0 after the last of the kPictureQueueSize slots.
  context.PictureWrite = (context.PictureWrite + 1) % TStreamContext::kPictureQueueSize;
  std::lock_guard lock(context.PictureMutex);
  // The due time is set under the same lock in which FlushVideo zeroes TargetClock.
  slot.TargetClock = TargetTime(context, pts);
  ++context.PictureSize;
  // Once the decoder's serial reaches the one the sound waits for, the wait is cleared;
  // compare_exchange leaves in place a newer value the read thread set meanwhile.
  int waited = context.SoundWaitSerial;
  if (waited != 0 && context.DecoderSerial >= waited) context.SoundWaitSerial.compare_exchange_strong(waited, 0);
  return true;
}

// pts: NaN for a picture without a time stamp, which takes the time the one before it predicts.
bool OutputPicture(TStreamContext& context, AVFrame* frame, double pts) {
  // A stamped picture resets VideoClock to its PTS; an unstamped one takes the predicted value.
  if (!std::isnan(pts))
    context.VideoClock = pts;
  else
    pts = context.VideoClock;
  // Frame duration comes from the decoder's time base, else from the stream's average frame rate
  // when that lies outside (0, 1] seconds, else 0.04 s.
  double frameDelay = av_q2d(context.VideoDecoder->time_base);
  if (frameDelay <= 0 || frameDelay > 1) {
    const AVRational rate = context.VideoStream->avg_frame_rate;
    frameDelay = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
  }
  // Predicts the next picture's time, each repeat_pict adding half a frame: at 0.04 s per frame
  // with repeat_pict 1, the clock advances 0.06 s.
  context.VideoClock = context.VideoClock + frameDelay * (1 + 0.5 * frame->repeat_pict);
  return QueuePicture(context, frame, pts);
}

void FlushVideo(TStreamContext& context, int serial) {
  // Runs on a flush packet: drops the decoder's buffered frames, adopts the new serial, and resets
  // pacing once the display has emptied the picture ring.
  context.VideoDrained = false;
  lav::avcodec_flush_buffers(context.VideoDecoder.get());
  std::unique_lock lock(context.PictureMutex);
  context.DecoderSerial = serial;
  // Queued pictures lose their computed due time.
  for (TQueuedPicture& picture : context.Pictures) picture.TargetClock = 0;
  // The display empties the queue: it drops the pictures of an earlier serial.
  context.PictureChanged.wait(lock, [&] { return context.PictureSize == 0 || context.AbortRequest.load(); });
  context.VideoCurrentPosition = -1;
  context.FrameLastPTS = static_cast<double>(AV_NOPTS_VALUE);
  context.FrameLastDelay = 0;
  context.FrameTimer = Now();
  // Thinning starts over: factor 1 keeps every picture.
  context.SkipFactor = 1;
  context.SkipCount = 0;
}

// The pictures one decoded frame yields after the graph; false when the thread must end.
bool FilterAndQueue(TStreamContext& context, TVideoGraph& graph, AVFrame* decoded, AVFrame* filtered) {
  // The graph is built for the first frame and rebuilt whenever width, height or pixel format
  // change.
  if (!graph.Graph || decoded->width != graph.Width || decoded->height != graph.Height ||
      decoded->format != graph.Format)
    graph.Build(context, decoded);
  // KEEP_REF leaves decoded holding its reference, which VideoThreadBody unrefs afterwards; a
  // frame the source refuses is dropped, but the thread goes on.
  if (lav::av_buffersrc_add_frame_flags(graph.Source, decoded, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return true;
  // One input can yield zero or several pictures; the loop drains the sink until none is ready.
  while (lav::av_buffersink_get_frame(graph.Sink, filtered) >= 0) {
    // The seek's first picture is on its way: a paused player decodes no further.
    int seek = context.DecoderSerial;
    // Clears PausedSeekSerial only if it names the current serial, so a request from a newer
    // paused seek survives.
    context.PausedSeekSerial.compare_exchange_strong(seek, 0);
    // NaN lets OutputPicture extrapolate the time from the picture before.
    const double pts =
        filtered->pts == AV_NOPTS_VALUE ? NAN : filtered->pts * av_q2d(lav::av_buffersink_get_time_base(graph.Sink));
    if (!OutputPicture(context, filtered, pts)) return false;
    lav::av_frame_unref(filtered);
    // DoSeek resets this event when it flushes the video queue, and this is where it is set again.
    context.Player->FrameReady.SetEvent();
    context.EndReported = false;
    // Seeking stays set while another seek is still requested.
    if (context.Player->Seeking && !context.SeekRequest) context.Player->Seeking = false;
    // A file opened paused starts the counter at 1: the first picture raises it to 2, and the
    // second clears it and posts psPause, after which WaitWhilePaused holds decoding.
    const int counter = context.OpenPausedCounter.load();
    if (counter > 1) {
      context.OpenPausedCounter = 0;
      context.Player->PostState(psPause);
    } else if (counter != 0) {
      context.OpenPausedCounter = counter + 1;
    }
  }
  return true;
}

// Paused files decode nothing, except the first picture after a seek and the first pictures of a file
// opened paused.
void WaitWhilePaused(TStreamContext& context) {
  // Polls every 10 ms; an abort, a pending paused seek or a nonzero open-paused count lets
  // decoding go on.
  while (context.Paused && !context.AbortRequest && context.PausedSeekSerial == 0 && context.OpenPausedCounter == 0)
    Sleep(10ms);
}

void VideoThreadBody(TStreamContext& context) {
  // Both frames are reused: decoded receives from the decoder and filtered from the sink, and each
  // is unreffed after use.
  TFramePtr decoded(lav::av_frame_alloc()), filtered(lav::av_frame_alloc());
  TVideoGraph graph;
  // True after an empty packet was sent; ReadLoop queues one every 10 ms after the end, and
  // repeats are not sent again until data or a flush arrives.
  bool drained = false;
  try {
    for (;;) {
      WaitWhilePaused(context);
      int serial = 0;
      AVPacket* packet = context.VideoQueue.Get(true, &serial);
      // Null means the queue was aborted.
      if (!packet) break;
      // The marker is not owned and must never reach TPacketPtr.
      if (packet == TPacketQueue::FlushPacket()) {
        FlushVideo(context, serial);
        drained = false;
        continue;
      }
      TPacketPtr owned(packet);
      // An empty packet, as PutEmpty queues, goes to the decoder as null, which asks it to return
      // the frames it still holds.
      const bool drain = packet->data == nullptr && packet->size == 0;
      if (drain && drained) {
        // Repeated drain requests only update the position, and only until the end has been
        // reported.
        if (!context.EndReported) context.Player->UpdatePosition(context);
        continue;
      }
      drained = drain;
      // A rejected data packet is skipped; after a rejected drain the receive loop still runs.
      if (lav::avcodec_send_packet(context.VideoDecoder.get(), drain ? nullptr : packet) < 0 && !drain) continue;
      bool used = false;
      while (lav::avcodec_receive_frame(context.VideoDecoder.get(), decoded.get()) >= 0) {
        // A picture at time 0, such as the first after a rewind, keeps its time: only a missing one is guessed.
        decoded->pts = decoded->best_effort_timestamp;
        // Each frame adds 1 to SkipCount and is used once the count reaches SkipFactor: with
        // factor 2 the first frame is thinned (count 1) and the second used (count 2, back to 0).
        context.SkipCount += 1;
        WaitWhilePaused(context);
        if (context.AbortRequest) return;
        if (context.SkipCount >= context.SkipFactor) {
          // Subtracting at least 1 keeps a factor below 1 from banking credit: with 0.95 the count
          // goes from 1 back to 0.
          context.SkipCount -= std::max(1.0, context.SkipFactor.load());
          used = true;
          if (!FilterAndQueue(context, graph, decoded.get(), filtered.get())) return;
        } else {
          context.Player->CountThinnedPicture();
        }
        lav::av_frame_unref(decoded.get());
      }
      if (drain) context.VideoDrained = true;
      // A drain that yielded no picture reports the position here.
      if (drain && !used && !context.EndReported) context.Player->UpdatePosition(context);
    }
  } catch (const std::exception& error) {
    // Any std::exception, such as a filter failure, ends the video thread after the player is
    // told.
    context.Player->ReportFailure(error.what(), false);
  }
}

// ---- subtitle thread -----------------------------------------------------------------------------------

// Palette entries RGBA → Y, U, V, A with the studio-range equations in 10-bit fixed point.
void PaletteToYuv(AVSubtitleRect* rect) {
  // Only bitmap rectangles with a palette are converted; data[1] holds nb_colors 32-bit entries,
  // rewritten in place.
  if (rect->type != SUBTITLE_BITMAP || !rect->data[1]) return;
  uint32_t* palette = reinterpret_cast<uint32_t*>(rect->data[1]);
  for (int i = 0; i < rect->nb_colors; ++i) {
    const uint32_t argb = palette[i];
    // Entries are read as 0xAARRGGBB integers.
    const int a = argb >> 24, r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    // White (255, 255, 255) gives Y (879 * 255 + 16896) >> 10 = 235, and U and V 128, since their
    // coefficients each sum to zero.
    const int y = (263 * r + 516 * g + 100 * b + (16 << 10) + 512) >> 10;
    const int u = ((-152 * r - 298 * g + 450 * b + 511) >> 10) + 128;
    const int v = ((450 * r - 377 * g - 73 * b + 511) >> 10) + 128;
    // The same entry's bytes are overwritten in memory order Y, U, V, A, each clamped to 0..255.
    uint8_t* entry = reinterpret_cast<uint8_t*>(&palette[i]);
    entry[0] = static_cast<uint8_t>(std::clamp(y, 0, 255));
    entry[1] = static_cast<uint8_t>(std::clamp(u, 0, 255));
    entry[2] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    entry[3] = static_cast<uint8_t>(a);
  }
}

void SubtitleThreadBody(TStreamContext& context) {
  for (;;) {
    WaitWhilePaused(context);
    // Subtitles carry no serial, so a flush packet only resets the decoder.
    AVPacket* packet = context.SubtitleQueue.Get(true);
    if (!packet) return;
    if (packet == TPacketQueue::FlushPacket()) {
      lav::avcodec_flush_buffers(context.SubtitleDecoder.get());
      continue;
    }
    TPacketPtr owned(packet);
    {
      // A free slot is awaited before decoding, so the decode writes straight into the ring.
      std::unique_lock lock(context.SubpictureMutex);
      context.SubpictureChanged.wait(lock, [&] {
        return context.SubpictureSize < TStreamContext::kSubpictureQueueSize || context.SubpictureAbort;
      });
      // SubpictureAbort, set by CloseComponents under this mutex, ends the thread.
      if (context.SubpictureAbort) return;
    }
    TQueuedSubpicture& slot = context.Subpictures[context.SubpictureWrite];
    int got = 0;
    // A failed decode, or a packet with no complete subtitle, leaves the slot unpublished; owned
    // frees the packet.
    if (lav::avcodec_decode_subtitle2(context.SubtitleDecoder.get(), &slot.Subtitle, &got, packet) < 0 || !got)
      continue;
    if (slot.Subtitle.format != 0) {
      lav::avsubtitle_free(&slot.Subtitle);
      continue;  // text subtitles have no picture to blend
    }
    // A missing PTS counts as 0; otherwise stream ticks are converted to seconds.
    slot.PTS = packet->pts == AV_NOPTS_VALUE ? 0 : packet->pts * av_q2d(context.SubtitleStream->time_base);
    for (unsigned i = 0; i < slot.Subtitle.num_rects; ++i) PaletteToYuv(slot.Subtitle.rects[i]);
    slot.Used = true;
    // The slot is published only now, by advancing SubpictureWrite and SubpictureSize under the
    // mutex.
    std::lock_guard lock(context.SubpictureMutex);
    context.SubpictureWrite = (context.SubpictureWrite + 1) % TStreamContext::kSubpictureQueueSize;
    ++context.SubpictureSize;
  }
}

// ---- components ----------------------------------------------------------------------------------------

// What every stream's open starts with: the stream, its decoder and its queue primed with the flush packet.
void AttachComponent(AVStream* stream, int index, TCodecContextPtr decoder, AVStream*& streamField, int& indexField,
                     TCodecContextPtr& decoderField, TPacketQueue& queue) {
  indexField = index;
  streamField = stream;
  decoderField = std::move(decoder);
  // Start clears an earlier abort, and PutFlush raises the serial, so the decoder thread first
  // meets a flush and later packets carry serial 1 or more.
  queue.Start();
  queue.PutFlush();
}

bool OpenComponent(TStreamContext& context, int index) {
  // A failed decoder open is reported, and the stream stays discarded.
  AVStream* stream = context.Format->streams[index];
  TCodecContextPtr decoder = OpenDecoder(stream);
  if (!decoder) {
    context.Player->ReportFailure("avcodec_open() failed.", false);
    return false;
  }
  switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
      AttachComponent(stream, index, std::move(decoder), context.AudioStream, context.AudioStreamIndex,
                      context.AudioDecoder, context.AudioQueue);
      // Duration in microseconds, or -1 when the stream gives none: 900000 ticks of a 1/90000 time
      // base give 10,000,000.
      context.AudioDuration = stream->duration == AV_NOPTS_VALUE
                                  ? -1
                                  : lav::av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000000});
      std::string error;
      // A failed output undoes the attach: stream and index are cleared, the decoder is closed and
      // the queue is emptied.
      if (!OpenAudioOutput(context, error)) {
        context.Player->ReportFailure("SDL_OpenAudio() failed: " + error, false);
        context.AudioStream = nullptr;
        context.AudioStreamIndex = -1;
        CloseDecoder(context.AudioDecoder);
        context.AudioQueue.Flush();
        return false;
      }
      break;
    }
    case AVMEDIA_TYPE_VIDEO:
      AttachComponent(stream, index, std::move(decoder), context.VideoStream, context.VideoStreamIndex,
                      context.VideoDecoder, context.VideoQueue);
      // The thread holds a reference to context; CloseComponents joins it before the context can
      // go.
      context.VideoThread = std::thread([&context] { VideoThreadBody(context); });
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      AttachComponent(stream, index, std::move(decoder), context.SubtitleStream, context.SubtitleStreamIndex,
                      context.SubtitleDecoder, context.SubtitleQueue);
      context.SubtitleThread = std::thread([&context] { SubtitleThreadBody(context); });
      break;
    default:
      return false;
  }
  // OpenInput discarded every stream, so only opened streams get packets from the demuxer.
  stream->discard = AVDISCARD_DEFAULT;
  return true;
}

// What every stream's close ends with, once its thread no longer runs.
void ReleaseComponent(AVStream*& stream, int& index, TCodecContextPtr& decoder, TPacketQueue& queue) {
  // Runs after the thread is joined, so nothing still decodes from the queue or decoder;
  // AVDISCARD_ALL stops further packets of the stream.
  queue.Flush();
  CloseDecoder(decoder);
  stream->discard = AVDISCARD_ALL;
  stream = nullptr;
  index = -1;
}

void CloseComponents(TStreamContext& context) {
  // Pictures go first: the video thread times them against the sound while it runs.
  if (context.VideoStream) {
    // Queue abort makes Get return null; the notify wakes a picture wait, which ends only once
    // AbortRequest is set.
    context.VideoQueue.Abort();
    context.PictureChanged.notify_all();
    if (context.VideoThread.joinable()) context.VideoThread.join();
    ReleaseComponent(context.VideoStream, context.VideoStreamIndex, context.VideoDecoder, context.VideoQueue);
  }
  if (context.SubtitleStream) {
    context.SubtitleQueue.Abort();
    {
      // Setting the flag under its mutex keeps a waiting subtitle thread from missing it between
      // its check and its wait.
      std::lock_guard lock(context.SubpictureMutex);
      context.SubpictureAbort = true;
    }
    context.SubpictureChanged.notify_all();
    if (context.SubtitleThread.joinable()) context.SubtitleThread.join();
    ReleaseComponent(context.SubtitleStream, context.SubtitleStreamIndex, context.SubtitleDecoder,
                     context.SubtitleQueue);
  }
  if (context.AudioStream) {
    // Audio has no thread here: the queue abort and CloseAudioOutput stop its consumer before the
    // release.
    context.AudioQueue.Abort();
    CloseAudioOutput(context);
    ReleaseComponent(context.AudioStream, context.AudioStreamIndex, context.AudioDecoder, context.AudioQueue);
  }
}

// ---- read thread ---------------------------------------------------------------------------------------

// The sound holds back until the first picture of the video's next serial is queued. Only this thread
// queues flush packets, so the next serial is known before its flush packet goes in.
void HoldSoundForPicture(TStreamContext& context) {
  // SoundWaitSince records when the wait began.
  context.SoundWaitSince = Now();
  // With the video queue at serial 3, the sound waits for a picture of serial 4.
  context.SoundWaitSerial = context.VideoQueue.Serial() + 1;
}

bool OpenInput(TStreamContext& context) {
  TCustomPlayer& player = *context.Player;
  TDictionaryPtr options;
  {
    AVDictionary* raw = nullptr;
    // A frame size goes in as video_size only when both dimensions are positive.
    if (player.FrameWidth > 0 && player.FrameHeight > 0)
      lav::av_dict_set(&raw, "video_size", ::Format("%dx%d", player.FrameWidth, player.FrameHeight).c_str(), 0);
    options.reset(raw);
  }
  // Open may consume entries or replace the dictionary, so ownership leaves options for the call
  // and returns with whatever raw holds afterwards.
  AVDictionary* raw = options.release();
  // Set before Open, so AbortRequest can cut even the open short.
  context.Input.SetInterrupt(AVIOInterruptCB{InterruptCallback, &context});
  const int error = context.Input.Open(MediaFileName(context.FileName), nullptr, &raw);
  options.reset(raw);
  if (error < 0) {
    player.ReportFailure(context.FileName + ": " + MediaErrorText(error), true);
    return false;
  }
  context.Format = context.Input.Context();
  int found;
  {
    // Stream probing may open decoders, so it runs under the codec lock.
    TCodecLock lock;
    found = lav::avformat_find_stream_info(context.Format, nullptr);
  }
  if (found < 0) {
    player.ReportFailure(::Format("%s: could not find codec parameters", context.FileName.c_str()), true);
    return false;
  }
  const std::string formatName = context.Format->iformat ? context.Format->iformat->name : "";
  // IsImageSequence keeps read errors from being reported in ReadLoop.
  context.IsImageSequence = formatName == "image2";
  context.IsCapture = formatName == "video4linux2,v4l2" || formatName == "x11grab";
  context.StartTime = context.Format->start_time;
  context.Duration = context.Format->duration;

  // Every stream starts discarded; OpenComponent re-enables only the ones it opens.
  for (unsigned i = 0; i < context.Format->nb_streams; ++i) context.Format->streams[i]->discard = AVDISCARD_ALL;
  // The libraries rank the candidates by the frames their analysis examined, first on a tie.
  const auto choose = [&](AVMediaType type, bool disabled) {
    return disabled ? -1 : lav::av_find_best_stream(context.Format, type, -1, -1, nullptr, 0);
  };
  const int audio = choose(AVMEDIA_TYPE_AUDIO, player.DisableAudio);
  const int video = choose(AVMEDIA_TYPE_VIDEO, player.DisableVideo);
  const int subtitle = choose(AVMEDIA_TYPE_SUBTITLE, player.DisableVideo);
  // The hold is set before audio opens, so the sound cannot start ahead of the first picture; it
  // is cleared below if video fails to open.
  if (video >= 0) HoldSoundForPicture(context);
  if (audio >= 0) OpenComponent(context, audio);
  if (video >= 0) OpenComponent(context, video);
  if (!context.VideoStream) context.SoundWaitSerial = 0;
  // Subtitles open only alongside an opened video stream.
  if (subtitle >= 0 && context.VideoStream) OpenComponent(context, subtitle);
  // The open fails unless audio or video opened; subtitles alone do not count.
  if (!context.AudioStream && !context.VideoStream) {
    player.ReportFailure(::Format("%s: could not open codecs, no stream to play.", context.FileName.c_str()),
                         true);
    return false;
  }
  return true;
}

void DoSeek(TStreamContext& context) {
  TCustomPlayer& player = *context.Player;
  int64_t target, relative;
  int flags;
  {
    // The request is copied under SeekMutex, so a concurrent new request cannot mix with it.
    std::lock_guard lock(context.SeekMutex);
    target = context.SeekTarget;
    relative = context.SeekRelative;
    flags = context.SeekFlags;
  }
  // Before any flush packet: the sound thread must not take the old end for the end after the seek.
  context.EofReported = false;
  context.EndReached = false;
  // A relative seek must land beyond the old position: from 10 s, +5 s gives target 15,000,000 µs
  // and minimum 10,000,002, while -5 s gives target 5,000,000 and maximum 9,999,998.
  const int64_t minimum = relative > 0 ? target - relative + 2 : INT64_MIN;
  const int64_t maximum = relative < 0 ? target - relative - 2 : INT64_MAX;
  int result = lav::avformat_seek_file(context.Format, -1, minimum, target, maximum, flags);
  // Fallbacks: av_seek_frame with the same flags, then with the backward flag flipped.
  if (result < 0) result = lav::av_seek_frame(context.Format, -1, target, flags);
  if (result < 0) result = lav::av_seek_frame(context.Format, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
  if (result < 0) {
    player.ReportFailure(::Format("%s: error while seeking", context.FileName.c_str()), false);
    // Setting the event keeps a wait for the seek's first picture from hanging after a failed
    // seek.
    if (context.VideoStream) player.FrameReady.SetEvent();
  } else {
    if (context.AudioStream && context.VideoStream) HoldSoundForPicture(context);
    if (context.AudioStream) {
      // Stream index -1 puts target in AV_TIME_BASE microseconds, hence the division by 1e6.
      SetAudioClock(context, target / 1e6);
      // Each queue is emptied and then given a flush packet, so its decoder drops pre-seek state
      // and later packets carry the new serial.
      context.AudioQueue.Flush();
      context.AudioQueue.PutFlush();
    }
    if (context.SubtitleStream) {
      context.SubtitleQueue.Flush();
      context.SubtitleQueue.PutFlush();
    }
    if (context.VideoStream) {
      // Only this thread queues flush packets: the seek's serial is the next one. Set before the flush
      // packet, which the video thread may take at once.
      if (context.Paused) context.PausedSeekSerial = context.VideoQueue.Serial() + 1;
      context.VideoQueue.Flush();
      context.VideoQueue.PutFlush();
      // Cleared here; FilterAndQueue sets it again when a picture is queued.
      player.FrameReady.ResetEvent();
    }
  }
  context.SeekRequest = false;
  // SeekDone is signalled whether or not the seek worked; without video nothing else clears
  // Seeking.
  player.SeekDone.SetEvent();
  if (!context.VideoStream) player.Seeking = false;
}

void ReadLoop(TStreamContext& context) {
  TCustomPlayer& player = *context.Player;
  // One packet is reused for every read: Put moves its reference out, and av_packet_unref clears
  // packets of unopened streams.
  TPacketPtr packet(lav::av_packet_alloc());
  while (!context.AbortRequest) {
    // Each pause change reaches the demuxer once.
    if (context.Paused != context.LastPaused) {
      context.LastPaused = context.Paused;
      if (context.Paused)
        context.ReadPauseReturn = lav::av_read_pause(context.Format);
      else
        lav::av_read_play(context.Format);
    }
    if (context.SeekRequest) DoSeek(context);

    // With audio alone, video and subtitle count as full, so reading pauses once the audio queue
    // holds over 327680 bytes or all queues together pass 15 MiB.
    const int64_t total = context.AudioQueue.Bytes() + context.VideoQueue.Bytes() + context.SubtitleQueue.Bytes();
    const bool audioFull = !context.AudioStream || context.AudioQueue.Bytes() > kAudioQueueFull;
    const bool videoFull = !context.VideoStream || context.VideoQueue.Packets() > kPacketQueueFull;
    const bool subtitleFull = !context.SubtitleStream || context.SubtitleQueue.Packets() > kPacketQueueFull;
    if (total > kMaxQueueBytes || (audioFull && videoFull && subtitleFull)) {
      Sleep(10ms);
      continue;
    }
    // Only a read tells the end: the byte stream may be at its end while the demuxer still holds packets it
    // read ahead for the stream analysis.
    if (context.EofReported) {
      // After the end, video gets an empty packet every 10 ms so its decoder drains; EndReached
      // waits until every queue is empty.
      if (context.VideoStream) {
        context.VideoQueue.PutEmpty();
        player.FrameReady.SetEvent();
      }
      Sleep(10ms);
      if (context.AudioQueue.Packets() == 0 && context.VideoQueue.Packets() == 0 &&
          context.SubtitleQueue.Packets() == 0)
        context.EndReached = true;
      continue;
    }
    context.ReadInProgress = true;
    const int result = lav::av_read_frame(context.Format, packet.get());
    context.ReadInProgress = false;
    // On an abort during the read, the packet is not queued.
    if (context.AbortRequest) break;
    // EAGAIN means no packet yet, not the end, so the read is retried after 10 ms.
    if (result == AVERROR(EAGAIN)) {
      Sleep(10ms);
      continue;
    }
    if (result < 0) {
      if (context.VideoStream) player.FrameReady.SetEvent();
      // Only the first failure is logged or reported: the end of file verbosely, other errors as a
      // failure unless the input is an image sequence.
      if (!context.ReadErrorReported) {
        context.ReadErrorReported = true;
        if (result == AVERROR_EOF)
          FFLogger().Log(&player, llVerbose, ::Format("reach end of file: %s", context.FileName.c_str()));
        else if (!context.IsImageSequence)
          player.ReportFailure(::Format("error #%d while reading file: %s", result, context.FileName.c_str()),
                               false);
      }
      // Every failed read counts as the end: a truncated file plays what it has and ends.
      context.EofReported = true;
      // An I/O error on the byte stream ends reading; the thread then waits for the abort in
      // ReadThreadBody.
      if (context.Format->pb && context.Format->pb->error && result != AVERROR_EOF) break;
      Sleep(100ms);
      continue;
    }
    // Packets of streams that were not opened are dropped by the unref below.
    if (packet->stream_index == context.AudioStreamIndex)
      context.AudioQueue.Put(packet.get());
    else if (packet->stream_index == context.VideoStreamIndex)
      context.VideoQueue.Put(packet.get());
    else if (packet->stream_index == context.SubtitleStreamIndex)
      context.SubtitleQueue.Put(packet.get());
    lav::av_packet_unref(packet.get());
  }
}

void ReadThreadBody(TStreamContext& context) {
  // OpenStatus 1 means opened, -1 open failed, and -2 failed and fully cleaned up; StartStream
  // waits on these values.
  const bool opened = OpenInput(context);
  if (opened) {
    context.OpenStatus = 1;
    // ReadLoop can end early on an I/O error; the wait after it keeps the components until
    // AbortRequest.
    ReadLoop(context);
    while (!context.AbortRequest) Sleep(100ms);
  } else {
    context.OpenStatus = -1;
  }
  // Cleanup runs on both paths, including a partly opened input.
  CloseComponents(context);
  context.Input.Close();
  context.Format = nullptr;
  // -2 is published last, so StartStream joins only after the cleanup.
  if (!opened) context.OpenStatus = -2;
}

}  // namespace

std::unique_ptr<TStreamContext> StartStream(TCustomPlayer& player, const std::string& fileName, bool paused) {
  auto context = std::make_unique<TStreamContext>();
  context->Player = &player;
  // The file name is capped at 1024 characters.
  context->FileName = fileName.substr(0, 1024);
  if (paused) {
    // Opened paused, the counter lets the first pictures through (see FilterAndQueue).
    context->Paused = 1;
    context->OpenPausedCounter = 1;
  }
  context->FrameTimer = Now();
  TStreamContext& running = *context;
  // The lambdas capture the heap context by reference; returning the unique_ptr keeps its address.
  running.ReadThread = std::thread([&running] { ReadThreadBody(running); });
  // OpenStatus 0 means the read thread has not settled the open yet.
  WaitServing([&running] { return running.OpenStatus.load() != 0; });
  if (running.OpenStatus.load() < 0) {
    WaitServing([&running] { return running.OpenStatus.load() == -2; });
    running.ReadThread.join();
    return nullptr;
  }
  if (!running.VideoStream && !player.DisableDisplay) running.ShowMode = 1;
  // The refresh thread starts only after a successful open.
  running.RefreshThread = std::thread([&running] { RefreshThreadBody(running); });
  return context;
}

void CloseStream(TStreamContext& context) {
  // AbortRequest stops the read loop and the interrupt callback, and the notify wakes a video
  // thread in a picture wait; the read thread is joined first because it closes the components.
  context.AbortRequest = true;
  context.PictureChanged.notify_all();
  if (context.ReadThread.joinable()) context.ReadThread.join();
  if (context.RefreshThread.joinable()) context.RefreshThread.join();
  for (TQueuedSubpicture& subpicture : context.Subpictures)
    if (subpicture.Used) lav::avsubtitle_free(&subpicture.Subtitle);
}

}  // namespace player
