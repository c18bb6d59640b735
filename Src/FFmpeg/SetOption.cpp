// SetOption: the command-line names of the transcoder, compared case-sensitively in table order.
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavError.h"
#include "FFmpeg/OptionValues.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/Assert.h"
#include "Platform/Format.h"
#include "Platform/Paths.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using THandler = void (*)(TCustomFFmpeg& engine, const std::string& name, const std::string& value);

// One entry of the option table: the name matched against the command line, the function that
// applies its value, and two flags that OptionTakesValue and OptionRefusal read. The defaults make
// a row take a value and be checked directly.
struct TOptionRow {
  const char* Name;
  THandler Handler;
  // False for switches, which a command line writes without a value.
  bool TakesValue = true;
  // Its value means something only beside the task's files and other options (streams, presets).
  bool Contextual = false;
};

TOptionState& State(TCustomFFmpeg& engine) { return engine.Options(); }

// Accepts the option and only logs it. Because the name is in the table, it never reaches
// SetGenericOption, where an unknown name would be refused.
void DoNothing(TCustomFFmpeg& engine, const std::string& name, const std::string&) {
  FFLogger().Log(&engine, llInfo, "Do nothing: option - " + name);
}

// Reads "<int><any one character><rest>" as strtol does: the number and where the rest starts.
long LeadingNumber(const char*& text) {
  // Base 0 lets strtol read decimal, octal with a leading 0, or hex with 0x. For "0:1" the
  // function returns 0 and leaves text at "1".
  char* end = nullptr;
  const long value = std::strtol(text, &end, 0);
  text = end;
  // The guard skips the separator only when one is there, so text never moves past the terminating
  // null.
  if (*text) ++text;
  return value;
}

// Parses "file:stream" or "file:stream:syncfile:syncstream". Any single character serves as a
// separator. For "0:1" the sync pair copies 0 and 1. For "0:1:2:3" the sync pair is 2 and 3. Text
// that is not a number reads as 0.
void SetMap(TCustomFFmpeg& engine, const std::string&, const std::string& value) {
  const char* p = value.c_str();
  TStreamMap map;
  map.FileIndex = static_cast<int>(LeadingNumber(p));
  char* end = nullptr;
  map.StreamIndex = static_cast<int>(std::strtol(p, &end, 0));
  p = end;
  // A character left after the stream index starts the optional sync pair. When the value ends
  // there, the stream syncs to itself.
  if (*p) {
    ++p;
    map.SyncFileIndex = static_cast<int>(LeadingNumber(p));
    map.SyncStreamIndex = static_cast<int>(std::strtol(p, nullptr, 0));
  } else {
    map.SyncFileIndex = map.FileIndex;
    map.SyncStreamIndex = map.StreamIndex;
  }
  State(engine).StreamMaps.push_back(map);
}

// Parses "out:in". For example, "1:0" records a map with OutFile 1 and InFile 0.
void SetMetaDataMap(TCustomFFmpeg& engine, const std::string&, const std::string& value) {
  const char* p = value.c_str();
  TMetaDataMap map;
  map.OutFile = static_cast<int>(LeadingNumber(p));
  map.InFile = static_cast<int>(std::strtol(p, nullptr, 0));
  State(engine).MetaDataMaps.push_back(map);
}

// Parses "stream:scale". For example, "1:0.5" stores 0.5 in InputTsScale[1].
void SetItsScale(TCustomFFmpeg& engine, const std::string&, const std::string& value) {
  const char* p = value.c_str();
  const long stream = LeadingNumber(p);
  const double scale = std::strtod(p, nullptr);
  // The index is checked only after both parts are read. Stream indexes run from 0 to kMaxStreams
  // - 1, the bounds of InputTsScale.
  if (stream < 0 || stream >= kMaxStreams)
    throw FFmpegException(Format("stream index over MAX_STREAMS(%d)", kMaxStreams));
  State(engine).InputTsScale[stream] = scale;
}

void SetMetadata(TCustomFFmpeg& engine, const std::string&, const std::string& value) {
  // The split is at the first '=', so "title=a=b" gives the key "title" and the value "a=b". An
  // empty value, as in "key=", is accepted.
  const size_t equals = value.find('=');
  if (equals == std::string::npos) throw FFmpegException("Missing =");
  State(engine).Metadata.emplace_back(value.substr(0, equals), value.substr(equals + 1));
}

