// The running side of a task: start, the packet loop over the inputs in time order, progress reports,
// clean-up and the end-of-task notification.
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavError.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/Format.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

// What an output holds so far: what reached its file and what waits in the buffer. Unlike the file's size
// this is known for pipes and other outputs that cannot seek.
int64_t WritePosition(const AVFormatContext* context) {
  const AVIOContext* pb = context->pb;
  return pb ? pb->pos + (pb->buf_ptr - pb->buffer) : 0;
}

}  // namespace

void TCustomFFmpeg::Fail(const std::string& message) {
  FFLogger().Log(this, llQuiet, message);
  failed_ = true;
  errorMessage_ = message;
}

void TCustomFFmpeg::StartConvert(bool threaded) {
  if (TWorkerThread* worker = StartConvert(threaded, tpNormal)) worker->Start();
}

TWorkerThread* TCustomFFmpeg::StartConvert(bool threaded, TThreadPriority priority) {
  {
    std::lock_guard<std::mutex> lock(threads_->StateLock);
    if (running_ || terminated_ || threads_->TerminateStarted) return nullptr;
  }
  const char* missing = outputs_.empty() ? "At least one output file must be specified"
                        : inputs_.empty() ? "At least one input file must be specified"
                                          : nullptr;
  if (missing) {
    FreeContexts();
    Fail(missing);
    DoTerminate();
    return nullptr;
  }
  TWorkerThread* worker = nullptr;
  {
    // All under the state lock: a cancel from another thread either comes first and this run never
    // starts, or it sees the run with its worker and its stop request is not reset afterwards.
    std::lock_guard<std::mutex> lock(threads_->StateLock);
    if (terminated_ || threads_->TerminateStarted) return nullptr;
    running_ = true;
    finished_ = terminated_ = false;
    stopRequested_ = false;
    if (threaded) {
      // Reset here, not on the worker: a stop that waits before the worker got going must still wait.
      threads_->ConvertDone.ResetEvent();
      // Weak: the worker's body must not keep alive the state that owns it. The engine holds it until
      // the body has taken its own reference.
      threads_->Worker = std::make_unique<TWorkerThread>(
          [this, weak = std::weak_ptr<TTaskThreads>(threads_)] {
            if (std::shared_ptr<TTaskThreads> threads = weak.lock()) RunOnWorker(*threads);
          },
          priority);
      worker = threads_->Worker.get();
    }
  }
  if (!threaded) Convert();
  return worker;
}

// The thread state comes as an argument, held by the caller: an end-of-task handler may free this engine.
void TCustomFFmpeg::RunOnWorker(TTaskThreads& threads) {
  try {
    Convert();
  } catch (...) {
    // Convert guards each of its steps; nothing may leave a thread body.
  }
  threads.ConvertDone.SetEvent();
}

void TCustomFFmpeg::StopConvert(bool wait) {
  stopRequested_ = true;
  threads_->Gate.Release();
  std::shared_ptr<TTaskThreads> threads = threads_;  // the run's end may free this engine
  TWorkerThread* worker = nullptr;
  {
    std::lock_guard<std::mutex> lock(threads->StateLock);
    worker = threads->Worker.get();
  }
  if (!wait || !worker || worker->ThreadId() == CurrentThreadId() || inCallback_.load()) return;
  if (!worker->Started()) worker->Start();  // a worker never started would never signal its end
  WaitServing([&threads] { return threads->ConvertDone.IsSet(); });
}

void TCustomFFmpeg::CancelConvert(bool wait) {
  {
    std::unique_lock<std::mutex> lock(threads_->StateLock);
    if (running_) {
      lock.unlock();
      StopConvert(wait);
      return;
    }
    if (terminated_ || threads_->TerminateStarted) return;
    threads_->TerminateStarted = true;
    threads_->TerminateDone.ResetEvent();
  }
  // Both hold the state: the end-of-task handler may free this engine before either is done with it.
  std::shared_ptr<TTaskThreads> threads = threads_;
  threads->Terminator = std::thread([this, threads] {
    try {
      DoTerminate();
    } catch (...) {
      // A throwing end-of-task handler ends this thread quietly, as it would end the component's own.
    }
    threads->TerminateDone.SetEvent();
  });
  if (wait) WaitServing([&threads] { return threads->TerminateDone.IsSet(); });
}

