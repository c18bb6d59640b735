/*
 * Reads what a media container holds through the media libraries' format layer. TCustomAVProbe
 * either opens a file itself (LoadFile) or reports on a context it is handed (AttachContext).
 * After every open, attach and close, UpdateSummary recomputes the cached size, stream counts and
 * first-stream indices that the queries rely on. Each query passes CheckLoaded, then copies the
 * context's streams and metadata tags into the plain records; failures go through Fail, which logs
 * them and keeps the message for LastError. TAVProbe adds a read state and a current stream chosen
 * from that summary, and clears the read state before the container closes.
 */
#include "Probe/AVProbe.h"

#include "FFmpegLoader/LavError.h"
#include "FFmpegLoader/CodecLock.h"
#include "FFmpegLoader/FFmpegLoader.h"
#include "Platform/Format.h"
#include "Probe/ProbeReport.h"
#include "UnicodeProtocol/UnicodeName.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Saturates instead of truncating, so a 64-bit bit rate of 5000000000 becomes INT32_MAX rather
// than a wrapped value.
int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Exact-key lookup that returns null for a missing tag, so callers can tell "absent" from "empty"
// and fall back to a second key, as date/year and author/artist do.
const char* Tag(const AVDictionary* tags, const char* key) {
  const AVDictionaryEntry* entry = lav::av_dict_get(tags, key, nullptr, 0);
  return entry ? entry->value : nullptr;
}

std::string TagText(const AVDictionary* tags, const char* key) {
  const char* value = Tag(tags, key);
  return value ? value : "";
}

// The number a tag starts with: "2009-05-01" → 2009, "3/12" → 3; 0 when absent or not a number.
int32_t LeadingNumber(const char* text) {
  // strtoll stops at the first non-digit and yields 0 when the text has no leading number, so
  // "abc" gives 0 just like a null text.
  return text ? ClampToInt32(std::strtoll(text, nullptr, 10)) : 0;
}

// The label tries four sources in order: a known decoder gives "name(long name)", with the long
// name trimmed of spaces and tabs, or the bare name if nothing is left; the transport-stream id
// gets a fixed name; then the codec descriptor's name; last, the stream's four-byte codec tag.
std::string CodecName(const AVCodecParameters* parameters) {
  if (const AVCodec* decoder = lav::avcodec_find_decoder(parameters->codec_id)) {
    std::string longName = decoder->long_name ? decoder->long_name : "";
    const size_t first = longName.find_first_not_of(" \t");
    const size_t last = longName.find_last_not_of(" \t");
    longName = first == std::string::npos ? std::string() : longName.substr(first, last - first + 1);
    return longName.empty() ? decoder->name : Format("%s(%s)", decoder->name, longName.c_str());
  }
  if (parameters->codec_id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  if (const AVCodecDescriptor* descriptor = lav::avcodec_descriptor_get(parameters->codec_id))
    return descriptor->name;
  // The tag's bytes are read low byte first; if any byte falls outside printable ASCII 32..126,
  // only the hex number is shown, otherwise the four characters and then the hex.
  const uint32_t tag = parameters->codec_tag;
  const char chars[4] = {char(tag & 0xFF), char(tag >> 8 & 0xFF), char(tag >> 16 & 0xFF), char(tag >> 24 & 0xFF)};
  for (char c : chars)
    if (c < 32 || c > 126) return Format("0x%04x", tag);
  return Format("%c%c%c%c / 0x%04X", chars[0], chars[1], chars[2], chars[3], tag);
}

// Fills the fields the audio and video records share.
void FillCommon(const AVStream* stream, TMediaStreamInfo& info) {
  info.Language = TagText(stream->metadata, "language");
  info.CodecName = CodecName(stream->codecpar);
  AVRational timeBase = stream->time_base;
  // A zero denominator would make the rescale divide by zero, so it takes the numerator's value:
  // 1/0 becomes 1/1 and 0/0 becomes 0/1.
  if (timeBase.den == 0) timeBase.den = timeBase.num ? timeBase.num : 1;
  // Each time is filled in both units only when the stream sets it, otherwise both stay at −1;
  // with time base 1/90000, a start of 90000 gives StreamStart 90000 and StartTime 1000000.
  if (stream->start_time != AV_NOPTS_VALUE) {
    info.StreamStart = stream->start_time;
    info.StartTime = lav::av_rescale_q(stream->start_time, timeBase, AV_TIME_BASE_Q);
  }
  if (stream->duration != AV_NOPTS_VALUE) {
    info.StreamDuration = stream->duration;
    info.Duration = lav::av_rescale_q(stream->duration, timeBase, AV_TIME_BASE_Q);
  }
  info.BitRate = ClampToInt32(stream->codecpar->bit_rate);
}

}  // namespace

