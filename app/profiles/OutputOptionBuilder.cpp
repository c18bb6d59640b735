#include "profiles/OutputOptionBuilder.h"

#include "FFmpeg/OptionValues.h"
#include "Probe/AVProbe.h"
#include "profiles/FormatFile.h"
#include "shell/Desktop.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace Profiles {

namespace {

// Disc targets: the engine's target type and norm, and the frame size that makes the disc wide-screen.
struct TDiscTarget {
  const char* Keyword;
  int Type;  // 1 vcd, 2 svcd, 3 dvd
  int Norm;  // 1 pal, 2 ntsc
  const char* WideSize;
};
const TDiscTarget kDiscTargets[] = {
    {"ntsc-dvd", 3, 2, "720x480"}, {"pal-dvd", 3, 1, "720x576"},  {"ntsc-vcd", 1, 2, nullptr},
    {"pal-vcd", 1, 1, nullptr},    {"ntsc-svcd", 2, 2, nullptr}, {"pal-svcd", 2, 1, nullptr},
};
constexpr int kSvcd = 2;
constexpr int kDvd = 3;

// Stored video encoder names the engine knows by these names; any other stored name ("mov", "flv" ...)
// leaves the container's own video codec.
const QStringList kVideoCodecs{"mpeg4",   "libxvid",  "mpeg1video", "mpeg2video", "msmpeg4", "msmpeg4v1", "msmpeg4v2",
                               "huffyuv", "dvvideo",  "rawvideo",   "h263p",      "h263",    "rv10",      "rv20",
                               "ljpeg",   "mjpeg",    "svq1",       "zlib",       "wmv1",    "wmv2"};
// "Format" keywords that force the container rather than leaving it to the file's extension.
const QStringList kContainerKeywords{"ipod", "3gp", "3g2", "avi", "psp", "mov", "vcd", "flv", "mpegts", "vob"};
// The sizes an H.263 stream may have; any other size is moved to one of them.
const QStringList kH263Sizes{"704x576", "352x288", "176x144", "160x120", "128x96"};

const QString kDefaultSizeQuestion = QStringLiteral("Error output Video Size.Use the default size 320x240?");

bool IsInteger(const QString& text) { return IsIntegerText(text.toStdString()); }
int ToInteger(const QString& text) { return StrictInt(text.toStdString()); }
bool IsNumber(const QString& text) { return IsNumberText(text.toStdString()) || IsInteger(text); }
// The process's locale may use a decimal comma; stored numbers never do.
double ToNumber(const QString& text) { return QString::fromStdString(TrimSpaces(text.toStdString())).toDouble(); }

// kbit/s as bit/s, or 0 when the product is not a positive int.
int KiloToUnit(double kilo) {
  const double value = std::trunc(kilo * 1000);
  return value > 0 && value <= std::numeric_limits<int>::max() ? static_cast<int>(value) : 0;
}

QString SizeText(int64_t width, int64_t height, char separator) {
  return QString::number(width) + QLatin1Char(separator) + QString::number(height);
}

void SetText(std::string& field, const QString& value) { field = value.toStdString(); }

// A stored choice that is not "as source" and reads as a whole number above 0.
int PositiveChoice(const QString& value) {
  if (value == kAsSource || !IsInteger(value)) return 0;
  return std::max(ToInteger(value), 0);
}

void SetChannels(const TProfileChoices& choices, TOutputOptions& output) {
  if (const int channels = PositiveChoice(choices.ReadString("paraChannel", "2"))) output.AudioChannels = channels;
}

void SetSampleRate(const TProfileChoices& choices, TOutputOptions& output) {
  if (const int rate = PositiveChoice(choices.ReadString("paraSampleRate", "44100"))) output.AudioSampleRate = rate;
}

void SetAudioBitrate(const TProfileChoices& choices, TOutputOptions& output) {
  const QString value = choices.ReadString("paraAudioBitRate", "128");
  if (value == kAsSource || !IsNumber(value)) return;
  if (const int bitrate = KiloToUnit(ToNumber(value))) output.AudioBitrate = bitrate;
}

// "256" is the unchanged level; anything else must be a whole number, or the conversion error is raised.
void SetVolume(const TProfileChoices& choices, TOutputOptions& output) {
  const QString value = choices.ReadString("paraVolume", "3");
  if (value != "256") output.AudioVolume = ToInteger(value);
}

// The older name of the AMR encoder, still found in settings files.
QString AudioCodecName(const QString& stored) {
  return stored == "libamr_nb" ? QStringLiteral("libopencore_amrnb") : stored;
}

void SetDiscTarget(const QString& keyword, const TProfileChoices& choices, TOutputOptions& output) {
  for (const TDiscTarget& target : kDiscTargets) {
    if (keyword != target.Keyword) continue;
    output.TargetType = target.Type;
    output.TargetNorm = target.Norm;
    const bool wide = target.WideSize && choices.ReadString("paraVideoSize", kNullList) == target.WideSize;
    output.AspectRatio = wide ? "16:9" : "4:3";
    return;
  }
}

void SetVideoCodec(const QString& encoder, const QString& keyword, TOutputOptions& output) {
  if (kVideoCodecs.contains(encoder)) {
    SetText(output.VideoCodec, encoder);
    // MPEG-2 is written as a DVD-style stream, its norm kept; a super VCD is MPEG-2 already and keeps its
    // own stream layout (a DVD's navigation packets and sizes make it unplayable as a super VCD).
    if (encoder == "mpeg2video" && output.TargetType != kSvcd) output.TargetType = kDvd;
  } else if (encoder == "libx264") {
    output.VideoCodec = "libx264";
    output.VideoPreset = keyword == "psp" ? "libx264-psp" : keyword == "ipod" ? "libx264-ipod"
                                                        : keyword == "ps3"  ? "libx264-ps3"
                                                                            : "libx264-mp4";
  }
}

struct TSize {
  int Width = 0, Height = 0;
  bool Usable() const { return Width > 0 && Height > 0; }
};

// The frame size chosen for the output: the stored "WxH" (a part that is not a number takes the source's),
// snapped to an H.263 size where needed; a text without a usable "x" asks the question.
TSize ChosenFrameSize(const TProfileChoices& choices, const TOutputOptions& output, TSize source,
                      const TFrameSizeQuestion& ask) {
  const QString text = choices.ReadString("paraVideoSize", kNullList);
  if (text == kAsSource) return source;
  const int x = text.indexOf(QLatin1Char('x'));
  TSize size;
  if (x > 0 && x < text.size() - 1) {
    const QString before = text.left(x), after = text.mid(x + 1);
    size.Width = IsInteger(before) ? ToInteger(before) : source.Width;
    size.Height = IsInteger(after) ? ToInteger(after) : source.Height;
    if (QString::fromStdString(output.VideoCodec).toLower() == "h263" && !kH263Sizes.contains(text)) {
      if (size.Width > 352) size = {704, 576};
      else if (size.Width >= 177) size = {352, 288};
    }
    // A size of nothing or less cannot be encoded; it is as unusable as a size without its "x".
    if (size.Usable()) return size;
  }
  return ask && ask() ? TSize{320, 240} : source;
}

struct TCrop {
  int Top = 0, Bottom = 0, Left = 0, Right = 0;
  bool Present() const { return Top > 0 || Bottom > 0 || Left > 0 || Right > 0; }
};

int Even(double value) { return 2 * static_cast<int>(std::lround(value / 2)); }
int EvenUp(int value) { return value + (value & 1); }

// Pan and scan keeps a 4:3 window of the source, cut symmetrically from the two sides that are too long:
// left and right for a source wider than 4:3 (after the job's crop), top and bottom for a narrower one.
// The cut on each side is even and never less than the job's own crop of its first side; when that crop
// takes more than 4:3 needs, the other two sides are cut as well, so the window stays 4:3. The job's crops
// of the remaining sides have no say.
TCrop PanCrop(TSize source, const TCrop& job) {
  TCrop crop;
  const int64_t width = int64_t{source.Width} - job.Left - job.Right;
  const int64_t height = int64_t{source.Height} - job.Top - job.Bottom;
  if (width <= 0 || height <= 0 || width * 3 == height * 4) return crop;
  if (width * 3 > height * 4) {
    crop.Left = crop.Right = std::max(Even((source.Width - source.Height * 4.0 / 3) / 2), EvenUp(job.Left));
    const int kept = source.Width - 2 * crop.Left;
    if (kept * 3 < source.Height * 4) crop.Top = crop.Bottom = Even((source.Height - kept * 3.0 / 4) / 2);
  } else {
    crop.Top = crop.Bottom = std::max(Even((source.Height - source.Width * 3.0 / 4) / 2), EvenUp(job.Top));
    const int kept = source.Height - 2 * crop.Top;
    if (kept * 4 < source.Width * 3) crop.Left = crop.Right = Even((source.Width - kept * 4.0 / 3) / 2);
  }
  // A job's crop that leaves nothing of the picture is not applied.
  if (2 * crop.Left >= source.Width || 2 * crop.Top >= source.Height) return {};
  return crop;
}

// Letter box: the source fitted inside the frame keeping its shape, the rest padded; all amounts even.
struct TLetterBox {
  int64_t Left = 0, Top = 0, Width = 0, Height = 0;
};

TLetterBox FitInside(TSize frame, TSize source) {
  int64_t top = 0, left = 0;
  if (source.Usable() && !(frame.Width == source.Width && frame.Height == source.Height)) {
    const double r1 = static_cast<double>(source.Width) / frame.Width;
    const double r2 = static_cast<double>(source.Height) / frame.Height;
    if (r1 >= r2) {
      const int64_t fitted = static_cast<int64_t>(source.Height / r1) / 2 * 2;
      top = 2 * ((frame.Height - fitted) / 4);
    }
    if (r1 <= r2) {
      const int64_t fitted = static_cast<int64_t>(source.Width / r2) / 2 * 2;
      left = 2 * ((frame.Width - fitted) / 4);
    }
  }
  return {left, top, frame.Width - 2 * left, frame.Height - 2 * top};
}

// Fills frame size, aspect, crop fields and the built filter text for the job's zoom mode.
QString ApplyZoom(const QString& zoom, const TCrop& job, TSize frame, TSize source, TOutputOptions& output) {
  if (!frame.Usable()) return {};
  const QString frameSize = SizeText(frame.Width, frame.Height, 'x');
  const QString frameAspect = SizeText(frame.Width, frame.Height, ':');
  if (zoom == "full" || zoom == "pan") {
    // Full screen stretches the job's cropped picture to the frame; pan and scan first cuts it to 4:3.
    const TCrop crop = zoom == "full" ? job : PanCrop(source, job);
    if (crop.Present()) {
      output.CropTop = crop.Top, output.CropBottom = crop.Bottom;
      output.CropLeft = crop.Left, output.CropRight = crop.Right;
    }
    SetText(output.FrameSize, frameSize);
    SetText(output.AspectRatio, frameAspect);
    return {};
  }
  if (zoom == "lbox") {
    const TLetterBox box = FitInside(frame, source);
    SetText(output.AspectRatio, SizeText(box.Width, box.Height, ':'));
    const QString pad = QStringLiteral("pad=%1:%2:%3:%4").arg(frame.Width).arg(frame.Height).arg(box.Left).arg(box.Top);
    if (!job.Present()) {
      SetText(output.FrameSize, SizeText(box.Width, box.Height, 'x'));
      return pad;
    }
    // The crop names its arguments: the media libraries read bare numbers as width:height:x:y.
    const QString crop = QStringLiteral("crop=w=%1:h=%2:x=%3:y=%4")
                             .arg(source.Width - job.Left - job.Right)
                             .arg(source.Height - job.Top - job.Bottom)
                             .arg(job.Left)
                             .arg(job.Top);
    return crop + QStringLiteral(",scale=%1:%2,").arg(box.Width).arg(box.Height) + pad;
  }
  if (zoom == "center") {
    // The source is extended with black to the frame's shape on two opposite sides. The engine scales to the
    // frame size before this chain runs, so the chain first gives the picture its own shape back.
    const TLetterBox box = FitInside(frame, source);
    SetText(output.FrameSize, frameSize);
    SetText(output.AspectRatio, frameAspect);
    return QStringLiteral("scale=%1:%2,").arg(box.Width).arg(box.Height) +
           QString::asprintf("pad=%d:%d:%d:%d:black", frame.Width, frame.Height, static_cast<int>(box.Left),
                             static_cast<int>(box.Top));
  }
  return {};
}

void BuildVideoJob(const TlvFilesRecord& job, const QString& format, const TProfileChoices& choices,
                   TAVProbe& probe, TOutputOptions& output, const TFrameSizeQuestion& ask) {
  if (probe.VideoStreamCount() < 1) {
    output.DisableVideo = true;
    return;
  }
  TVideoStreamInfo stream;
  probe.GetVideoStreamInfo(probe.FirstVideoStream(), stream);
  const TSize source{stream.Width, stream.Height};

  const QString bitrate = choices.ReadString("paraVideoBitRate", "512");
  if (bitrate == kAsSource || !IsInteger(bitrate))
    output.VideoBitrate = stream.BitRate;
  else if (const int value = KiloToUnit(ToInteger(bitrate)))
    output.VideoBitrate = value;

  const QString frameRate = choices.ReadString("paraFrameRate", "29.97");
  if (frameRate != kAsSource && IsNumber(frameRate) && ToNumber(frameRate) > 0) SetText(output.FrameRate, frameRate);
  if (kContainerKeywords.contains(format.toLower())) SetText(output.ForceFormat, format);

  const TSize frame = ChosenFrameSize(choices, output, source, ask);
  for (int* crop : {&output.CropTop, &output.CropBottom, &output.CropLeft, &output.CropRight})
    if (*crop == -1) *crop = 0;

  const TCrop jobCrop{job.CropTop, job.CropBottom, job.CropLeft, job.CropRight};
  const QString filters = ApplyZoom(job.ZoomMode, jobCrop, frame, source, output);
  // An empty piece would leave a dangling "," that the filter parser refuses.
  if (!filters.isEmpty())
    output.VideoFilters += (output.VideoFilters.empty() ? "" : ",") + filters.toStdString();
}

}  // namespace