void TCustomFFmpeg::WaitForThreads() {
  if (!threads_) return;
  {
    std::lock_guard<std::mutex> lock(threads_->StateLock);
    if (running_) stopRequested_ = true;
  }
  threads_->Gate.Release();
  if (threads_->Worker && !threads_->Worker->Started()) {
    // Created but never let go: its run never began, so there is nothing to wait for.
    threads_->Worker.reset();
  }
  std::shared_ptr<TTaskThreads> threads = std::move(threads_);
  threads->WaitForOthers();
}

void TCustomFFmpeg::Convert() {
  finished_ = false;
  const auto guarded = [this](void (TCustomFFmpeg::*step)()) {
    try {
      (this->*step)();
    } catch (const std::exception& error) {
      Fail(error.what());
    }
  };
  guarded(&TCustomFFmpeg::Transcode);
  guarded(&TCustomFFmpeg::CloseCodecs);
  guarded(&TCustomFFmpeg::FreeContexts);
  guarded(&TCustomFFmpeg::DoTerminate);
}

void TCustomFFmpeg::DoTerminate() {
  {
    std::lock_guard<std::mutex> lock(threads_->StateLock);
    running_ = false;
    terminated_ = true;
  }
  if (OnTerminate) OnTerminate(*this);
}

void TCustomFFmpeg::CloseCodecs() {
  // The run's paths refer to nothing the codecs own, but they go first so nothing outlives its source.
  run_.reset();
  encoders_.clear();
  decoders_.clear();
}

void TCustomFFmpeg::FreeContexts() {
  run_.reset();
  if (!inputs_.empty()) InputsClosing();
  std::vector<TOutputContainer*> containers;  // joined inputs repeat one output: it is handled once
  for (size_t i = 0; i < outputs_.size(); ++i)
    if (i == 0 || outputs_[i].Container != outputs_[0].Container) containers.push_back(outputs_[i].Container.get());
  // Every output's buffer is written out first: data lost in any of them fails the task before one of its
  // files has taken a target's place.
  for (TOutputContainer* container : containers)
    if (const int flushed = failed_ ? 0 : container->Media.Flush(); flushed < 0) {
      Fail(container->FileName + ": " + MediaErrorText(flushed));
      finished_ = false;
    }
  // An output cut short by an error would pass for a whole one: none of the task's files takes its target's
  // place then. A stopped task's outputs are whole, only shorter.
  for (TOutputContainer* container : containers) {
    if (failed_) {
      container->Media.Discard();
    } else if (const int closed = container->Media.Close(); closed < 0) {
      Fail(container->FileName + ": " + MediaErrorText(closed));
      finished_ = false;
    }
  }
  outputs_.clear();
  inputs_.clear();
}

int TCustomFFmpeg::ChooseInput() const {
  const TTaskRun& run = *run_;
  const TOptionState& state = Options();
  double best = 1e100;
  int chosen = -1;
  for (const auto& out : run.OutputStreams) {
    const AVMediaType type = out->Setup->Type;
    // Subtitles have no limit of their own; the data limit is not theirs.
    const int limit = type == AVMEDIA_TYPE_VIDEO   ? state.MaxVideoFrames
                      : type == AVMEDIA_TYPE_AUDIO ? state.MaxAudioFrames
                      : type == AVMEDIA_TYPE_DATA  ? state.MaxDataFrames
                                                   : std::numeric_limits<int>::max();
    if (out->FrameNumber >= limit) return -1;
    if (JoinMode() || out->SourceIndex < 0) continue;
    const TInputStream& in = run.InputStreams[out->SourceIndex];
    if (!out->Active || in.PastRecordingTime || run.InputEnded[in.FileIndex] || noPacket_[in.FileIndex]) continue;
    const double time = state.InputSync ? static_cast<double>(in.Pts) / AV_TIME_BASE : out->Time;
    if (time < best) {
      best = time;
      chosen = in.FileIndex;
    }
  }
  if (JoinMode()) return run.InputEnded[run.JoinedInput] ? -1 : run.JoinedInput;
  return chosen;
}

