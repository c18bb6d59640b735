// OpenInput: an input file opened with the current input settings, its stream parameters taken into the
// option state so that output settings left unset follow the input.
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavError.h"
#include "FFmpegLoader/CodecLock.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/Format.h"
#include "UnicodeProtocol/UnicodeName.h"

#include <sys/stat.h>

namespace {

void Put(TDictionaryPtr& dictionary, const char* key, const std::string& value) {
  AVDictionary* raw = dictionary.release();
  const int result = lav::av_dict_set(&raw, key, value.c_str(), 0);
  dictionary.reset(raw);
  if (result < 0) throw FFmpegException("Not enough memory");
}

// Raw formats (forced by name) learn the picture and sound they carry from these; others ignore them.
void PutRawParameters(TDictionaryPtr& options, const TOptionState& state) {
  if (state.AudioSampleRate > 0) Put(options, "sample_rate", std::to_string(state.AudioSampleRate));
  if (state.AudioChannels > 0) Put(options, "ch_layout", Format("%dC", state.AudioChannels));
  if (state.FrameRate.num > 0 && state.FrameRate.den > 0)
    Put(options, "framerate", Format("%d/%d", state.FrameRate.num, state.FrameRate.den));
  if (state.FrameWidth > 0 && state.FrameHeight > 0)
    Put(options, "video_size", Format("%dx%d", state.FrameWidth, state.FrameHeight));
  if (state.FramePixelFormat != AV_PIX_FMT_NONE)
    if (const char* name = lav::av_get_pix_fmt_name(state.FramePixelFormat)) Put(options, "pixel_format", name);
  if (state.VideoChannel) Put(options, "channel", std::to_string(state.VideoChannel));
  if (!state.VideoStandard.empty()) Put(options, "standard", state.VideoStandard);
}

// True when a program of that id exists; its streams are then the only ones read.
bool SelectProgram(AVFormatContext* context, int programId) {
  for (unsigned i = 0; i < context->nb_streams; ++i) context->streams[i]->discard = AVDISCARD_ALL;
  bool found = false;
  for (unsigned p = 0; p < context->nb_programs; ++p) {
    AVProgram* program = context->programs[p];
    if (program->id != programId) {
      program->discard = AVDISCARD_ALL;
      continue;
    }
    found = true;
    for (unsigned s = 0; s < program->nb_stream_indexes; ++s)
      context->streams[program->stream_index[s]]->discard = AVDISCARD_DEFAULT;
  }
  return found;
}

AVRational AspectOf(const AVStream* stream) {
  const AVCodecParameters* codec = stream->codecpar;
  AVRational sample = stream->sample_aspect_ratio.num ? stream->sample_aspect_ratio : codec->sample_aspect_ratio;
  if (codec->width <= 0 || codec->height <= 0) return sample.num ? sample : AVRational{4, 3};
  if (sample.num <= 0) sample = {1, 1};
  AVRational display;
  lav::av_reduce(&display.num, &display.den, static_cast<int64_t>(sample.num) * codec->width,
                 static_cast<int64_t>(sample.den) * codec->height, 1 << 30);
  return display;
}

// The time base the stream's codec counts in, per picture: H.264 and MPEG-2 count two ticks (fields) a picture.
int TicksPerFrame(AVCodecID codec) {
  return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_MPEG2VIDEO ? 2 : 1;
}

}  // namespace