// CloseContainer closes only what input_ opened and does not call the virtual UpdateSummary.
TCustomAVProbe::~TCustomAVProbe() { CloseContainer(); }

// Every failure ends here, so LastError always holds the most recent failure message, and the same
// text is logged with this probe as sender.
void TCustomAVProbe::Fail(TLogLevel level, const std::string& message) {
  lastError_ = message;
  FFLogger().Log(this, level, message);
}

// Guard at the head of every query; a missing container is logged as a warning rather than an
// error.
bool TCustomAVProbe::CheckLoaded() {
  if (formatContext_) return true;
  Fail(llWarning, "file not loaded.");
  return false;
}

bool TCustomAVProbe::LoadFile(const std::string& fileName, const std::string& formatName) {
  // Runs before the previous file is closed, so a missing library set raises with the old state
  // untouched.
  RequireMediaLibraries();

  // Virtual, so TAVProbe's override also drops its read state before a new container replaces the
  // old one.
  CloseFile();
  const AVInputFormat* format = nullptr;
  if (!formatName.empty()) {
    format = lav::av_find_input_format(formatName.c_str());
    if (!format) {
      Fail(llError, Format("Unknown input format: %s", formatName.c_str()));
      return false;
    }
  }

  // Opened non-blocking; on failure nothing has been stored yet, so the probe stays in the closed
  // state CloseFile left.
  const int error = input_.Open(MediaFileName(fileName), format, nullptr, AVFMT_FLAG_NONBLOCK);
  if (error < 0) {
    Fail(llError, fileName + ": " + MediaErrorText(error));
    return false;
  }
  // ownsContext_ marks that this context came from input_, unlike one handed to AttachContext.
  formatContext_ = input_.Context();
  ownsContext_ = true;

  int found;
  {
    // The codec lock is held only around the stream-info probe and is released before any failure
    // handling runs.
    TCodecLock lock;
    found = lav::avformat_find_stream_info(formatContext_, nullptr);
  }
  if (found < 0) {
    // A failed probe closes the container again, so the probe never keeps a context without stream
    // information; LastError survives because CloseFile leaves it alone.
    const std::string message = Format("%s: could not find codec parameters", fileName.c_str());
    CloseFile();
    Fail(llError, message);
    return false;
  }
  UpdateSummary();
  // Recorded only on success; CloseFile clears it.
  forcedFormat_ = formatName;
  return true;
}

// The attached context is never given to input_, so a later close only forgets the pointer and
// leaves closing to its owner.
void TCustomAVProbe::AttachContext(AVFormatContext* context) {
  CloseFile();
  ownsContext_ = false;
  formatContext_ = context;
  UpdateSummary();
}

void TCustomAVProbe::CloseContainer() {
  input_.Close();
  formatContext_ = nullptr;
  ownsContext_ = false;
}

void TCustomAVProbe::CloseFile() {
  CloseContainer();
  forcedFormat_.clear();
  UpdateSummary();
}

