// NewVideoStream, NewAudioStream, NewSubtitleStream: one stream of an output with its encoder context,
// configured from the option state within what the encoder supports.
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavError.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr int kLambdaPerQp = FF_QP2LAMBDA;

AVStream* AddStream(AVFormatContext* context, const TOptionState& state) {
  const unsigned index = context->nb_streams;
  if (index >= static_cast<unsigned>(kMaxStreams)) throw FFmpegException("Could not alloc stream");
  AVStream* stream = lav::avformat_new_stream(context, nullptr);
  if (!stream) throw FFmpegException("Could not alloc stream");
  if (state.StreamIdMap[index]) stream->id = state.StreamIdMap[index];
  return stream;
}

// The stream joins its output with the bitstream filters and language that were pending for its kind.
void AddToOutput(TOutputContainer& container, TOutputStreamSetup setup, const std::vector<std::string>& filters,
                 std::string& language, AVMediaType type) {
  setup.Type = type;
  setup.BitstreamFilters = filters;
  if (!language.empty()) lav::av_dict_set(&setup.Stream->metadata, "language", language.c_str(), 0);
  language.clear();
  container.Streams.push_back(std::move(setup));
}

// aspect × height / width as a fraction of terms up to 255; aspect × 3/4 without a picture size.
AVRational SampleAspect(const TOptionState& state) {
  if (state.FrameAspectRatio <= 0) return {0, 1};
  const int64_t area = static_cast<int64_t>(state.FrameWidth) * state.FrameHeight;
  const double value = area == 0 ? state.FrameAspectRatio * 3 / 4
                                 : state.FrameAspectRatio * state.FrameHeight / state.FrameWidth;
  return lav::av_d2q(value, 255);
}

// "start,end,q/start,end,q…": q > 0 a quantiser, q <= 0 a quality factor of -q/100.
void SetRcOverride(AVCodecContext* encoder, const std::string& text) {
  if (text.empty()) return;
  std::vector<RcOverride> entries;
  size_t begin = 0;
  while (begin <= text.size()) {
    const size_t end = std::min(text.find('/', begin), text.size());
    int start = 0, last = 0, q = 0;
    char tail = 0;
    if (std::sscanf(text.substr(begin, end - begin).c_str(), "%d,%d,%d%c", &start, &last, &q, &tail) != 3)
      throw FFmpegException("error parsing rc_override");
    RcOverride entry{};
    entry.start_frame = start;
    entry.end_frame = last;
    if (q > 0) {
      entry.qscale = q;
      entry.quality_factor = 1.0f;
    } else {
      entry.qscale = 0;
      entry.quality_factor = -q / 100.0f;
    }
    entries.push_back(entry);
    begin = end + 1;
  }
  auto* table = static_cast<RcOverride*>(lav::av_malloc(sizeof(RcOverride) * entries.size()));
  if (!table) throw FFmpegException("Not enough memory");
  std::copy(entries.begin(), entries.end(), table);
  encoder->rc_override = table;  // the context frees it
  encoder->rc_override_count = static_cast<int>(entries.size());
}

uint16_t* MatrixCopy(const std::vector<uint16_t>& matrix) {
  auto* copy = static_cast<uint16_t*>(lav::av_malloc(sizeof(uint16_t) * 64));
  if (!copy) throw FFmpegException("Not enough memory");
  std::copy(matrix.begin(), matrix.begin() + 64, copy);
  return copy;
}

// The wanted format when the encoder's list (ended by `end`) has it or there is no list; else its first.
template <typename TFormat>
TFormat Supported(TFormat wanted, const TFormat* list, TFormat end) {
  if (!list) return wanted;
  for (const TFormat* p = list; *p != end; ++p)
    if (*p == wanted) return wanted;
  return list[0];
}