bool TCustomFFmpeg::NextJoinedInput() {
  TTaskRun& run = *run_;
  const int ended = run.JoinedInput;
  for (TInputStream& in : run.InputStreams)
    if (in.FileIndex == ended && in.DecodingNeeded && !in.Flushed) {
      OutputPacket(in, nullptr);
      in.Flushed = true;
    }
  if (ended + 1 >= static_cast<int>(inputs_.size())) return false;
  // The next input starts where the output got to.
  double end = 0;
  for (const auto& out : run.OutputStreams) end = std::max(end, out->Time);
  const int next = ended + 1;
  inputs_[next].TsOffset += std::llround(end * AV_TIME_BASE);
  for (auto& out : run.OutputStreams)
    out->SourceIndex = next < static_cast<int>(out->JoinSources.size()) ? out->JoinSources[next] : -1;
  run.JoinedInput = next;
  return true;
}

void TCustomFFmpeg::ReadPacket(int file) {
  TTaskRun& run = *run_;
  const TOptionState& state = Options();
  TInputFile& input = inputs_[file];
  AVFormatContext* context = input.Media->Context();
  AVPacket* packet = run.Packet.get();
  const int result = lav::av_read_frame(context, packet);
  if (result == AVERROR(EAGAIN)) {
    noPacket_[file] = true;
    return;
  }
  if (result < 0) {
    run.InputEnded[file] = true;
    // Demuxers often answer a failed read of their byte stream with a plain end of file; the stream keeps
    // the real error.
    int error = result;
    if (error == AVERROR_EOF && context->pb && context->pb->error < 0) error = context->pb->error;
    if (error != AVERROR_EOF) {
      const std::string message = input.FileName + ": " + MediaErrorText(error);
      FFLogger().Log(this, llError, message);
      if (state.ExitOnError) throw FFmpegException(message);
    }
    return;
  }
  std::fill(noPacket_.begin(), noPacket_.end(), false);
  if (state.PacketDump) DumpPacket(context, packet);
  struct TUnref {
    AVPacket* Packet;
    ~TUnref() { lav::av_packet_unref(Packet); }
  } unref{packet};

  TInputStream* in = nullptr;
  for (TInputStream& candidate : run.InputStreams)
    if (candidate.FileIndex == file && candidate.Stream->index == packet->stream_index) in = &candidate;
  if (!in || in->Discard) return;  // a stream that appeared after probing, or one nobody uses

  const AVRational base = in->Stream->time_base;
  const int64_t offset = lav::av_rescale_q(input.TsOffset, AV_TIME_BASE_Q, base);
  if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
  if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
  const int index = packet->stream_index;
  if (index < kMaxStreams && input.TsScale[index] > 0) {
    if (packet->dts != AV_NOPTS_VALUE) packet->dts = std::llround(packet->dts * input.TsScale[index]);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts = std::llround(packet->pts * input.TsScale[index]);
  }

  // Streams whose time stamps may jump (transport streams): a jump is folded into the input's offset.
  if ((context->iformat->flags & AVFMT_TS_DISCONT) && packet->dts != AV_NOPTS_VALUE &&
      in->NextPts != AV_NOPTS_VALUE && !state.CopyTimestamps) {
    const int64_t dts = lav::av_rescale_q(packet->dts, base, AV_TIME_BASE_Q);
    const int64_t delta = dts - in->NextPts;
    if (std::llabs(delta) > static_cast<int64_t>(state.DtsDeltaThreshold * AV_TIME_BASE) || dts + 1 < in->Pts) {
      input.TsOffset -= delta;
      const int64_t shift = lav::av_rescale_q(delta, AV_TIME_BASE_Q, base);
      packet->dts -= shift;
      if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
      if (state.Verbosity >= 3)
        FFLogger().LogFmt(this, llVerbose, "timestamp discontinuity %d, new offset= %d", static_cast<int>(delta),
                          static_cast<int>(input.TsOffset));
    }
  }

  // A stream ends by its decoding time: cut by presentation time, the B-frames shown last before the end
  // would lose the picture they refer to. Decoded data past the end is left out by its own time.
  const int64_t endStamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
  if (state.RecordingTime != std::numeric_limits<int64_t>::max() && endStamp != AV_NOPTS_VALUE &&
      lav::av_rescale_q(endStamp, base, AV_TIME_BASE_Q) >= state.StartTime + state.RecordingTime) {
    in->PastRecordingTime = true;
    return;
  }

  if (state.ReadAtNativeRate)
    WaitUntilStreamTime(packet->dts != AV_NOPTS_VALUE ? lav::av_rescale_q(packet->dts, base, AV_TIME_BASE_Q) : in->Pts);

  if (OutputPacket(*in, packet) < 0) {
    const std::string message = Format("Error while decoding stream #%d.%d (%s)", file, packet->stream_index,
                                       MediaTypeName(in->Stream->codecpar->codec_type));
    if (state.ExitOnError) throw FFmpegException(message);
    if (state.Verbosity >= 0) FFLogger().Log(this, llVerbose, message);
    return;
  }
  const int64_t now = lav::av_gettime_relative();
  if (now - run.LastReport > ProgressIntervalUs) {
    run.LastReport = now;
    Report(file, false);
  }
}

