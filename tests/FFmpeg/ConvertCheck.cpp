/*
 * Checks used by conversion tests. ConversionTest collects log lines into `logged` under logMutex,
 * straight from the thread that writes them. DecodeFile opens a file, opens a decoder for each
 * stream and sends it every packet, then flushes the decoders. It sums each stream up in a
 * TDecodedStream keyed by media type. ProbeEntry runs ffprobe through a shell and returns the
 * first line of its output. ExpectStoppedOutput combines both to judge an output that was stopped
 * early.
 */
#include "FFmpeg/ConvertCheck.h"

#include "FFmpeg/CodecContext.h"
#include "FFmpegLoader/CodecLock.h"
#include "FFmpegLoader/LavOwners.h"
#include "UnicodeProtocol/MediaIO.h"
#include "UnicodeProtocol/UnicodeName.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

void ConversionTest::SetUp() {
  EngineTest::SetUp();
  // With main-thread events off, the callback runs on the logging thread, hence the lock around
  // `logged`.
  FFLogger().SetTriggerEventInMainThread(false);
  FFLogger().SetOnLog([this](const void* sender, uint32_t, TLogLevel level, const std::string& text) {
    std::lock_guard<std::mutex> lock(logMutex);
    logged.push_back({sender, level, text});
  });
}

void ConversionTest::TearDown() {
  EngineTest::TearDown();
  // Turned back on after the base class has torn down.
  FFLogger().SetTriggerEventInMainThread(true);
}

namespace {

// Decoding state of one stream. Decoder stays null when no decoder could be opened, and the stream
// is then skipped throughout.
struct TStreamDecoder {
  AVStream* Stream = nullptr;
  TOpenCodecPtr Decoder;
  TDecodedStream Result;
  // -1 means no frame yet, so the first frame records no break.
  double LastEnd = -1;  // end of the frame before, seconds
};

uint64_t PictureHash(const AVFrame* frame) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  // Alignment 1 packs the rows without linesize padding, so the hash depends on the pixels only.
  // Formats or sizes with no buffer size hash to 0.
  const int size = lav::av_image_get_buffer_size(format, frame->width, frame->height, 1);
  if (size <= 0) return 0;
  std::vector<uint8_t> pixels(static_cast<size_t>(size));
  if (lav::av_image_copy_to_buffer(pixels.data(), size, frame->data, frame->linesize, format, frame->width,
                                   frame->height, 1) < 0)
    return 0;
  uint64_t hash = 1469598103934665603ull;
  // Each byte is XORed in and then multiplied, so the order of the bytes changes the result.
  for (uint8_t byte : pixels) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

void Drain(TStreamDecoder& one, AVFrame* frame) {
  int result;
  // Takes every frame the decoder has ready. EAGAIN means it wants more input and EOF comes after
  // a flush. Any other negative result counts as one error.
  while ((result = lav::avcodec_receive_frame(one.Decoder.get(), frame)) >= 0) {
    ++one.Result.Frames;
    if (one.Decoder->codec_type == AVMEDIA_TYPE_VIDEO) one.Result.Pictures.push_back(PictureHash(frame));
    const AVRational base = one.Stream->time_base;
    double end = 0;
    // A frame without a time stamp counts as starting at 0.
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE) end = frame->best_effort_timestamp * av_q2d(base);
    if (one.Result.StartSeconds < 0) one.Result.StartSeconds = end;
    if (one.Decoder->codec_type == AVMEDIA_TYPE_AUDIO) {
      // The break runs from the previous frame's end to this frame's start. If one frame ends at
      // 1.0 s and the next starts at 1.25 s, LongestBreak becomes 0.25 and AfterBreakSeconds 1.25.
      if (one.LastEnd >= 0 && end - one.LastEnd > one.Result.LongestBreak) {
        one.Result.LongestBreak = end - one.LastEnd;
        one.Result.AfterBreakSeconds = end;
      }
      one.Result.Samples += frame->nb_samples;
      // For example, 1024 samples at 48000 Hz push the end 0.0213 s past the time stamp.
      end += static_cast<double>(frame->nb_samples) / frame->sample_rate;
    } else {
      // pkt_duration is in the stream's time base and adds nothing when unknown.
      end += frame->pkt_duration > 0 ? frame->pkt_duration * av_q2d(base) : 0;
    }
    // Keeping the largest end means frames shown out of order never shorten the stream.
    if (end > one.Result.EndSeconds) one.Result.EndSeconds = end;
    one.LastEnd = end;
    lav::av_frame_unref(frame);
  }
  if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) ++one.Result.Errors;
}

}  // namespace