// The picture formats the encoder takes for a picture of this size and rate at its strictness, in its own
// order; empty when it lists none.
std::vector<AVPixelFormat> PixelFormatsTaken(const AVCodecContext* encoder, int width, int height, AVRational rate) {
  std::vector<AVPixelFormat> taken;
  const AVCodec* codec = encoder->codec;
  if (!codec || !codec->pix_fmts) return taken;
  // The JPEG encoders list limited-range YUV but refuse it below unofficial strictness.
  const bool fullRangeOnly = (codec->id == AV_CODEC_ID_MJPEG || codec->id == AV_CODEC_ID_LJPEG) &&
                             encoder->strict_std_compliance > FF_COMPLIANCE_UNOFFICIAL;
  for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
    if (fullRangeOnly && (*p == AV_PIX_FMT_YUV420P || *p == AV_PIX_FMT_YUV422P || *p == AV_PIX_FMT_YUV444P))
      continue;
    taken.push_back(*p);
  }
  // Each DV profile fixes the format for its picture size; a size no profile has is left to the encoder's
  // own message.
  if (codec->id == AV_CODEC_ID_DVVIDEO && width > 0 && height > 0) {
    std::vector<AVPixelFormat> profiled;
    for (AVPixelFormat format : taken)
      if (lav::av_dv_codec_profile2(width, height, format, rate)) profiled.push_back(format);
    if (!profiled.empty()) taken = profiled;
  }
  return taken;
}

// The wanted format when the encoder takes it; otherwise the one it takes that loses least of it. DV lists
// its 4:1:1 format first: of its profiles for a size, that is the one at the usual 25 Mbit/s, where a 4:2:2
// match would double the rate.
AVPixelFormat ChoosePixelFormat(const AVCodecContext* encoder, AVPixelFormat wanted, int width, int height,
                                AVRational rate) {
  const std::vector<AVPixelFormat> taken = PixelFormatsTaken(encoder, width, height, rate);
  if (taken.empty() || std::find(taken.begin(), taken.end(), wanted) != taken.end()) return wanted;
  if (encoder->codec_id == AV_CODEC_ID_DVVIDEO) return taken.front();
  const AVPixFmtDescriptor* descriptor = lav::av_pix_fmt_desc_get(wanted);
  const int alpha = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0;
  AVPixelFormat best = AV_PIX_FMT_NONE;
  for (AVPixelFormat format : taken) best = lav::av_find_best_pix_fmt_of_2(best, format, wanted, alpha, nullptr);
  return best;
}

// The closest rate the encoder lists, or the rate itself when it lists none.
int ClosestSampleRate(const AVCodec* codec, int rate) {
  if (!codec || !codec->supported_samplerates) return rate;
  int best = 0;
  for (const int* p = codec->supported_samplerates; *p; ++p)
    if (!best || std::abs(*p - rate) < std::abs(best - rate)) best = *p;
  return best ? best : rate;
}

}  // namespace

// The encoder a stream of this output gets: the named one, else the container's choice for the file name.
// Null only when the named codec is empty and this library build has no encoder for the container's choice.
static const AVCodec* EncoderFor(TCustomFFmpeg& engine, const TOutputContainer& container, AVMediaType type,
                                 const std::string& name, AVCodecID& id) {
  const AVCodec* codec = nullptr;
  if (!name.empty()) {
    if (!engine.FindCodec(name, type, true, engine.Generic().Strictness(type), codec))
      throw FFmpegException(engine.LastError());
    id = codec->id;
    return codec;
  }
  const AVFormatContext* context = container.Media.Context();
  id = lav::av_guess_codec(context->oformat, nullptr, context->url, nullptr, type);
  return lav::avcodec_find_encoder(id);
}

// An encoder context with the generic options of its kind applied; what they leave stays for the encoder's
// own options when it opens.
static TOutputStreamSetup EncoderSetup(TCustomFFmpeg& engine, const TOutputContainer& container, AVStream* stream,
                                       AVMediaType type, const std::string& name) {
  TOutputStreamSetup setup;
  setup.Stream = stream;
  AVCodecID id = AV_CODEC_ID_NONE;
  const AVCodec* codec = EncoderFor(engine, container, type, name, id);
  setup.Encoder = AllocCodecContext(codec);
  if (!setup.Encoder) throw FFmpegException("Not enough memory");
  AVCodecContext* encoder = setup.Encoder.get();
  encoder->codec_type = type;
  encoder->codec_id = id;
  setup.EncoderName = codec ? codec->name : lav::avcodec_get_name(id);
  setup.EncoderOptions = engine.Generic().CodecOptions(type);
  AVDictionary* options = setup.EncoderOptions.release();
  const int result = lav::av_opt_set_dict2(encoder, &options, 0);
  setup.EncoderOptions.reset(options);
  if (result < 0) throw FFmpegException(MediaErrorText(result));
  encoder->thread_count = engine.Options().ThreadCount;
  return setup;
}