void SetTargetOption(TCustomFFmpeg& engine, const std::string&, const std::string& value) {
  // A leading "pal-", "ntsc-" or "film-" is taken off and passed as the norm. For example,
  // "pal-dvd" calls SetTarget("dvd", "pal", "ntsc"). Without a prefix the norm is "auto".
  for (const char* norm : {"pal", "ntsc", "film"}) {
    const std::string prefix = std::string(norm) + "-";
    if (value.compare(0, prefix.size(), prefix) == 0) return engine.SetTarget(value.substr(prefix.size()), norm, "ntsc");
  }
  engine.SetTarget(value, "auto", "ntsc");
}

void SetThreads(TCustomFFmpeg& engine, const std::string&, const std::string& value) {
  // "auto" is stored as 0. Any other text must be a whole integer, and a negative count is
  // refused.
  const int count = value == "auto" ? 0 : StrictInt(value);
  if (count < 0) throw FFmpegException(Format("Invalid value \"%s\" for option \"%s\"", value.c_str(), "threads"));
  State(engine).ThreadCount = count;
}

void SetBitRate(TCustomFFmpeg& engine, const std::string& name, const std::string& value) {
  const bool audio = name == "ab";
  // The libraries' "b" is one option of video and audio contexts alike; with its kind's letter it sets only
  // that kind, so a video rate never replaces the audio rate or the other way round.
  engine.SetGenericOption(audio ? "ab" : "vb", value);
  // The rate is read back from the libraries' context after it is set. So the check sees the value
  // the option system actually stored, whatever form the text had.
  const AVCodecContext* context = engine.Generic().CodecContext(audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO);
  // This only warns; the low rate stays set. For example, "-b 800" asks for 800 bits/s.
  if (context->bit_rate < 1000)
    FFLogger().Log(&engine, llWarning,
                   "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
}

void SetFrameRateOption(TCustomFFmpeg& engine, const std::string&, const std::string& value) {
  AVRational rate{0, 0};
  // av_parse_video_rate accepts a number, a fraction such as "30000/1001", or one of its
  // abbreviations.
  if (lav::av_parse_video_rate(&rate, value.c_str()) < 0) throw FFmpegException("Incorrect frame rate");
  State(engine).FrameRate = rate;
}

void SetFrameSizeOption(TCustomFFmpeg& engine, const std::string&, const std::string& value) {
  int width = 0, height = 0;
  // av_parse_video_size accepts "WIDTHxHEIGHT", such as "640x480", or one of its abbreviations.
  if (lav::av_parse_video_size(&width, &height, value.c_str()) < 0) throw FFmpegException("Incorrect frame size");
  engine.SetFrameSize(width, height);
}

// Takes "w:h" or a plain number. "16:9" stores about 1.778 and "1.5" stores 1.5. "16:0" and text
// that is not a number both come to 0 and are refused.
void SetAspect(TCustomFFmpeg& engine, const std::string&, const std::string& value) {
  double aspect = 0;
  const size_t colon = value.find(':');
  if (colon != std::string::npos) {
    const double width = std::strtod(value.substr(0, colon).c_str(), nullptr);
    const double height = std::strtod(value.c_str() + colon + 1, nullptr);
    aspect = height > 0 ? width / height : 0;
  } else {
    aspect = std::strtod(value.c_str(), nullptr);
  }
  if (aspect == 0) throw FFmpegException("Incorrect aspect ratio specification.");
  State(engine).FrameAspectRatio = aspect;
}

// Logs one line per format. The NONE format writes the header line first. Each line is cut to fit
// the 128-byte buffer.
void ListFormats(TCustomFFmpeg& engine, bool pixel) {
  char line[128];
  if (pixel) {
    FFLogger().Log(&engine, llInfo, lav::av_get_pix_fmt_string(line, sizeof line, AV_PIX_FMT_NONE));
    for (const AVPixFmtDescriptor* d = nullptr; (d = lav::av_pix_fmt_desc_next(d));)
      FFLogger().Log(&engine, llInfo, lav::av_get_pix_fmt_string(line, sizeof line, lav::av_pix_fmt_desc_get_id(d)));
  } else {
    FFLogger().Log(&engine, llInfo, lav::av_get_sample_fmt_string(line, sizeof line, AV_SAMPLE_FMT_NONE));
    for (int format = 0; format < AV_SAMPLE_FMT_NB; ++format)
      FFLogger().Log(&engine, llInfo,
                     lav::av_get_sample_fmt_string(line, sizeof line, static_cast<AVSampleFormat>(format)));
  }
}

void SetPixelFormat(TCustomFFmpeg& engine, const std::string&, const std::string& value) {
  // "list" only logs the formats and leaves FramePixelFormat as it was.
  if (value == "list") return ListFormats(engine, true);
  const AVPixelFormat format = lav::av_get_pix_fmt(value.c_str());
  if (format == AV_PIX_FMT_NONE)
    throw FFmpegException(Format("Unknown pixel format requested: %s", value.c_str()));
  State(engine).FramePixelFormat = format;
}

void SetSampleFormat(TCustomFFmpeg& engine, const std::string&, const std::string& value) {
  if (value == "list") return ListFormats(engine, false);
  // A name the library does not know is stored as AV_SAMPLE_FMT_NONE without an error. When the
  // audio stream is set up, that value becomes S16.
  State(engine).AudioSampleFormat = lav::av_get_sample_fmt(value.c_str());
}

void SetCropOption(TCustomFFmpeg& engine, const std::string& name, const std::string& value) {
  // The value is converted before any setter runs, so a bad number throws and no crop band
  // changes.
  const int band = StrictInt(value);
  if (name == "croptop") engine.SetCropTop(band);
  if (name == "cropbottom") engine.SetCropBottom(band);
  if (name == "cropleft") engine.SetCropLeft(band);
  if (name == "cropright") engine.SetCropRight(band);
}

void PadRemoved(TCustomFFmpeg&, const std::string&, const std::string&) {
  throw FFmpegException("Please use vfilters=pad");
}

void SetQScale(TCustomFFmpeg& engine, const std::string&, const std::string& value) {
  // Accepts values in (0, 255]. For example, 0 and 256 are refused, and 255 is kept.
  const double q = StrictFloat(value);
  if (q <= 0 || q > 255) throw FFmpegException("qscale must be > 0.0 and <= 255");
  State(engine).VideoQScale = static_cast<float>(q);
}

void SetCodecName(TCustomFFmpeg& engine, const std::string& name, const std::string& value) {
  TOptionState& state = State(engine);
  // The first letter picks the kind: 'v' for vcodec, 'a' for acodec, and anything else, such as
  // scodec, for subtitles.
  const char kind = name[0];
  bool& copy = kind == 'v' ? state.VideoStreamCopy : kind == 'a' ? state.AudioStreamCopy : state.SubtitleStreamCopy;
  std::string& codec = kind == 'v' ? state.VideoCodecName : kind == 'a' ? state.AudioCodecName : state.SubtitleCodecName;
  // "copy" sets only the copy flag and leaves any codec name given earlier in place.
  if (value == "copy")
    copy = true;
  else
    codec = value;
}

void SetPass(TCustomFFmpeg& engine, const std::string&, const std::string& value) {
  const int pass = StrictInt(value);
  if (pass != 1 && pass != 2) throw FFmpegException("pass number can be only 1 or 2");
  State(engine).Pass = pass;
}

void SetVStats(TCustomFFmpeg& engine, const std::string&, const std::string&) {
  // The log goes in the executable's folder and is named after the local time. For example,
  // 14:05:09 gives "vstats_140509.log".
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H%M%S", &local);
  State(engine).VStatsFileName = Format("%svstats_%s.log", (ExecutableFolder() + "/").c_str(), clock);
}

// 64 coefficients separated by ","; a comma after the last one is allowed but not needed.
void SetMatrix(TCustomFFmpeg& engine, const std::string& name, const std::string& value) {
  // Values are read with atoi, so text that is not a number gives 0, and each value is cast to 16
  // bits. Text after the 64th coefficient is ignored. For "1,2" the loop reads 1 and 2, then finds
  // no comma and throws at coeff 1.
  std::vector<uint16_t> matrix(64);
  const char* p = value.c_str();
  for (int i = 0; i < 64; ++i) {
    matrix[i] = static_cast<uint16_t>(std::atoi(p));
    if (i == 63) break;
    p = std::strchr(p, ',');
    if (!p) throw FFmpegException(Format("Syntax error in matrix \"%s\" at coeff %d", value.c_str(), i));
    ++p;
  }
  (name == "intra_matrix" ? State(engine).IntraMatrix : State(engine).InterMatrix) = std::move(matrix);
}

void SetTag(TCustomFFmpeg& engine, const std::string& name, const std::string& value) {
  const char kind = name[0];
  // The tag must be exactly four characters before FourCC packs it. A wrong length is reported
  // through RaiseAssertion with a message for the kind.
  if (value.size() != 4)
    RaiseAssertion(kind == 'v'   ? "video tag parameter must be 4 chars"
                   : kind == 'a' ? "audio tag parameter must be 4 chars"
                                 : "subtitle tag parameter must be 4 chars",
                   "FFmpeg", __LINE__);
  TOptionState& state = State(engine);
  (kind == 'v' ? state.VideoCodecTag : kind == 'a' ? state.AudioCodecTag : state.SubtitleCodecTag) = FourCC(value);
}

// The stream goes to the last output added so far. So on a command line, -newvideo and its kin
// must come after the output file they belong to.
void NewStream(TCustomFFmpeg& engine, const std::string& name, const std::string&) {
  if (engine.Outputs().empty()) throw FFmpegException("At least one output file must be specified");
  const int last = static_cast<int>(engine.Outputs().size()) - 1;
  if (name == "newvideo") engine.NewVideoStream(last);
  if (name == "newaudio") engine.NewAudioStream(last);
  if (name == "newsubtitle") engine.NewSubtitleStream(last);
}

void SetStreamId(TCustomFFmpeg& engine, const std::string& name, const std::string& value) {
  // The value must be "index:value" with text on both sides of the colon. For example, "1:256"
  // stores 256 for stream 1. When the stream is added, an entry of 0 leaves the stream's id
  // unchanged.
  const size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
    throw FFmpegException(Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
                                 value.c_str(), name.c_str()));
  const int index = StrictInt(value.substr(0, colon));
  if (index < 0 || index >= kMaxStreams)
    throw FFmpegException(Format("Invalid value \"%s\" for option \"%s\", index must be 0 to %d", value.c_str(),
                                 name.c_str(), kMaxStreams - 1));
  State(engine).StreamIdMap[index] = StrictInt(value.substr(colon + 1));
}

