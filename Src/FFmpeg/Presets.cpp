/*
 * Builds a fixed table of named x264 option presets, each a text of name=value lines, and applies
 * either a preset or a preset file to the option state. Small builders put the shared rate-control
 * block in front of each row's own lines. MakePresets runs once, inside the function-local static
 * of BuiltInPresets, and FindBuiltInPreset scans that table by name. ApplyPreset picks a built-in
 * text by name or by codec-prefixed name, or else reads the name as a file. It then splits the
 * text into lines, sends vcodec, acodec and scodec to the codec names and every other key to
 * SetGenericOption. A bad line throws FFmpegException naming the preset.
 */
#include "FFmpeg/Presets.h"

#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavError.h"
#include "FFmpeg/OptionValues.h"
#include "Platform/Format.h"

#include <fstream>
#include <sstream>
#include <strings.h>

namespace {

// What 36 of the 40 share: rate-control and GOP shape of the older tools' x264 presets. Their GOPs were
// closed; x264 now opens them unless told otherwise, which older players do not follow.
const std::string kShared =
    "cmp=+chroma\ng=250\nkeyint_min=25\ni_qfactor=0.71\nqcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\n"
    "sc_threshold=40\nme_range=16\nflags=+loop+cgop\n";

// The device presets differ only in entropy coder, partitions, B-frames and rates. The older encoder
// library left the 8x8 transform, weighted and pyramid B-frames, weighted P-frames and mixed references off
// unless a row asked for them; today's x264 turns them all on, which gives High-profile streams the devices
// refuse. So every such tool is named here: CAVLC without B-frames is Baseline, CABAC with plain B-frames
// is Main, both at level 3.0.
std::string DevicePreset(const char* coder, const char* partitions, bool bFrames, const char* bitRate,
                         const char* maxRate) {
  // Lines are applied in order, so the row's own keys come after the shared block, and bf is
  // written as 3 or 0 from the flag. For example the ipod row, ("0", "i4x4,i8x8,p8x8", false,
  // "1000000", "1250000"), yields coder=0, bf=0, maxrate=1250000 and b=1000000 after the shared
  // lines.
  std::string text = kShared + "coder=" + coder + "\nlevel=30\npartitions=" + partitions +
                     "\nme_method=umh\nsubq=7\nb_strategy=1\nrefs=1\ndirect-pred=spatial\ntrellis=2\n"
                     "bufsize=4000000\nbt=256000\nmaxrate=" + maxRate + "\n" +
                     "8x8dct=0\nweightb=0\nwpredp=0\nmixed-refs=0\nb-pyramid=none\nbf=" + (bFrames ? "3" : "0") +
                     "\n";
  // An empty bitRate leaves out the b= line, as the ps3 row does, so that preset caps only
  // maxrate. The pointer itself must not be null, since it is read before any check.
  if (*bitRate) text += std::string("b=") + bitRate + "\n";
  return text;
}

// Speed presets: everything but motion search, partitions and the heavy tools is shared. The rows that
// never asked for a B-frame pyramid keep it off, as the older library did.
std::string SpeedPreset(const std::string& lines) { return kShared + lines; }

// The first pass of a two-pass encode only needs the rate statistics: one reference, no sub-partitions,
// cheap sub-pixel refinement, no B-frame pyramid.
std::string FirstPass(const char* me, int bFrames) {
  // bFrames goes into the text as a decimal number: FirstPass("tesa", 16) gives bf=16 and
  // FirstPass("dia", 0) gives bf=0.
  return kShared + "coder=1\npartitions=none\nme_method=" + me + "\nsubq=2\nrefs=1\ntrellis=0\nbf=" +
         std::to_string(bFrames) + "\nb_strategy=1\nweightb=0\n8x8dct=0\nmixed-refs=0\nfast-pskip=1\nb-pyramid=none\n";
}

// The lossless rows never asked for B-frames, extra references or the 8x8 transform, which the older
// library then left off; x264 would now add them.
std::string Lossless(const char* me, int subq, const char* partitions) {
  // Always qp=0 with coder=0 (CAVLC). The caller chooses only motion search, subq and partitions,
  // e.g. Lossless("esa", 9, "all") for lossless_max.
  return kShared + "coder=0\nqp=0\nme_method=" + me + "\nsubq=" + std::to_string(subq) + "\npartitions=" +
         partitions + "\nb_strategy=1\ndirect-pred=spatial\nfast-pskip=1\nbf=0\nrefs=1\n8x8dct=0\nweightb=0\n"
         "mixed-refs=0\n";
}

// Builds the 40 rows that the lookup scans in this order. The names are distinct, so the first
// case-insensitive match is the only one. The baseline, ipod320, ipod640 and main rows are plain
// strings without the shared block, so applying one sets just those few keys and leaves every
// other option as it already was.
std::vector<TOptionsPreset> MakePresets() {
  // Shared by the psp, ps3 and mp4 rows; the speed rows spell the same list out in their own text.
  const char* allPartitions = "i4x4,i8x8,p8x8,b8x8";
  return {
      {"libx264-baseline", "coder=0\nbf=0\nweightb=0\n8x8dct=0\nwpredp=0\n"},
      {"libx264-default", SpeedPreset("coder=1\npartitions=i4x4,i8x8,p8x8,b8x8\nme_method=hex\nsubq=7\n"
                                      "b_strategy=1\nbf=3\nrefs=3\ndirect-pred=spatial\ntrellis=1\n"
                                      "mixed-refs=1\nweightb=1\n8x8dct=1\nfast-pskip=1\nwpredp=2\nb-pyramid=none\n")},
      {"libx264-fast", SpeedPreset("coder=1\npartitions=i4x4,i8x8,p8x8,b8x8\nme_method=hex\nsubq=6\n"
                                   "b_strategy=1\nbf=3\nrefs=2\ndirect-pred=spatial\ntrellis=1\nmixed-refs=1\n"
                                   "weightb=1\n8x8dct=1\nfast-pskip=1\nwpredp=2\n")},
      {"libx264-fast_firstpass", FirstPass("hex", 3)},
      {"libx264-faster", SpeedPreset("coder=1\npartitions=i4x4,i8x8,p8x8,b8x8\nme_method=hex\nsubq=4\n"
                                     "b_strategy=1\nbf=3\nrefs=2\ndirect-pred=spatial\ntrellis=1\nmixed-refs=0\n"
                                     "weightb=1\n8x8dct=1\nfast-pskip=1\nwpredp=1\n")},
      {"libx264-faster_firstpass", FirstPass("hex", 3)},
      {"libx264-fastfirstpass", FirstPass("dia", 3)},
      {"libx264-hq", SpeedPreset("coder=1\npartitions=i4x4,i8x8,p8x8,b8x8\nme_method=umh\nsubq=8\n"
                                 "b_strategy=2\nbf=16\nrefs=4\ndirect-pred=auto\ntrellis=1\nmixed-refs=1\n"
                                 "weightb=1\n8x8dct=1\nfast-pskip=1\nwpredp=2\nb-pyramid=none\n")},
      {"libx264-ipod320", "coder=0\nbf=0\nweightb=0\n8x8dct=0\nlevel=13\nmaxrate=768000\nbufsize=3000000\nwpredp=0\n"},
      {"libx264-ipod640",
       "coder=0\nbf=0\nweightb=0\n8x8dct=0\nlevel=30\nmaxrate=10000000\nbufsize=10000000\nwpredp=0\n"},
      {"libx264-lossless_fast", Lossless("hex", 3, "i4x4,p8x8")},
      {"libx264-lossless_max", Lossless("esa", 9, "all")},
      {"libx264-lossless_medium", Lossless("hex", 5, "i4x4,p8x8")},
      {"libx264-lossless_slow", Lossless("umh", 6, "all")},
      {"libx264-lossless_slower", Lossless("umh", 8, "all")},
      {"libx264-lossless_ultrafast", Lossless("dia", 0, "none")},
      {"libx264-main", "coder=1\n8x8dct=0\n"},
      {"libx264-max", SpeedPreset("coder=1\npartitions=all\nme_method=tesa\nsubq=10\nme_range=24\n"
                                  "b_strategy=2\nbf=16\nrefs=16\ndirect-pred=auto\ntrellis=2\nmixed-refs=1\n"
                                  "weightb=1\n8x8dct=1\nfast-pskip=0\nwpredp=2\nb-pyramid=none\n")},
      {"libx264-medium", SpeedPreset("coder=1\npartitions=i4x4,i8x8,p8x8,b8x8\nme_method=hex\nsubq=7\n"
                                     "b_strategy=1\nbf=3\nrefs=3\ndirect-pred=spatial\ntrellis=1\nmixed-refs=1\n"
                                     "weightb=1\n8x8dct=1\nfast-pskip=1\nwpredp=2\n")},
      {"libx264-medium_firstpass", FirstPass("hex", 3)},
      {"libx264-normal", SpeedPreset("coder=1\npartitions=i4x4,i8x8,p8x8,b8x8\nme_method=hex\nsubq=6\n"
                                     "b_strategy=1\nbf=16\nrefs=2\ndirect-pred=auto\ntrellis=0\nmixed-refs=0\n"
                                     "weightb=1\n8x8dct=1\nfast-pskip=1\nwpredp=2\nb-pyramid=none\n")},
      {"libx264-placebo", SpeedPreset("coder=1\npartitions=all\nme_method=tesa\nsubq=10\nme_range=24\n"
                                      "b_strategy=2\nbf=16\nrefs=16\ndirect-pred=auto\ntrellis=2\nmixed-refs=1\n"
                                      "weightb=1\n8x8dct=1\nfast-pskip=0\nwpredp=2\n")},
      {"libx264-placebo_firstpass", FirstPass("tesa", 16)},
      {"libx264-slow", SpeedPreset("coder=1\npartitions=i4x4,i8x8,p8x8,b8x8\nme_method=umh\nsubq=8\n"
                                   "b_strategy=2\nbf=3\nrefs=5\ndirect-pred=auto\ntrellis=1\nmixed-refs=1\n"
                                   "weightb=1\n8x8dct=1\nfast-pskip=1\nwpredp=2\n")},
      {"libx264-slow_firstpass", FirstPass("hex", 3)},
      {"libx264-slower", SpeedPreset("coder=1\npartitions=all\nme_method=umh\nsubq=9\n"
                                     "b_strategy=2\nbf=3\nrefs=8\ndirect-pred=auto\ntrellis=2\nmixed-refs=1\n"
                                     "weightb=1\n8x8dct=1\nfast-pskip=1\nwpredp=2\n")},
      {"libx264-slower_firstpass", FirstPass("umh", 3)},
      {"libx264-slowfirstpass", FirstPass("hex", 16)},
      {"libx264-superfast", SpeedPreset("coder=1\npartitions=i4x4,i8x8\nme_method=dia\nsubq=1\n"
                                        "b_strategy=1\nbf=3\nrefs=1\ndirect-pred=spatial\ntrellis=0\n"
                                        "mixed-refs=0\nweightb=1\n8x8dct=1\nfast-pskip=1\nwpredp=0\n")},
      {"libx264-superfast_firstpass", FirstPass("dia", 3)},
      {"libx264-ultrafast", SpeedPreset("coder=0\npartitions=none\nme_method=dia\nsubq=0\n"
                                        "b_strategy=0\nbf=0\nrefs=1\ntrellis=0\nmixed-refs=0\n"
                                        "weightb=0\n8x8dct=0\nfast-pskip=1\nwpredp=0\n")},
      {"libx264-ultrafast_firstpass", FirstPass("dia", 0)},
      {"libx264-veryfast", SpeedPreset("coder=1\npartitions=i4x4,i8x8\nme_method=hex\nsubq=2\n"
                                       "b_strategy=1\nbf=3\nrefs=1\ndirect-pred=spatial\ntrellis=0\n"
                                       "mixed-refs=0\nweightb=1\n8x8dct=1\nfast-pskip=1\nwpredp=0\n")},
      {"libx264-veryfast_firstpass", FirstPass("dia", 3)},
      {"libx264-veryslow", SpeedPreset("coder=1\npartitions=all\nme_method=umh\nsubq=10\nme_range=24\n"
                                       "b_strategy=2\nbf=8\nrefs=16\ndirect-pred=auto\ntrellis=2\nmixed-refs=1\n"
                                       "weightb=1\n8x8dct=1\nfast-pskip=1\nwpredp=2\n")},
      {"libx264-veryslow_firstpass", FirstPass("umh", 8)},
      {"libx264-psp", DevicePreset("1", allPartitions, true, "1250000", "1500000")},
      {"libx264-ps3", DevicePreset("1", allPartitions, true, "", "3500000")},
      {"libx264-ipod", DevicePreset("0", "i4x4,i8x8,p8x8", false, "1000000", "1250000")},
      {"libx264-mp4", DevicePreset("1", allPartitions, true, "1250000", "1500000")},
  };
}

// Reads the whole file unchanged; binary mode keeps any "\r" bytes, which ApplyPreset splits on.
// Any failure to open, not only a missing file, throws the "not found" error. An empty file
// returns an empty text, which ApplyPreset applies as no lines.
std::string PresetFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw FFmpegException(Format("Preset \"%s\" not found", path.c_str()));
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

// Built on the first call and kept for the program's life, so pointers returned by
// FindBuiltInPreset stay valid. C++ initialises a function-local static once, even when the first
// calls are concurrent.
const std::vector<TOptionsPreset>& BuiltInPresets() {
  static const std::vector<TOptionsPreset> presets = MakePresets();
  return presets;
}

// Linear scan with POSIX strcasecmp, so "LIBX264-Medium" finds "libx264-medium"; the first match
// is returned.
const TOptionsPreset* FindBuiltInPreset(const std::string& name) {
  for (const TOptionsPreset& preset : BuiltInPresets())
    if (strcasecmp(preset.Name.c_str(), name.c_str()) == 0) return &preset;
  return nullptr;
}

// For "fpre" the name is only ever a file path. For other kinds the name is tried as a built-in,
// then prefixed with the codec of that kind: with -vpre medium and VideoCodecName "libx264",
// "medium" has no row, so "libx264-medium" is looked up. A kind other than vpre or apre, or one
// whose codec name is empty, takes the subtitle codec name. When that is empty too, no prefixed
// lookup happens.
void TCustomFFmpeg::ApplyPreset(const std::string& kind, const std::string& name) {
  const TOptionsPreset* preset = nullptr;
  if (kind != "fpre") {
    preset = FindBuiltInPreset(name);
    const TOptionState& state = Options();
    std::string codec;
    if (kind == "vpre" && !state.VideoCodecName.empty())
      codec = state.VideoCodecName;
    else if (kind == "apre" && !state.AudioCodecName.empty())
      codec = state.AudioCodecName;
    else
      codec = state.SubtitleCodecName;
    if (!preset && !codec.empty()) preset = FindBuiltInPreset(codec + "-" + name);
  }
  // Without a built-in match the name is opened as a file, so an unknown preset name ends in the
  // file's not-found error.
  const std::string text = preset ? preset->Text : PresetFileText(name);

  // Lines are applied one at a time; when one throws, the options set by the lines before it stay
  // set.
  std::istringstream lines(TrimSpaces(text));
  for (std::string raw; std::getline(lines, raw);) {
    // Line breaks of any system: "\r\n" leaves a "\r" that trimming removes, a lone "\r" splits here.
    std::istringstream parts(raw);
    for (std::string line; std::getline(parts, line, '\r');) {
      line = TrimSpaces(line);
      if (line.empty()) continue;
      // The first '=' splits key from value, so "x264opts=a=b" gives key "x264opts" and value
      // "a=b". A line without '=' becomes a key with an empty value, and "=5" gives an empty key;
      // both throw below.
      const size_t equals = line.find('=');
      const std::string key = equals == std::string::npos ? line : TrimSpaces(line.substr(0, equals));
      const std::string value = equals == std::string::npos ? "" : TrimSpaces(line.substr(equals + 1));
      if (key.empty() || value.empty())
        throw FFmpegException(Format("%s: Invalid syntax: \"%s\"", name.c_str(), line.c_str()));
      // Codec keys, matched case-insensitively, change the option state's codec names directly, so
      // a later vpre or apre preset applied to the same state uses that name as its prefix.
      if (strcasecmp(key.c_str(), "vcodec") == 0)
        Options().VideoCodecName = value;
      else if (strcasecmp(key.c_str(), "acodec") == 0)
        Options().AudioCodecName = value;
      else if (strcasecmp(key.c_str(), "scodec") == 0)
        Options().SubtitleCodecName = value;
      else if (!SetGenericOption(key, value))
        throw FFmpegException(Format("%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"",
                                     name.c_str(), line.c_str(), key.c_str(), value.c_str()));
    }
  }
}