bool AskDefaultFrameSize() {
  return Desktop().MessageBox(nullptr, kDefaultSizeQuestion, "Warning", TMsgIcon::Question, TMsgButtons::YesNo) ==
         TMsgResult::Yes;
}

void BuildOutputOptions(const TlvFilesRecord& job, const TProfileDefinition& definition,
                        const TProfileChoices& choices, TAVProbe& probe, TOutputOptions& output,
                        TInputOptions& input, const TFrameSizeQuestion& ask) {
  const QString format = definition.Format();
  const QString keyword = format.toLower();
  SetDiscTarget(keyword, choices, output);

  const QString videoEncoder = choices.ReadString("paraVideoEncoder", {});
  if (videoEncoder.trimmed().isEmpty()) {
    // Sound only: the input's pictures are not even decoded.
    SetText(output.AudioCodec, AudioCodecName(choices.ReadString("paraAudioEncoder", "libfaac")));
    SetChannels(choices, output);
    SetSampleRate(choices, output);
    SetAudioBitrate(choices, output);
    SetVolume(choices, output);
    input.ExtOptions = "vn=1";
    output.DisableVideo = true;
    output.DisableSubtitle = true;
    return;
  }

  SetVideoCodec(videoEncoder, keyword, output);
  BuildVideoJob(job, format, choices, probe, output, ask);

  const QString audioCodec = AudioCodecName(choices.ReadString("paraAudioEncoder", {}));
  SetText(output.AudioCodec, audioCodec);
  if (audioCodec.trimmed().isEmpty()) output.DisableAudio = true;
  SetChannels(choices, output);
  SetVolume(choices, output);
  SetSampleRate(choices, output);
  SetAudioBitrate(choices, output);
}

}  // namespace Profiles