void TCustomFFmpeg::DumpPacket(AVFormatContext* context, const AVPacket* packet) const {
  if (packet->stream_index < 0 || static_cast<unsigned>(packet->stream_index) >= context->nb_streams) return;
  lav::av_pkt_dump_log2(nullptr, AV_LOG_INFO, packet, Options().HexDump, context->streams[packet->stream_index]);
}

void TCustomFFmpeg::CheckSomethingDecoded() const {
  // Every packet refused (protected or damaged content) would otherwise end as a "finished" file without
  // that stream's content; a stream that gave some frames converts as far as they go.
  for (const TInputStream& in : run_->InputStreams) {
    const AVMediaType type = in.Stream->codecpar->codec_type;
    if (!in.DecodingNeeded || in.PacketsDecoded == 0 || in.FramesDecoded > 0) continue;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    const TInputFile& input = inputs_[in.FileIndex];
    std::string message =
        Format("%s: input stream #%d.%d (%s) could not be decoded: none of its %lld packets gave a frame",
               input.FileName.c_str(), in.FileIndex, in.Stream->index, MediaTypeName(type),
               static_cast<long long>(in.PacketsDecoded));
    if (!input.ProtectionWarning.empty()) message += "; the demuxer warned: " + input.ProtectionWarning;
    throw FFmpegException(message);
  }
}

void TCustomFFmpeg::WaitUntilStreamTime(int64_t time) const {
  // In slices: a stop must not wait out a long gap between two packets.
  constexpr int64_t kSliceUs = 100000;
  for (;;) {
    const int64_t ahead = time - (lav::av_gettime_relative() - run_->StartClock);
    if (ahead <= 1000 || StopRequested()) return;
    lav::av_usleep(static_cast<unsigned>(std::min(ahead, kSliceUs)));
  }
}