void TCustomAVProbe::UpdateSummary() {
  // Everything goes to −1 first, so a closed probe reports −1 everywhere; with a container, the
  // three kind counts restart at 0.
  fileSize_ = streamCount_ = programCount_ = -1;
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
  firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
  if (!formatContext_) return;

  // When the I/O layer reports no size (non-positive), the url is turned back into a plain file
  // name and stat'ed; only a regular file supplies st_size.
  fileSize_ = formatContext_->pb ? lav::avio_size(formatContext_->pb) : -1;
  if (fileSize_ <= 0) {
    struct stat info;
    if (formatContext_->url && stat(DisplayFileName(formatContext_->url).c_str(), &info) == 0 &&
        S_ISREG(info.st_mode))
      fileSize_ = info.st_size;
    else if (fileSize_ < 0)
      fileSize_ = -1;
  }

  streamCount_ = ClampToInt32(formatContext_->nb_streams);
  programCount_ = ClampToInt32(formatContext_->nb_programs);
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
  // Only video, audio and subtitle streams are counted by kind; other types count only in
  // streamCount_.
  for (int32_t i = 0; i < streamCount_; ++i) {
    switch (formatContext_->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        ++videoStreamCount_;
        if (firstVideoStream_ < 0) firstVideoStream_ = i;
        break;
      case AVMEDIA_TYPE_AUDIO:
        ++audioStreamCount_;
        if (firstAudioStream_ < 0) firstAudioStream_ = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        ++subtitleStreamCount_;
        if (firstSubtitleStream_ < 0) firstSubtitleStream_ = i;
        break;
      default: break;
    }
  }
}

TFileStreamInfo TCustomAVProbe::GetFileStreamInfo() {
  TFileStreamInfo info;
  // Fields the container leaves unset stay at their −1 defaults; Timestamp is 0 when no creation
  // time is stored.
  if (!CheckLoaded()) return info;
  const AVFormatContext* context = formatContext_;
  if (context->start_time != AV_NOPTS_VALUE) info.StartTime = context->start_time;
  if (context->duration != AV_NOPTS_VALUE) info.Duration = context->duration;
  info.BitRate = ClampToInt32(context->bit_rate);
  info.Timestamp = CreationTimestamp(context->metadata);
  // "date" wins over "year", so "2009-05-01" gives Year 2009 even when a year tag is present.
  const char* year = Tag(context->metadata, "date");
  info.Year = LeadingNumber(year ? year : Tag(context->metadata, "year"));
  info.Track = LeadingNumber(Tag(context->metadata, "track"));
  info.Title = TagText(context->metadata, "title");
  // This library generation reads most containers' author into "artist".
  const char* author = Tag(context->metadata, "author");
  info.Author = author ? author : TagText(context->metadata, "artist");
  info.Copyright = TagText(context->metadata, "copyright");
  info.Comment = TagText(context->metadata, "comment");
  info.Album = TagText(context->metadata, "album");
  info.Genre = TagText(context->metadata, "genre");
  return info;
}

// Shared by the audio and video queries: a negative index resolves to the summary's first stream
// of that kind; a non-negative one is checked against streamCount_ and then against the type, so
// index 5 of 3 streams is "invalid" and a video stream asked for as audio is "not audio stream".
const AVStream* TCustomAVProbe::StreamOfKind(int index, AVMediaType type) {
  if (!CheckLoaded()) return nullptr;
  const bool audio = type == AVMEDIA_TYPE_AUDIO;
  if (index < 0) {
    index = audio ? firstAudioStream_ : firstVideoStream_;
    if (index < 0) {
      Fail(llError, audio ? "no audio stream." : "no video stream.");
      return nullptr;
    }
  } else if (index >= streamCount_) {
    Fail(llError, Format("stream index #%d is invalid.", index));
    return nullptr;
  }
  const AVStream* stream = formatContext_->streams[index];
  if (stream->codecpar->codec_type != type) {
    Fail(llError, Format(audio ? "stream #%d is not audio stream." : "stream #%d is not video stream.", index));
    return nullptr;
  }
  return stream;
}

bool TCustomAVProbe::GetAudioStreamInfo(int index, TAudioStreamInfo& info) {
  // Reset first, so a failed query leaves every field at its default, as the record's contract
  // says.
  info = TAudioStreamInfo();
  const AVStream* stream = StreamOfKind(index, AVMEDIA_TYPE_AUDIO);
  if (!stream) return false;
  FillCommon(stream, info);
  info.Channels = stream->codecpar->ch_layout.nb_channels;
  info.SampleRate = stream->codecpar->sample_rate;
  info.SampleFormat = stream->codecpar->format;
  return true;
}