void AddBitstreamFilter(TCustomFFmpeg& engine, const std::string& name, const std::string& value) {
  // Only the name before '=' is looked up, but the whole value is kept. For example, "name=args"
  // checks "name" and stores "name=args".
  if (!lav::av_bsf_get_by_name(value.substr(0, value.find('=')).c_str()))
    throw FFmpegException(Format("Unknown bitstream filter %s", value.c_str()));
  TOptionState& state = State(engine);
  (name[0] == 'a'   ? state.AudioBitstreamFilters
   : name[0] == 'v' ? state.VideoBitstreamFilters
                    : state.SubtitleBitstreamFilters)
      .push_back(value);
}

// Rows that store one value: each maps the name to the field it sets.
#define FLAG_ROW(option, field) \
  {option, [](TCustomFFmpeg& e, const std::string&, const std::string& v) { State(e).field = FlagValue(v); }, false}
// A switch that ignores any value and only turns its field on.
#define ON_ROW(option, field) \
  {option, [](TCustomFFmpeg& e, const std::string&, const std::string&) { State(e).field = true; }, false}
// These rows keep the defaults: they take a value and are checked directly. StrictInt, StrictFloat
// or a plain copy fills the field.
#define INT_ROW(option, field) \
  {option, [](TCustomFFmpeg& e, const std::string&, const std::string& v) { State(e).field = StrictInt(v); }}