TOutputContainer& OutputContainerOf(std::vector<TOutputFile>& outputs, int output) {
  if (output < 0 || output >= static_cast<int>(outputs.size()))
    throw FFmpegException("At least one output file must be specified");
  return *outputs[output].Container;
}

void TCustomFFmpeg::NewVideoStream(int output) {
  TOptionState& state = Options();
  TOutputContainer& container = OutputContainerOf(outputs_, output);
  AVFormatContext* context = container.Media.Context();
  AVStream* stream = AddStream(context, state);
  const AVRational aspect = SampleAspect(state);
  TOutputStreamSetup setup;
  if (state.VideoStreamCopy) {
    setup.Stream = stream;
    setup.Copy = true;
    stream->sample_aspect_ratio = aspect;
  } else {
    setup = EncoderSetup(*this, container, stream, AVMEDIA_TYPE_VIDEO, state.VideoCodecName);
    AVCodecContext* encoder = setup.Encoder.get();
    const AVCodec* codec = encoder->codec;
    if (state.VideoCodecTag) encoder->codec_tag = state.VideoCodecTag;
    if ((state.VideoGlobalHeader & 1) ||
        (state.VideoGlobalHeader == 0 && (context->oformat->flags & AVFMT_GLOBALHEADER)))
      encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (state.VideoGlobalHeader & 2) encoder->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;

    AVRational rate = state.FrameRate.num > 0 && state.FrameRate.den > 0 ? state.FrameRate : AVRational{25, 1};
    if (codec && codec->supported_framerates && !state.ForceFps)
      rate = codec->supported_framerates[lav::av_find_nearest_q_idx(rate, codec->supported_framerates)];
    encoder->framerate = rate;
    encoder->time_base = AVRational{rate.den, rate.num};
    encoder->width = state.FrameWidth;
    encoder->height = state.FrameHeight;
    encoder->sample_aspect_ratio = aspect;

    encoder->pix_fmt = ChoosePixelFormat(
        encoder, state.FramePixelFormat == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : state.FramePixelFormat,
        state.FrameWidth, state.FrameHeight, rate);

    if (state.IntraOnly) encoder->gop_size = 0;
    if (state.VideoQScale > 0 || state.SameQuality) {
      encoder->flags |= AV_CODEC_FLAG_QSCALE;
      encoder->global_quality = static_cast<int>(kLambdaPerQp * state.VideoQScale);
    }
    if (state.IntraMatrix.size() == 64) encoder->intra_matrix = MatrixCopy(state.IntraMatrix);
    if (state.InterMatrix.size() == 64) encoder->inter_matrix = MatrixCopy(state.InterMatrix);
    SetRcOverride(encoder, state.RcOverride);
    if (!encoder->rc_initial_buffer_occupancy)
      // In 64 bits: a buffer over 715 Mbit would overflow the product.
      encoder->rc_initial_buffer_occupancy = static_cast<int>(static_cast<int64_t>(encoder->rc_buffer_size) * 3 / 4);
    encoder->intra_dc_precision = state.IntraDcPrecision - 8;
    if (state.Psnr) encoder->flags |= AV_CODEC_FLAG_PSNR;
    if (state.Pass == 1) encoder->flags |= AV_CODEC_FLAG_PASS1;
    if (state.Pass == 2) encoder->flags |= AV_CODEC_FLAG_PASS2;
  }
  AddToOutput(container, std::move(setup), state.VideoBitstreamFilters, state.VideoLanguage, AVMEDIA_TYPE_VIDEO);
  state.ResetAfterVideoStream();
}