bool TCustomAVProbe::GetVideoStreamInfo(int index, TVideoStreamInfo& info) {
  info = TVideoStreamInfo();
  const AVStream* stream = StreamOfKind(index, AVMEDIA_TYPE_VIDEO);
  if (!stream) return false;
  FillCommon(stream, info);
  const AVCodecParameters* parameters = stream->codecpar;
  info.Height = parameters->height;
  info.Width = parameters->width;
  // Display aspect = SAR × width ÷ height; 1920×1080 with SAR 1:1 gives about 1.778; it is 0 when
  // the guessed SAR numerator is 0 or the height is not positive.
  const AVRational aspect = lav::av_guess_sample_aspect_ratio(formatContext_, const_cast<AVStream*>(stream), nullptr);
  info.DisplayAspect = aspect.num && parameters->height > 0
                           ? static_cast<float>(av_q2d(aspect) * parameters->width / parameters->height)
                           : 0.0f;
  info.PixelFormat = parameters->format;
  info.FrameRateNum = stream->r_frame_rate.num;
  info.FrameRateDen = stream->r_frame_rate.den;
  return true;
}

bool TCustomAVProbe::IsStreamOfType(int index, AVMediaType type) {
  if (!CheckLoaded()) return false;
  // Unlike StreamOfKind, a negative index is an error here rather than "first of the kind".
  if (index < 0 || index >= streamCount_) {
    Fail(llError, Format("stream index #%d is invalid.", index));
    return false;
  }
  return formatContext_->streams[index]->codecpar->codec_type == type;
}

bool TCustomAVProbe::IsAudioStream(int index) { return IsStreamOfType(index, AVMEDIA_TYPE_AUDIO); }
bool TCustomAVProbe::IsVideoStream(int index) { return IsStreamOfType(index, AVMEDIA_TYPE_VIDEO); }

std::string TCustomAVProbe::GetFileName() {
  if (!CheckLoaded()) return {};
  // The url is turned back into the name the user gave.
  return formatContext_->url ? DisplayFileName(formatContext_->url) : std::string();
}

std::string TCustomAVProbe::GetFormatName() {
  if (!CheckLoaded()) return {};
  return formatContext_->iformat ? formatContext_->iformat->name : "";
}

std::string TCustomAVProbe::DumpFormat() {
  // The report prints the input format's name, so it needs iformat; lines are joined with "\n" and
  // have no trailing break.
  if (!CheckLoaded() || !formatContext_->iformat) return {};
  std::string text;
  for (const std::string& line : ReportLines(formatContext_, GetFileName(), fileSize_)) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

TAVProbe::~TAVProbe() { ResetReadState(); }

void TAVProbe::ResetReadState() {
  // The decoder is freed under the codec lock, and only when one exists; assigning a fresh state
  // then releases the packet and frame.
  if (readState_.Decoder) {
    TCodecLock lock;
    readState_.Decoder.reset();
  }
  readState_ = TProbeReadState();
}

void TAVProbe::CloseFile() {
  // The read state is released before the container closes.
  ResetReadState();
  TCustomAVProbe::CloseFile();
}

void TAVProbe::UpdateSummary() {
  TCustomAVProbe::UpdateSummary();
  // Also runs on close, when both first indices are −1, leaving currentStream_ at −1 and
  // currentStartTime_ at 0.
  currentStream_ = FirstVideoStream() >= 0 ? FirstVideoStream() : FirstAudioStream();
  currentStartTime_ = 0;
  const AVFormatContext* context = FormatContext();
  if (!context) return;
  // With a current stream, the start is in that stream's time units; without one, it is the
  // container's start in microseconds.
  const int64_t start =
      currentStream_ >= 0 ? context->streams[currentStream_]->start_time : context->start_time;
  if (start != AV_NOPTS_VALUE) currentStartTime_ = start;
}