#define FLOAT_ROW(option, field)                                                 \
  {option, [](TCustomFFmpeg& e, const std::string&, const std::string& v) {      \
     State(e).field = static_cast<float>(StrictFloat(v));                        \
   }}
#define TEXT_ROW(option, field) \
  {option, [](TCustomFFmpeg& e, const std::string&, const std::string& v) { State(e).field = v; }}
// Preset rows are contextual, so OptionRefusal never applies a preset while it checks one.
#define PRESET_ROW(option) \
  {option, [](TCustomFFmpeg& e, const std::string& n, const std::string& v) { e.ApplyPreset(n, v); }, true, true}

// Rows are searched in order and the first matching name wins. Names that are not here go to
// SetGenericOption. "b" and "vb" share SetBitRate, and "vfilters" and "vf" set the same field.
const TOptionRow kOptionRows[] = {
    {"L", DoNothing, false}, {"h", DoNothing, false}, {"version", DoNothing, false},
    {"formats", DoNothing, false}, {"codecs", DoNothing, false}, {"bsfs", DoNothing, false},
    {"protocols", DoNothing, false}, {"filters", DoNothing, false},
    {"loglevel",
     [](TCustomFFmpeg&, const std::string&, const std::string& v) {
       // An unknown level name is refused, and the logger keeps its current level.
       if (!FFLogger().SetLogLevelByName(v)) throw FFmpegException(Format("Invalid loglevel \"%s\"", v.c_str()));
     }},
    {"f",
     [](TCustomFFmpeg& e, const std::string&, const std::string& v) {
       // "pgmyuv" is stored as the "image2" format, with a flag that records the PGM/YUV request.
       if (v == "pgmyuv") {
         FFLogger().Log(&e, llInfo, "pgmyuv format is deprecated, use image2");
         State(e).ImageFromPgmYuv = true;
         State(e).FileFormat = "image2";
       } else {
         State(e).FileFormat = v;
       }
     }},
    {"i", DoNothing}, {"y", DoNothing, false},
    {"map", SetMap, true, true}, {"map_meta_data", SetMetaDataMap, true, true},
    {"t", [](TCustomFFmpeg& e, const std::string& n, const std::string& v) { e.SetRecordingTime(ParseDuration(n, v)); }},
    {"fs", [](TCustomFFmpeg& e, const std::string&, const std::string& v) { State(e).LimitFileSize = StrictInt64(v); }},
    {"ss", [](TCustomFFmpeg& e, const std::string& n, const std::string& v) { State(e).StartTime = ParseDuration(n, v); }},
    {"itsoffset",
     [](TCustomFFmpeg& e, const std::string& n, const std::string& v) { State(e).InputTsOffset = ParseDuration(n, v); }},
    {"itsscale", SetItsScale},
    {"timestamp",
     [](TCustomFFmpeg& e, const std::string& n, const std::string& v) {
       // The parsed date is scaled by one millionth and rounded to the nearest value, halves away
       // from zero. For example, 2,500,000 gives 3.
       State(e).RecordingTimestamp = static_cast<int64_t>(std::llround(ParseDate(n, v) / 1000000.0));
     }},
    {"metadata", SetMetadata},
    INT_ROW("dframes", MaxDataFrames),
    {"benchmark", DoNothing, false},
    {"timelimit",
     [](TCustomFFmpeg& e, const std::string&, const std::string&) {
       // Accepted so that the option is not refused, but it only logs a warning.
       FFLogger().Log(&e, llWarning, "Warning: -timelimit not implemented on Windows");
     }},
    FLAG_ROW("dump", PacketDump), FLAG_ROW("hex", HexDump), FLAG_ROW("re", ReadAtNativeRate),
    FLAG_ROW("loop_input", LoopInput), INT_ROW("loop_output", LoopOutput), INT_ROW("v", Verbosity),
    {"target", SetTargetOption, true, true}, {"threads", SetThreads},
    INT_ROW("vsync", VideoSyncMethod), INT_ROW("async", AudioSyncMethod),
    FLOAT_ROW("adrift_threshold", AudioDriftThreshold), INT_ROW("vglobal", VideoGlobalHeader),
    ON_ROW("copyts", CopyTimestamps), FLAG_ROW("shortest", Shortest),
    FLOAT_ROW("dts_delta_threshold", DtsDeltaThreshold), INT_ROW("programid", ProgramId),
    ON_ROW("xerror", ExitOnError), INT_ROW("copyinkf", CopyInitialNonKeyframes),
    {"b", SetBitRate}, {"vb", SetBitRate},
    INT_ROW("vframes", MaxVideoFrames),
    {"r", SetFrameRateOption}, {"s", SetFrameSizeOption}, {"aspect", SetAspect}, {"pix_fmt", SetPixelFormat},
    {"croptop", SetCropOption}, {"cropbottom", SetCropOption}, {"cropleft", SetCropOption},
    {"cropright", SetCropOption},
    // Padding is a filter now; the old options stay rejected rather than silently ignored.
    {"padtop", PadRemoved}, {"padbottom", PadRemoved}, {"padleft", PadRemoved}, {"padright", PadRemoved},
    {"padcolor", PadRemoved},
    FLAG_ROW("intra", IntraOnly), FLAG_ROW("vn", VideoDisable), INT_ROW("vdt", VideoDiscard),
    {"qscale", SetQScale}, TEXT_ROW("rc_override", RcOverride), {"vcodec", SetCodecName},
    INT_ROW("me_threshold", MeThreshold), FLAG_ROW("sameq", SameQuality), {"pass", SetPass},
    TEXT_ROW("passlogfile", PassLogFileName), FLAG_ROW("deinterlace", Deinterlace), FLAG_ROW("psnr", Psnr),
    {"vstats", SetVStats, false}, TEXT_ROW("vstats_file", VStatsFileName),
    // Video hook modules were a plug-in interface of older library generations; none can be loaded here.
    {"vhook",
     [](TCustomFFmpeg&, const std::string&, const std::string& v) {
       // Any -vhook throws and names the requested function.
       throw FFmpegException("Failed to add video hook function: " + v);
     }},
    TEXT_ROW("vfilters", VideoFilters), TEXT_ROW("vf", VideoFilters),
    {"intra_matrix", SetMatrix}, {"inter_matrix", SetMatrix},
    INT_ROW("top", TopFieldFirst), INT_ROW("dc", IntraDcPrecision), {"vtag", SetTag},
    {"newvideo", NewStream, false, true},
    TEXT_ROW("vlang", VideoLanguage), FLAG_ROW("qphist", QpHistogram), FLAG_ROW("force_fps", ForceFps),
    {"streamid", SetStreamId, true, true}, {"ab", SetBitRate}, INT_ROW("aframes", MaxAudioFrames),
    FLOAT_ROW("aq", AudioQScale),
    {"ar", [](TCustomFFmpeg& e, const std::string&, const std::string& v) { e.SetSampleRate(StrictInt(v)); }},
    {"ac", [](TCustomFFmpeg& e, const std::string&, const std::string& v) { e.SetChannels(StrictInt(v)); }},
    FLAG_ROW("an", AudioDisable), {"acodec", SetCodecName}, {"atag", SetTag}, INT_ROW("vol", AudioVolume),
    {"newaudio", NewStream, false, true}, TEXT_ROW("alang", AudioLanguage), {"sample_fmt", SetSampleFormat},
    FLAG_ROW("sn", SubtitleDisable), {"scodec", SetCodecName}, {"newsubtitle", NewStream, false, true},
    TEXT_ROW("slang", SubtitleLanguage), {"stag", SetTag}, INT_ROW("vc", VideoChannel),
    TEXT_ROW("tvstd", VideoStandard), FLAG_ROW("isync", InputSync), FLOAT_ROW("muxdelay", MuxMaxDelay),
    FLOAT_ROW("muxpreload", MuxPreload),
    {"absf", AddBitstreamFilter}, {"vbsf", AddBitstreamFilter}, {"sbsf", AddBitstreamFilter},
    PRESET_ROW("apre"), PRESET_ROW("vpre"), PRESET_ROW("spre"), PRESET_ROW("fpre"),
};

}  // namespace