void TCustomFFmpeg::Transcode() {
  run_ = std::make_unique<TTaskRun>();
  TTaskRun& run = *run_;
  run.Frame.reset(lav::av_frame_alloc());
  run.Filtered.reset(lav::av_frame_alloc());
  run.Packet.reset(lav::av_packet_alloc());
  if (!run.Frame || !run.Filtered || !run.Packet) throw FFmpegException("av_mallocz fail");

  BuildStreamTables();
  CheckLoopingInputs();
  if (Options().HexDump && !Options().PacketDump)
    FFLogger().Log(this, llWarning, "-hex shows the payload of the packets -dump shows; without -dump it does nothing");
  for (auto& out : run.OutputStreams) SetupOutputStream(*out);
  OpenDecoders();
  for (auto& out : run.OutputStreams) OpenEncoder(*out);
  for (TInputStream& in : run.InputStreams) {
    const AVRational rate = in.Stream->avg_frame_rate;
    in.Pts = 0;
    if (in.Decoder && rate.num > 0 && rate.den > 0)
      in.Pts = -lav::av_rescale_q(in.Decoder->has_b_frames, AVRational{rate.den, rate.num}, AV_TIME_BASE_Q);
    in.NextPts = AV_NOPTS_VALUE;
  }
  CopyMetadataAndChapters();
  WriteHeaders();

  if (Options().Verbosity >= 0) {
    FFLogger().Log(this, llVerbose, "Stream mapping:");
    const std::vector<TStreamMap>& maps = Options().StreamMaps;
    for (size_t o = 0; o < run.OutputStreams.size(); ++o) {
      const TOutputStream& out = *run.OutputStreams[o];
      const TInputStream& in = run.InputStreams[out.SourceIndex];
      FFLogger().LogFmt(this, llVerbose, "  Stream #%d.%d -> #%d.%d (%s)", in.FileIndex, in.Stream->index,
                        out.FileIndex, out.Index, MediaTypeName(in.Stream->codecpar->codec_type));
      // Only a map names a sync stream; the set-up checked that it exists.
      if (maps.size() != run.OutputStreams.size()) continue;
      const TStreamMap& map = maps[o];
      if (map.SyncFileIndex == in.FileIndex && map.SyncStreamIndex == in.Stream->index) continue;
      const AVStream* sync = inputs_[map.SyncFileIndex].Media->Context()->streams[map.SyncStreamIndex];
      FFLogger().LogFmt(this, llVerbose, " [sync #%d.%d (%s)]", map.SyncFileIndex, map.SyncStreamIndex,
                        MediaTypeName(sync->codecpar->codec_type));
    }
  }

  run.StartClock = run.LastReport = lav::av_gettime_relative();
  noPacket_.assign(inputs_.size(), false);
  for (;;) {
    threads_->Gate.Pass();
    if (StopRequested()) break;
    // "Shortest" ends the run with its first input to end, which is no stop: the task still finishes.
    const bool anyEnded = std::find(run.InputEnded.begin(), run.InputEnded.end(), true) != run.InputEnded.end();
    if (Options().Shortest && !JoinMode() && anyEnded) break;
    const int file = ChooseInput();
    if (file < 0 && JoinMode() && run.InputEnded[run.JoinedInput] && NextJoinedInput()) continue;
    if (file < 0 && !JoinMode() && std::find(noPacket_.begin(), noPacket_.end(), true) != noPacket_.end()) {
      // Every input that could be read said "try again": only now is waiting better than reading.
      std::fill(noPacket_.begin(), noPacket_.end(), false);
      lav::av_usleep(10000);
      continue;
    }
    if (file < 0) break;
    // A size limit is a normal end, as "shortest" and the recording time are: the task still finishes.
    const uint64_t limit = Options().LimitFileSize;
    if (limit && static_cast<uint64_t>(WritePosition(outputs_.front().Container->Media.Context())) >= limit) break;
    ReadPacket(file);
  }

  for (TInputStream& in : run.InputStreams)
    if (in.DecodingNeeded && !in.Flushed) {
      OutputPacket(in, nullptr);
      in.Flushed = true;
    }
  // A stopped task ends where it stopped, whatever its decoders had given by then.
  if (!StopRequested()) CheckSomethingDecoded();
  for (auto& out : run.OutputStreams)
    if (out->Encoder && out->Encoder->codec_type != AVMEDIA_TYPE_SUBTITLE) FlushEncoder(*out);
  // Filters that gather packets (rechunking, merging) hand over their last ones only when drained.
  for (auto& out : run.OutputStreams) WriteFrame(*out, nullptr);
  for (size_t file = 0; file < (JoinMode() ? 1 : outputs_.size()); ++file) {
    const int result = lav::av_write_trailer(outputs_[file].Container->Media.Context());
    if (result < 0) throw FFmpegException(outputs_[file].Container->FileName + ": " + MediaErrorText(result));
  }
  Report(-1, true);
  finished_ = !StopRequested();
}