std::map<std::string, TDecodedStream> DecodeFile(const std::string& path) {
  std::map<std::string, TDecodedStream> streams;
  TMediaInput input;
  if (input.Open(MediaFileName(path), nullptr, nullptr) < 0) return streams;
  AVFormatContext* context = input.Context();
  {
    // The lock is held only for the stream-info probe and released at the closing brace, before
    // any decoding.
    TCodecLock lock;
    if (lav::avformat_find_stream_info(context, nullptr) < 0) return streams;
  }
  // Indexed by stream number, so a packet's stream_index picks its decoder directly.
  std::vector<TStreamDecoder> decoders(context->nb_streams);
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    TStreamDecoder& one = decoders[i];
    one.Stream = context->streams[i];
    int error = 0;
    one.Decoder = OpenDecoder(one.Stream->codecpar, &error);
    if (!one.Decoder) continue;
    one.Decoder->pkt_timebase = one.Stream->time_base;
    one.Result.Codec = one.Decoder->codec->name;
    // Sizes and rates are read when the decoder opens, before any frame is decoded.
    one.Result.Width = one.Decoder->width;
    one.Result.Height = one.Decoder->height;
    one.Result.SampleRate = one.Decoder->sample_rate;
    one.Result.Channels = one.Decoder->ch_layout.nb_channels;
  }
  TPacketPtr packet(lav::av_packet_alloc());
  TFramePtr frame(lav::av_frame_alloc());
  while (lav::av_read_frame(context, packet.get()) >= 0) {
    TStreamDecoder& one = decoders[packet->stream_index];
    // Subtitles go through avcodec_decode_subtitle2 one packet at a time and are not flushed at
    // the end.
    if (one.Decoder && one.Decoder->codec_type == AVMEDIA_TYPE_SUBTITLE) {
      AVSubtitle subtitle{};
      int got = 0;
      if (lav::avcodec_decode_subtitle2(one.Decoder.get(), &subtitle, &got, packet.get()) < 0) ++one.Result.Errors;
      if (got) {
        ++one.Result.Frames;
        for (unsigned r = 0; r < subtitle.num_rects; ++r)
          if (subtitle.rects[r]->ass) one.Result.Text += std::string(subtitle.rects[r]->ass) + "\n";
        // pts is in microseconds and the display times are in milliseconds. A pts of 2,000,000
        // with start_display_time 500 gives 2.5 s.
        const double start = subtitle.pts * 1e-6 + subtitle.start_display_time * 1e-3;
        if (one.Result.StartSeconds < 0) one.Result.StartSeconds = start;
        // Overwritten by each subtitle, so the last one decoded sets the end.
        one.Result.EndSeconds = subtitle.pts * 1e-6 + subtitle.end_display_time * 1e-3;
      }
      lav::avsubtitle_free(&subtitle);
    } else if (one.Decoder) {
      if (lav::avcodec_send_packet(one.Decoder.get(), packet.get()) < 0) ++one.Result.Errors;
      Drain(one, frame.get());
    }
    lav::av_packet_unref(packet.get());
  }
  for (TStreamDecoder& one : decoders) {
    if (!one.Decoder) continue;
    if (one.Decoder->codec_type != AVMEDIA_TYPE_SUBTITLE) {
      // A null packet puts the decoder into draining, and Drain then takes the remaining frames
      // until EOF.
      lav::avcodec_send_packet(one.Decoder.get(), nullptr);
      Drain(one, frame.get());
    }
    const char* type = lav::av_get_media_type_string(one.Decoder->codec_type);
    // Keyed by media type, so of two streams of one type the later overwrites the earlier.
    streams[type ? type : "unknown"] = one.Result;
  }
  return streams;
}

std::string ProbeEntry(const std::string& path, const std::string& selector, const std::string& entry) {
  std::string quoted = "'";
  // Each ' becomes '\'' (close the quote, an escaped quote, reopen), so a'b is passed as 'a'\''b'.
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  // An empty selector asks for a format entry, otherwise a stream entry of the selected streams.
  // nokey prints values without their names.
  const std::string command =
      "ffprobe -v error " + (selector.empty() ? "" : "-select_streams " + selector + " ") + "-show_entries " +
      (selector.empty() ? "format=" : "stream=") + entry + " -of default=noprint_wrappers=1:nokey=1 " + quoted;
  // pclose as the deleter closes the pipe on every return. An empty string is returned when popen
  // fails.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "";
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  const size_t newline = output.find('\n');
  // Only the first line is kept, for example when the selector matches several streams.
  return newline == std::string::npos ? output : output.substr(0, newline);
}

void ExpectStoppedOutput(const std::string& path, int pictures) {
  auto streams = DecodeFile(path);
  // operator[] inserts a zeroed entry for a missing stream, so a file without video fails this
  // check whenever pictures > 0.
  EXPECT_GE(streams["video"].Frames, pictures);
  EXPECT_LT(streams["video"].Frames, 75);
  EXPECT_EQ(streams["video"].Errors, 0);
  EXPECT_EQ(streams["audio"].Errors, 0);
  EXPECT_LT(std::atof(ProbeEntry(path, "", "duration").c_str()), 2.5);
}