void TCustomFFmpeg::NewAudioStream(int output) {
  TOptionState& state = Options();
  TOutputContainer& container = OutputContainerOf(outputs_, output);
  AVFormatContext* context = container.Media.Context();
  AVStream* stream = AddStream(context, state);
  TOutputStreamSetup setup;
  if (state.AudioStreamCopy) {
    setup.Stream = stream;
    setup.Copy = true;
  } else {
    setup = EncoderSetup(*this, container, stream, AVMEDIA_TYPE_AUDIO, state.AudioCodecName);
    AVCodecContext* encoder = setup.Encoder.get();
    const AVCodec* codec = encoder->codec;
    if (state.AudioCodecTag) encoder->codec_tag = state.AudioCodecTag;
    if (context->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (state.AudioQScale > kAudioQScaleNone) {
      encoder->flags |= AV_CODEC_FLAG_QSCALE;
      encoder->global_quality = static_cast<int>(kLambdaPerQp * state.AudioQScale);
    }

    encoder->sample_fmt = Supported(
        state.AudioSampleFormat == AV_SAMPLE_FMT_NONE ? AV_SAMPLE_FMT_S16 : state.AudioSampleFormat,
        codec ? codec->sample_fmts : nullptr, AV_SAMPLE_FMT_NONE);

    const int rate = ClosestSampleRate(codec, state.AudioSampleRate);
    if (rate != state.AudioSampleRate)
      FFLogger().LogFmt(this, llWarning, "Requested sampling rate unsupported using closest supported (%d)", rate);
    encoder->sample_rate = rate;
    encoder->time_base = AVRational{1, rate};

    // A layout whose channel count is not the one asked for gives way to the count's usual layout.
    AVChannelLayout layout{};
    if (state.AudioChannelLayout && __builtin_popcountll(state.AudioChannelLayout) == state.AudioChannels)
      lav::av_channel_layout_from_mask(&layout, state.AudioChannelLayout);
    else
      lav::av_channel_layout_default(&layout, state.AudioChannels);
    if (codec && codec->ch_layouts) {
      const AVChannelLayout* chosen = nullptr;
      for (const AVChannelLayout* p = codec->ch_layouts; p->nb_channels; ++p)
        if (lav::av_channel_layout_compare(p, &layout) == 0) chosen = p;
      for (const AVChannelLayout* p = codec->ch_layouts; !chosen && p->nb_channels; ++p)
        if (p->nb_channels == layout.nb_channels) chosen = p;
      if (!chosen) chosen = codec->ch_layouts;
      if (chosen != &layout) {
        lav::av_channel_layout_uninit(&layout);
        lav::av_channel_layout_copy(&layout, chosen);
      }
    }
    lav::av_channel_layout_uninit(&encoder->ch_layout);
    encoder->ch_layout = layout;  // the context owns it now
  }
  AddToOutput(container, std::move(setup), state.AudioBitstreamFilters, state.AudioLanguage, AVMEDIA_TYPE_AUDIO);
  state.ResetAfterAudioStream();
}

void TCustomFFmpeg::NewSubtitleStream(int output) {
  TOptionState& state = Options();
  TOutputContainer& container = OutputContainerOf(outputs_, output);
  AVStream* stream = AddStream(container.Media.Context(), state);
  TOutputStreamSetup setup;
  if (state.SubtitleStreamCopy) {
    setup.Stream = stream;
    setup.Copy = true;
  } else {
    setup = EncoderSetup(*this, container, stream, AVMEDIA_TYPE_SUBTITLE, state.SubtitleCodecName);
    if (state.SubtitleCodecTag) setup.Encoder->codec_tag = state.SubtitleCodecTag;
    setup.Encoder->time_base = AV_TIME_BASE_Q;
  }
  AddToOutput(container, std::move(setup), state.SubtitleBitstreamFilters, state.SubtitleLanguage, AVMEDIA_TYPE_SUBTITLE);
  state.ResetAfterSubtitleStream();
}
