/*
 * Maps the labels a format file offers for encoders, channels, volumes and zoom to the values a
 * conversion stores, and copies H.264 extras from a profile definition into its choices. Encoder
 * and channel labels go through small pair tables searched in order, volume labels through a fixed
 * list of percentages. A label outside its table gives no value.
 */
#include "profiles/LabelTables.h"

#include "FFmpeg/OptionValues.h"
#include "profiles/FormatFile.h"

#include <QStringList>

#include <utility>

namespace Profiles {

namespace {

using TLabelTable = std::initializer_list<std::pair<const char*, const char*>>;

// Linear search with an exact, case-sensitive match, so callers that ignore case lower the label
// first; the first matching pair wins.
std::optional<QString> LookUp(TLabelTable table, const QString& label) {
  for (const auto& [from, to] : table)
    if (label == QLatin1String(from)) return QString::fromLatin1(to);
  return std::nullopt;
}

}  // namespace

std::optional<QString> VideoEncoderName(const QString& label) {
  static const QStringList kSelfNamed{"3gp",       "3g2",        "mov",        "flv",      "swf",   "wmv1",
                                      "wmv2",      "wmv3",       "msmpeg4",    "msmpeg4v1", "msmpeg4v2",
                                      "mpeg1video", "mpeg2video", "h263",      "h263p",    "rawvideo",
                                      "rv10",      "rv20",       "dvvideo",    "huffyuv",  "ljpeg", "mjpeg",
                                      "svq1",      "zlib"};
  const QString lower = label.toLower();
  // The renaming table is tried before the self-named list, so "H264" becomes "libx264" rather
  // than staying "h264".
  if (auto name = LookUp({{"mpeg-4", "mpeg4"}, {"xvid", "libxvid"}, {"h264", "libx264"}}, lower)) return name;
  // A self-named label is returned in lower case, so "MOV" stores "mov".
  if (kSelfNamed.contains(lower)) return lower;
  return std::nullopt;
}

bool IsH264Label(const QString& label) { return label.toLower() == QLatin1String("h264"); }

std::optional<QString> AudioEncoderName(const QString& label) {
  // The mu-law label carries a trailing blank in the files that offer it.
  return LookUp({{"mp3", "libmp3lame"},
                 {"ogg", "vorbis"},
                 {"mp2", "mp2"},
                 {"aac", "libfaac"},
                 {"ac-3", "ac3"},
                 {"flac", "libflac"},
                 {"amr_nb", "libopencore_amrnb"},
                 {"pcm_s16", "pcm_s16le"},
                 {"pcm_u16", "pcm_u16le"},
                 {"pcm_alaw", "pcm_alaw"},
                 {"pcm_mulaw ", "pcm_mulaw"},
                 {"adpcm_ms", "adpcm_ms"},
                 {"adpcm_ima_wav", "adpcm_ima_wav"},
                 {"wma1", "wmav1"},
                 {"wma2", "wmav2"}},
                label.toLower());
}

std::optional<QString> ChannelValue(const QString& label) {
  // No lowering here, so "Mono 1 channel" matches nothing.
  return LookUp({{"as source", "as source"}, {"mono 1 channel", "1"}, {"stereo 2 channels", "2"}}, label);
}

std::optional<QString> VolumeValue(const QString& label) {
  // Drops the last character and parses the rest; for "75%" the level matches and 75 × 256 / 100
  // gives "192".
  const int percent = StrictInt(label.left(label.size() - 1).toStdString());
  static const int kLevels[] = {25, 50, 75, 100, 125, 150, 175, 200, 250, 300, 350, 400};
  for (int level : kLevels)
    if (percent == level) return QString::number(percent * 256 / 100);
  return std::nullopt;
}

QString ZoomValue(int index) {
  static const char* const kValues[] = {"full", "lbox", "pan", "center"};
  // Index 3 gives "center", although the panel's zoom lists hold only three items.
  return index >= 0 && index < 4 ? QString::fromLatin1(kValues[index]) : QString();
}

int ZoomIndex(const QString& value) {
  for (int i = 0; i < 4; ++i)
    if (ZoomValue(i) == value) return i;
  return -1;
}

void CopyH264Extras(const TProfileDefinition& definition, const TProfileChoices& choices) {
  // The definition's own text is stored, so "True" is copied as "True".
  if (const QString exact = definition.ReadString("paraBitExact", {}); exact.toLower() == QLatin1String("true"))
    choices.WriteString("paraBitExact", exact);
  for (const char* key : {"paraMaxBitrate", "paraBufferSize", "paraLevel", "paraQscale", "paraGop", "paraCoder"}) {
    const QString text = definition.ReadString(key, {});
    if (text.isEmpty()) continue;
    const int value = StrictInt(text.toStdString());
    const bool coder = QLatin1String(key) == QLatin1String("paraCoder");
    // The coder accepts 0, while every other key needs a value above 0.
    if (coder ? value >= 0 : value > 0) choices.WriteString(key, text);
  }
}

}  // namespace Profiles