// Uses the same first-match search as SetOption. Any name not in the table is taken to need a
// value.
bool TCustomFFmpeg::OptionTakesValue(const std::string& name) {
  for (const TOptionRow& row : kOptionRows)
    if (name == row.Name) return row.TakesValue;
  return true;  // the libraries' own options all take one
}

// The handler gets the name as well, so rows that share a handler can tell apart b and ab, the
// crop sides and the new-stream switches.
void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
  for (const TOptionRow& row : kOptionRows)
    if (name == row.Name) return row.Handler(*this, name, value);
  SetGenericOption(name, value);
}

// Returns "" when the option is accepted, or otherwise the reason. The check applies the value for
// real: SetGenericOption or a non-contextual handler changes the engine as SetOption would.
// Contextual rows are accepted without running.
std::string TCustomFFmpeg::OptionRefusal(const std::string& name, const std::string& value) {
  const TOptionRow* found = nullptr;
  // The first match wins here too, so the row checked is the row SetOption would use.
  for (const TOptionRow& row : kOptionRows)
    if (!found && name == row.Name) found = &row;
  // The count taken before the call means only refusals logged by this option are noticed.
  const int refusals = generic_->Refusals();
  try {
    if (!found) SetGenericOption(name, value);
    else if (!found->Contextual) found->Handler(*this, name, value);
  } catch (const std::exception& error) {
    // A handler or generic option that throws gives its message as the refusal.
    return error.what();
  }
  // Rows such as the bit rates hand their value on to the libraries' options, which only log a refusal.
  if (generic_->Refusals() > refusals)
    return generic_->LastRefusalUnknown() && !found ? Format("unknown option '-%s'", name.c_str())
                                                    : Format("Invalid value \"%s\" for option \"%s\"", value.c_str(),
                                                             name.c_str());
  // Accepted by the table, but a task would end before its first frame.
  if (name == "t" && options_.RecordingTime <= 0)
    return Format("Invalid value \"%s\" for option \"t\": the recording time must be positive", value.c_str());
  // An empty string means the option was accepted.
  return "";
}