bool TCustomFFmpeg::OpenInput(const std::string& fileName) {
  TOptionState& state = Options();
  const AVInputFormat* format = nullptr;
  if (!state.FileFormat.empty()) {
    format = lav::av_find_input_format(state.FileFormat.c_str());
    if (!format) throw FFmpegException(Format("Unknown input format: \"%s\"", state.FileFormat.c_str()));
  }
  const bool forced = format != nullptr;
  state.FileFormat.clear();
  // Whatever happens below, the next input starts with clean per-file settings.
  struct TResetAfterInput {
    TOptionState& State;
    ~TResetAfterInput() { State.ResetAfterInput(); }
  } reset{state};

  if (static_cast<int>(inputs_.size()) >= kMaxFiles) {
    SetLastError("Too many input files");
    return false;
  }

  TDictionaryPtr options = Generic().FormatOptions();
  if (forced) PutRawParameters(options, state);
  // Only demuxers with a loop option of their own can start again; the option left over tells the others.
  if (state.LoopInput) Put(options, "loop", "1");

  const AVCodec* decoders[3] = {};
  const std::pair<const std::string*, AVMediaType> names[3] = {{&state.VideoCodecName, AVMEDIA_TYPE_VIDEO},
                                                               {&state.AudioCodecName, AVMEDIA_TYPE_AUDIO},
                                                               {&state.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE}};
  for (int i = 0; i < 3; ++i)
    if (!FindCodec(*names[i].first, names[i].second, false, Generic().Strictness(names[i].second), decoders[i]))
      return false;
  if (state.ImageFromPgmYuv) decoders[0] = lav::avcodec_find_decoder(AV_CODEC_ID_PGMYUV);

  TInputFile input;
  input.FileName = fileName;
  input.Media = std::make_unique<TMediaInput>();
  const std::string url = MediaFileName(fileName);
  // What the demuxer says while it opens and probes the file is kept: a warning of protected content
  // explains why nothing of it may decode later.
  TLibraryLogTap tap;
  AVDictionary* rawOptions = options.release();
  const int error = input.Media->Open(url, format, &rawOptions, AVFMT_FLAG_NONBLOCK);
  options.reset(rawOptions);
  if (error < 0) {
    SetLastError(fileName + ": " + MediaErrorText(error));
    return false;
  }
  AVFormatContext* context = input.Media->Context();
  if (state.LoopInput) {
    if (lav::av_dict_get(options.get(), "loop", nullptr, 0)) {
      SetLastError(Format("%s: -loop_input: the %s input format cannot loop; image sequences loop when read with "
                          "-f image2",
                          fileName.c_str(), context->iformat->name));
      return false;
    }
    input.Loops = true;
  }
  if (decoders[0]) context->video_codec_id = decoders[0]->id;
  if (decoders[1]) context->audio_codec_id = decoders[1]->id;
  if (decoders[2]) context->subtitle_codec_id = decoders[2]->id;

  if (state.ProgramId != 0 && !SelectProgram(context, state.ProgramId)) {
    SetLastError("Specified program id not found");
    return false;
  }

  int infoResult;
  {
    TCodecLock lock;
    infoResult = lav::avformat_find_stream_info(context, nullptr);
  }
  for (const TLibraryLogTap::TMessage& message : tap.Messages())
    if (message.Context == context && message.Level <= llWarning &&
        message.Text.find("DRM protected stream detected") != std::string::npos)
      input.ProtectionWarning = message.Text;
  if (infoResult < 0 && state.Verbosity >= 0) {
    SetLastError(Format("%s: could not find codec parameters", fileName.c_str()));
    FFLogger().Log(this, llVerbose, LastError());
    return false;
  }

  const int64_t fileStart = context->start_time != AV_NOPTS_VALUE ? context->start_time : 0;
  const int64_t target = state.StartTime + fileStart;
  if (state.StartTime != 0) {
    // The seek lands on a key frame at or before where it aims; what is decoded before the target is left out
    // later. Formats that seek by decoding time would land after the target's picture when B-frames make the
    // decoding times run behind: aiming a little early keeps that key frame.
    int64_t aim = target;
    if (!(context->iformat->flags & AVFMT_SEEK_TO_PTS))
      for (unsigned i = 0; i < context->nb_streams; ++i)
        if (context->streams[i]->codecpar->video_delay) {
          aim -= 3 * AV_TIME_BASE / 23;
          break;
        }
    if (lav::avformat_seek_file(context, -1, std::numeric_limits<int64_t>::min(), aim, aim, 0) < 0 &&
        state.Verbosity > 0)
      FFLogger().LogFmt(this, llVerbose, "%s: could not seek to position %0.3f", fileName.c_str(),
                        static_cast<double>(target) / AV_TIME_BASE);
  }

  for (unsigned i = 0; i < context->nb_streams; ++i) {
    AVStream* stream = context->streams[i];
    const AVCodecParameters* codec = stream->codecpar;
    switch (codec->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        const AVRational aspect = AspectOf(stream);
        state.FrameWidth = codec->width;
        state.FrameHeight = codec->height;
        state.FrameAspectRatio = static_cast<double>(aspect.num) / aspect.den;
        state.FramePixelFormat =
            codec->format == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : static_cast<AVPixelFormat>(codec->format);
        state.FrameRate = stream->r_frame_rate;
        // A codec rate unlike the container's (an MPEG-4 picture clock, a mislabelled stream) explains odd
        // output rates.
        if (const AVRational codecBase = lav::av_stream_get_codec_timebase(stream);
            state.Verbosity >= 0 && codecBase.num > 0 && codecBase.den > 0 && state.FrameRate.den > 0 &&
            static_cast<int64_t>(codecBase.den) * state.FrameRate.den !=
                static_cast<int64_t>(codecBase.num) * TicksPerFrame(codec->codec_id) * state.FrameRate.num)
          FFLogger().LogFmt(this, llInfo,
                            "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> "
                            "%2.2f (%d/%d)",
                            static_cast<int>(i), static_cast<double>(codecBase.den) / codecBase.num, codecBase.den,
                            codecBase.num, av_q2d(state.FrameRate), state.FrameRate.num, state.FrameRate.den);
        if (i < kMaxStreams) input.Decoders[i] = decoders[0];
        if (state.VideoDisable)
          stream->discard = AVDISCARD_ALL;
        else if (state.VideoDiscard)
          stream->discard = static_cast<AVDiscard>(state.VideoDiscard);
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        state.AudioChannelLayout =
            codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? codec->ch_layout.u.mask : 0;
        if (codec->ch_layout.nb_channels > 0) state.AudioChannels = codec->ch_layout.nb_channels;
        if (codec->sample_rate > 0) state.AudioSampleRate = codec->sample_rate;
        state.AudioSampleFormat = static_cast<AVSampleFormat>(codec->format);
        if (i < kMaxStreams) input.Decoders[i] = decoders[1];
        if (state.AudioDisable) stream->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (i < kMaxStreams) input.Decoders[i] = decoders[2];
        if (state.SubtitleDisable) stream->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_DATA:
      case AVMEDIA_TYPE_ATTACHMENT:
      case AVMEDIA_TYPE_UNKNOWN:
        break;
      default:
        throw FFmpegException("invalid codec_type");
    }
  }

  if (context->duration != AV_NOPTS_VALUE) {
    // A recording time caps what the task can convert, whichever was set first.
    int64_t duration = context->duration;
    if (state.RecordingTime != std::numeric_limits<int64_t>::max()) duration = std::min(duration, state.RecordingTime);
    if (duration > TotalDuration()) SetTotalDuration(duration);
  }

  input.TsOffset = state.CopyTimestamps ? state.InputTsOffset : state.InputTsOffset - target;
  // Time stamps kept as they are leave the target where it is rather than at zero.
  if (state.CopyTimestamps && state.StartTime != 0) input.SeekTarget = target;
  input.TsScale = state.InputTsScale;
  if (const std::string path = LocalPathOf(url); !path.empty()) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
      input.Local = true;
      input.Device = info.st_dev;
      input.Inode = info.st_ino;
    }
  }
  if (state.Verbosity >= 0) lav::av_dump_format(context, static_cast<int>(inputs_.size()), url.c_str(), 0);
  inputs_.push_back(std::move(input));
  return true;
}
