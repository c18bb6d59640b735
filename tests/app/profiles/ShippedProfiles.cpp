/*
 * Turns the shipped format files of both editions into test parameters and works out what a
 * conversion with a profile's default items must produce. AllProfiles lists every format code of
 * each catalogue, and ProfileName and PrintTo give each parameter a readable name. ExpectedOutput
 * reads each default item through DefaultItem and maps encoder labels to stored names through the
 * label tables. It then resolves those names with the engine's look-up, StoredEncoder. Video names
 * that stand for a container's own codec go instead through ContainerOf and the media library's
 * codec guess. Failures leave the codec at AV_CODEC_ID_NONE rather than stopping the test.
 */
#include "profiles/ShippedProfiles.h"

#include "FFmpeg/CodecLookup.h"
#include "Platform/Paths.h"
#include "profiles/LabelTables.h"

#include <optional>

using Profiles::TProfileDefinition;

// The file name is joined to the running executable's folder, so it only resolves where the build
// copied the files.
std::string ShippedFile(const TEditionFile& edition) { return JoinPath(ExecutableFolder(), edition.FileName); }

namespace {
// Stored video encoder names that stand for the container's own video codec: the builder sets no codec.
const std::set<std::string> kContainerVideoNames = {"mov", "3gp", "3g2", "flv", "swf", "wmv3"};

// The encoder a stored name opens, through the engine's own look-up (which maps "libfaac" and the like).
const AVCodec* StoredEncoder(const QString& name, AVMediaType type, std::string& error) {
  const AVCodec* codec = nullptr;
  // On failure the look-up's message stays in error and nullptr is returned; on success error is
  // left as it was.
  if (!LookUpCodec(name.toStdString(), type, true, FF_COMPLIANCE_NORMAL, codec, error)) return nullptr;
  return codec;
}

}  // namespace

std::vector<TProfileParam> AllProfiles() {
  // Parameters come edition by edition, 0 then 1, each in its catalogue's code order; a code
  // present in both catalogues appears twice, once per edition.
  std::vector<TProfileParam> all;
  for (int edition = 0; edition < 2; ++edition)
    for (int code : FormatCodes(kEditions[edition].Catalogue())) all.push_back({edition, code});
  return all;
}

std::string ProfileName(const ::testing::TestParamInfo<TProfileParam>& info) {
  // Joins the edition name and the code, so {0, 403} becomes "video_403", which keeps test names
  // unique across editions.
  return std::string(kEditions[info.param.Edition].Name) + "_" + std::to_string(info.param.Code);
}

void PrintTo(const TProfileParam& param, std::ostream* out) {
  *out << kEditions[param.Edition].Name << " edition, format code " << param.Code;
}

// The default item of a list, or empty when its index lies outside it.
QString DefaultItem(const TProfileDefinition& definition, const QString& list) {
  const QStringList items = definition.ListItems(list);
  const int index = definition.DefaultIndex(list);
  // A DefaultIndex of -1, or one past the list's end, gives an empty string instead of reading
  // outside the list.
  return index >= 0 && index < items.size() ? items[index] : QString();
}

// A profile counts as video only when its definition lists at least one video encoder; audio-only
// profiles have an empty list.
bool IsVideoProfile(const TProfileDefinition& definition) { return !definition.ListItems("VideoEncoder").isEmpty(); }

std::string Keyword(const TProfileDefinition& definition) { return definition.Format().toLower().toStdString(); }

// For a FileExt of "mp4" this gives "output.mp4", which lets the library guess a container from
// the extension.
std::string OutputName(const TProfileDefinition& definition) { return "output." + definition.FileExt().toStdString(); }

// The container a profile's output is written in: the forced one, the disc target's, or the extension's.
const AVOutputFormat* ContainerOf(const TProfileDefinition& definition) {
  const std::string keyword = Keyword(definition);
  // A forced container keyword is passed to the library as a format name.
  if (kContainerKeywords.count(keyword)) return lav::av_guess_format(keyword.c_str(), nullptr, nullptr);
  if (kTargetKeywords.count(keyword))
    return lav::av_guess_format(keyword.substr(keyword.find('-') + 1).c_str(), nullptr, nullptr);
  // Otherwise the container is guessed from the output file name alone.
  return lav::av_guess_format(nullptr, OutputName(definition).c_str(), nullptr);
}

// The video encoder of a label: its stored name's, or for a container label the container's own.
const AVCodec* VideoEncoderOf(const TProfileDefinition& definition, const QString& label, std::string& error) {
  const std::optional<QString> name = Profiles::VideoEncoderName(label);
  // A label missing from the label table is reported as an error, not looked up.
  if (!name) {
    error = "the label table has no codec for \"" + label.toStdString() + "\"";
    return nullptr;
  }
  // Names outside the container set are ordinary encoder names and go straight to the engine's
  // look-up.
  if (!kContainerVideoNames.count(name->toStdString())) return StoredEncoder(*name, AVMEDIA_TYPE_VIDEO, error);
  const AVOutputFormat* container = ContainerOf(definition);
  // Without a container the id stays AV_CODEC_ID_NONE, so the find below yields no encoder and the
  // error is set.
  const AVCodecID id = container ? lav::av_guess_codec(container, nullptr, OutputName(definition).c_str(), nullptr,
                                                       AVMEDIA_TYPE_VIDEO)
                                 : AV_CODEC_ID_NONE;
  const AVCodec* codec = lav::avcodec_find_encoder(id);
  if (!codec) error = "no encoder for the container's own video codec";
  return codec;
}

const AVCodec* AudioEncoderOf(const QString& label, std::string& error) {
  const std::optional<QString> name = Profiles::AudioEncoderName(label);
  if (!name) {
    error = "the label table has no codec for \"" + label.toStdString() + "\"";
    return nullptr;
  }
  return StoredEncoder(*name, AVMEDIA_TYPE_AUDIO, error);
}

TExpectedOutput ExpectedOutput(const TProfileDefinition& definition, const TVideoStreamInfo& source,
                               const TAudioStreamInfo& sourceSound) {
  TExpectedOutput e;
  std::string error;
  // The audio codec is set only when an encoder was found; any error text is dropped and the field
  // stays AV_CODEC_ID_NONE.
  if (const AVCodec* audio = AudioEncoderOf(DefaultItem(definition, "AudioEncoder"), error)) e.AudioCodec = audio->id;
  const QString sampleRate = DefaultItem(definition, "SampleRate");
  // The "as source" item takes the source's sample rate; any other item is read as a number, so
  // "44100" gives 44100.
  e.SampleRate = sampleRate == Profiles::kAsSource ? sourceSound.SampleRate : sampleRate.toInt();
  // A channel label with no value in the table becomes an empty string, which toInt turns into 0.
  const QString channels = Profiles::ChannelValue(DefaultItem(definition, "Channel")).value_or("");
  e.Channels = channels == Profiles::kAsSource ? sourceSound.Channels : channels.toInt();
  // Audio-only profiles return here, leaving Width and Height at 0 and VideoCodec at none.
  if (!IsVideoProfile(definition)) return e;
  if (const AVCodec* video = VideoEncoderOf(definition, DefaultItem(definition, "VideoEncoder"), error))
    e.VideoCodec = video->id;
  const QString size = DefaultItem(definition, "VideoSize");
  // A size of "320x240" gives section 0, 320, as the width and section 1, 240, as the height.
  e.Width = size == Profiles::kAsSource ? source.Width : size.section('x', 0, 0).toInt();
  e.Height = size == Profiles::kAsSource ? source.Height : size.section('x', 1, 1).toInt();
  return e;
}