void TCustomFFmpeg::Report(int fileIndex, bool last) {
  TTaskRun& run = *run_;
  const TOptionState& state = Options();
  const AVFormatContext* first = outputs_.front().Container->Media.Context();
  int64_t totalSize = 0;
  if (first->pb) totalSize = std::max(lav::avio_size(first->pb), WritePosition(first));
  TProgressInfo info;
  info.FileIndex = fileIndex;
  std::string text;
  bool firstVideo = true;
  const double elapsed = static_cast<double>(lav::av_gettime_relative() - run.StartClock) / AV_TIME_BASE;
  for (const auto& out : run.OutputStreams) {
    if (out->Setup->Type != AVMEDIA_TYPE_VIDEO || !out->Active) continue;
    const float q = out->Encoder ? out->Quality.Quality / FF_QP2LAMBDA : -1.0f;
    if (!firstVideo) {
      text += Format("q=%2.1f ", q);
      continue;
    }
    firstVideo = false;
    info.FrameNumber = static_cast<int>(out->FrameNumber);
    if (info.FrameNumber < 1) return;
    info.FPS = elapsed > 1 ? static_cast<int>(info.FrameNumber / elapsed + 0.5) : 0;
    info.Quality = q;
    text += Format("frame=%5d fps=%3d q=%3.1f ", info.FrameNumber, info.FPS, q);
    if (last) text += "L";
    if (out->Encoder)
      text += VideoQualityText(out->Quality, out->Encoder->width, out->Encoder->height, state.QpHistogram,
                               out->Encoder->flags & AV_CODEC_FLAG_PSNR, last);
  }
  double time = 1e10;
  for (const auto& out : run.OutputStreams)
    if (out->Time > 0) time = std::min(time, out->Time);
  if (time < 0.01) time = 0.01;
  if (time >= 1e10) time = 0.01;
  info.BitRate = static_cast<float>(totalSize * 8 / time / 1000);
  info.TotalSize = totalSize;
  info.CurrentDuration = static_cast<int64_t>(time * AV_TIME_BASE);
  info.TotalDuration = TotalDuration();

  if (OnProgress || state.Verbosity > 0 || last) {
    text += Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", totalSize / 1024.0, time, info.BitRate);
    if (run.FramesDuplicated || run.FramesDropped)
      text += Format(" dup=%d drop=%d", static_cast<int>(run.FramesDuplicated), static_cast<int>(run.FramesDropped));
    // Frames repeated or dropped since the last such line are worth a line even when a callback takes the rest.
    const bool changed = run.FramesDuplicated != run.LoggedDuplicated || run.FramesDropped != run.LoggedDropped;
    if (changed && OnProgress && state.Verbosity >= 0) {
      run.LoggedDuplicated = run.FramesDuplicated;
      run.LoggedDropped = run.FramesDropped;
      FFLogger().Log(this, llVerbose, text);
    }
    if (OnProgress) CallOut([&] { OnProgress(info); });
    else if (state.Verbosity >= 0)
      FFLogger().Log(this, llVerbose, text);
  }
  if (last && state.Verbosity >= 0) {
    const int64_t sum = run.VideoBytes + run.AudioBytes + run.HeaderBytes;
    FFLogger().LogFmt(this, llVerbose, "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%",
                      run.VideoBytes / 1024.0, run.AudioBytes / 1024.0, run.HeaderBytes / 1024.0,
                      sum ? 100.0 * (totalSize - sum) / sum : 0.0);
  }
}
