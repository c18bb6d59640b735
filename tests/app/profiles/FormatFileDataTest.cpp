// The shipped format files of both editions, checked against the catalogues and the media libraries: every
// profile has a definition whose lists parse, whose default items lie inside them, whose encoders and
// container exist in this library generation, and whose default choices convert a short clip.
#include "FFTranscoder/FFTranscoder.h"
#include "FFmpeg/CodecLookup.h"
#include "FFmpeg/OptionValues.h"
#include "FFmpegLoader/FFmpegLoader.h"
#include "Platform/IniFile.h"
#include "Platform/Paths.h"
#include "Probe/AVProbe.h"
#include "jobs/TaskPreparation.h"
#include "profiles/Catalogue.h"
#include "profiles/FormatFile.h"
#include "profiles/DefaultChoices.h"
#include "profiles/LabelTables.h"
#include "profiles/OptionPanel.h"
#include "profiles/ShippedProfiles.h"
#include "support/AppFixture.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using Profiles::TProfileDefinition;

const char* const kVideoLists[] = {"VideoSize", "VideoBitRate", "FrameRate", "VideoEncoder"};
const char* const kAudioLists[] = {"AudioBitRate", "SampleRate", "AudioEncoder", "Channel", "Volume"};

class ProfileFormatTest : public AppTest, public ::testing::WithParamInterface<TProfileParam> {
protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(FFLoader().Load(kTranscoderLibraries)) << FFLoader().LastError();
  }

  // The shipped format file becomes the edition object's, and the option panel shows the profile once: a
  // profile without choices gets its default items stored, as on its first showing.
  void StorePanelDefaults() {
    std::filesystem::copy_file(ShippedFile(kEditions[GetParam().Edition]), global->FormatFile().toStdString(),
                               std::filesystem::copy_options::overwrite_existing);
    const int code = GetParam().Code;
    QWidget window;
    QGroupBox *videoGroup = nullptr, *audioGroup = nullptr;
    Profiles::TOptionPanel panel(Profiles::BuildOptionGroups(&window, &videoGroup, &audioGroup), &window,
                                 [code] { return code; });
    panel.FillOptionPanel();
  }

  TProfileDefinition Definition() const {
    return TProfileDefinition(QString::fromStdString(ShippedFile(kEditions[GetParam().Edition])), GetParam().Code);
  }
};

TEST(ShippedFormatFiles, EachHoldsExactlyTheSectionsOfItsCatalogue) {
  for (const TEditionFile& edition : kEditions) {
    SCOPED_TRACE(edition.FileName);
    ASSERT_TRUE(std::filesystem::exists(ShippedFile(edition))) << "not copied beside the executable";
    std::set<std::string> expected;
    for (int code : FormatCodes(edition.Catalogue())) expected.insert(Profiles::SectionName(code).toStdString());
    const std::vector<std::string> sections = TIniFile(ShippedFile(edition)).ReadSections();
    EXPECT_EQ(std::set<std::string>(sections.begin(), sections.end()), expected);
    EXPECT_EQ(sections.size(), expected.size()) << "a section appears twice";
  }
}

// Lists, defaults, labels and the container, without converting anything.
TEST_P(ProfileFormatTest, DefinitionFitsTheLibraries) {
  const TProfileDefinition definition = Definition();
  ASSERT_TRUE(definition.Exists()) << Profiles::SectionName(GetParam().Code).toStdString() << " is missing";

  // Every list splits into items without blanks around them, and its default item is one of them. A sound-only
  // profile offers no video list.
  const bool video = IsVideoProfile(definition);
  for (const char* list : kVideoLists) EXPECT_EQ(definition.ListItems(list).isEmpty(), !video) << list;
  for (const char* list : kAudioLists) EXPECT_FALSE(definition.ListItems(list).isEmpty()) << list;
  for (const QString& list : Profiles::kListKeys) {
    const QStringList items = definition.ListItems(list);
    for (const QString& item : items)
      EXPECT_TRUE(!item.isEmpty() && (item.trimmed() == item || item == "pcm_mulaw "))
          << list.toStdString() << " item \"" << item.toStdString() << "\"";
    const int index = definition.DefaultIndex(list);
    if (!items.isEmpty()) {
      EXPECT_TRUE(index >= 0 && index < items.size()) << "i" << list.toStdString() << " " << index;
    }
  }

  // The items read as the option panel and the builder read them.
  for (const QString& size : definition.ListItems("VideoSize")) {
    const QStringList parts = size.split('x');
    const bool whole = parts.size() == 2 && IsIntegerText(parts[0].toStdString()) && IsIntegerText(parts[1].toStdString());
    const int width = whole ? parts[0].toInt() : 0, height = whole ? parts[1].toInt() : 0;
    EXPECT_TRUE(size == "as source" || (width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0))
        << "frame size " << size.toStdString();
  }
  for (const char* list : {"VideoBitRate", "SampleRate"})
    for (const QString& item : definition.ListItems(list))
      EXPECT_TRUE(item == "as source" || (IsIntegerText(item.toStdString()) && item.toInt() > 0))
          << list << " " << item.toStdString();
  for (const char* list : {"FrameRate", "AudioBitRate"})
    for (const QString& item : definition.ListItems(list))
      EXPECT_TRUE(item == "as source" || (IsNumberText(item.toStdString()) && item.toDouble() > 0))
          << list << " " << item.toStdString();
  for (const QString& item : definition.ListItems("Channel"))
    EXPECT_TRUE(Profiles::ChannelValue(item).has_value()) << "channel " << item.toStdString();
  for (const QString& item : definition.ListItems("Volume"))
    EXPECT_TRUE(Profiles::VolumeValue(item).has_value()) << "volume " << item.toStdString() << " takes no effect";

  // The container: a known keyword, and a muxer for it and for the extension.
  const std::string keyword = Keyword(definition);
  EXPECT_TRUE(keyword == "null" || kContainerKeywords.count(keyword) || kTargetKeywords.count(keyword) ||
              kPresetKeywords.count(keyword))
      << "Format " << keyword;
  EXPECT_NE(lav::av_guess_format(nullptr, OutputName(definition).c_str(), nullptr), nullptr)
      << "no muxer for " << OutputName(definition);
  const AVOutputFormat* container = ContainerOf(definition);
  ASSERT_NE(container, nullptr) << "no muxer for Format " << keyword;

  // Every encoder label names an encoder this library generation has, and the container does not refuse its
  // codec (a muxer that cannot tell answers below 0).
  for (const QString& label : definition.ListItems("VideoEncoder")) {
    std::string error;
    const AVCodec* codec = VideoEncoderOf(definition, label, error);
    ASSERT_NE(codec, nullptr) << "video encoder " << label.toStdString() << ": " << error;
    EXPECT_NE(lav::avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL), 0)
        << container->name << " does not store " << codec->name;
  }
  for (const QString& label : definition.ListItems("AudioEncoder")) {
    std::string error;
    const AVCodec* codec = AudioEncoderOf(label, error);
    ASSERT_NE(codec, nullptr) << "audio encoder " << label.toStdString() << ": " << error;
    EXPECT_NE(lav::avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL), 0)
        << container->name << " does not store " << codec->name;
  }

  // The default rates are ones the default encoders take as they are; the engine would otherwise move them to
  // the encoder's nearest.
  std::string error;
  const AVCodec* audio = AudioEncoderOf(DefaultItem(definition, "AudioEncoder"), error);
  ASSERT_NE(audio, nullptr) << error;
  const QString sampleRate = DefaultItem(definition, "SampleRate");
  if (audio->supported_samplerates && sampleRate != "as source") {
    bool listed = false;
    for (const int* rate = audio->supported_samplerates; *rate; ++rate) listed = listed || *rate == sampleRate.toInt();
    EXPECT_TRUE(listed) << audio->name << " does not take " << sampleRate.toStdString() << " Hz";
  }
  if (video) {
    const AVCodec* codec = VideoEncoderOf(definition, DefaultItem(definition, "VideoEncoder"), error);
    ASSERT_NE(codec, nullptr) << error;
    // "29.97" reads as 2997/100; the encoder's nearest listed rate must be the one meant.
    AVRational rate{0, 0};
    const std::string frameRate = DefaultItem(definition, "FrameRate").toStdString();
    if (codec->supported_framerates && lav::av_parse_video_rate(&rate, frameRate.c_str()) >= 0) {
      const AVRational nearest = codec->supported_framerates[lav::av_find_nearest_q_idx(rate, codec->supported_framerates)];
      EXPECT_NEAR(av_q2d(nearest), av_q2d(rate), av_q2d(rate) / 1000)
          << codec->name << " does not take " << frameRate << " frames a second";
    }
  }
}

// The profile's default items as the option panel stores them when the profile is first shown (zoom "Full
// Screen"), then the row prepared exactly as the batch prepares it.
TEST_P(ProfileFormatTest, DefaultItemsConvertAClip) {
  const TProfileDefinition shipped = Definition();
  ASSERT_TRUE(shipped.Exists());
  const int code = GetParam().Code;
  StorePanelDefaults();
  ASSERT_TRUE(desktop.Messages.empty()) << desktop.Messages[0].Text.toStdString();

  const std::string source = MediaPath("clip.mp4");
  TAVProbe sourceProbe;
  ASSERT_TRUE(sourceProbe.LoadFile(source)) << sourceProbe.LastError();
  TVideoStreamInfo sourcePicture;
  TAudioStreamInfo sourceSound;
  ASSERT_TRUE(sourceProbe.GetVideoStreamInfo(-1, sourcePicture));
  ASSERT_TRUE(sourceProbe.GetAudioStreamInfo(-1, sourceSound));
  TlvFilesRecord job;
  job.SourceFile = QString::fromStdString(source);
  job.TrimLength = 500000;  // half a second keeps 144 conversions quick
  const TPreparedTask prepared =
      PrepareTask(job, code, global->FormatFile(), global->SettingsFile(), sourceProbe,
                  QString::fromStdString(dir.File("out")), [] {
                    ADD_FAILURE() << "the default frame size was questioned";
                    return true;
                  });
  sourceProbe.CloseFile();
  // A sound-only profile greys the zoom, which then stores nothing.
  EXPECT_EQ(job.ZoomMode.toStdString(), IsVideoProfile(shipped) ? "full" : "lbox");
  EXPECT_TRUE(prepared.OutputPath.endsWith("/clip_(new)." + shipped.FileExt())) << prepared.OutputPath.toStdString();
  const TExpectedOutput c = ExpectedOutput(shipped, sourcePicture, sourceSound);
  ASSERT_NE(c.AudioCodec, AV_CODEC_ID_NONE) << "the default audio encoder does not resolve";

  TFFTranscoder transcoder;
  std::vector<TTerminateInfo> ends;
  transcoder.OnTerminate = [&](TCustomFFTranscoder*, const TTerminateInfo& info) { ends.push_back(info); };
  TInputOptions input = prepared.Input;
  TOutputOptions output = prepared.Output;
  const int task = transcoder.AddTask(source, &input);
  ASSERT_GE(task, 0) << transcoder.LastErrorMessage();
  ASSERT_TRUE(transcoder.SetOutputFile(task, prepared.OutputPath.toStdString(), &output))
      << transcoder.LastErrorMessage();
  transcoder.StartTask(0);
  ASSERT_FALSE(ends.empty());
  EXPECT_TRUE(ends[0].Finished && !ends[0].Failed) << ends[0].ErrorMessage;

  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(prepared.OutputPath.toStdString())) << probe.LastError();
  ASSERT_EQ(probe.AudioStreamCount(), 1);
  const AVCodecParameters* audio = probe.FormatContext()->streams[probe.FirstAudioStream()]->codecpar;
  EXPECT_EQ(audio->codec_id, c.AudioCodec) << lav::avcodec_get_name(audio->codec_id);
  EXPECT_EQ(audio->sample_rate, c.SampleRate);
  EXPECT_EQ(audio->ch_layout.nb_channels, c.Channels);
  if (c.Width == 0) {
    EXPECT_EQ(probe.VideoStreamCount(), 0);
    return;
  }
  ASSERT_EQ(probe.VideoStreamCount(), 1);
  const AVCodecParameters* video = probe.FormatContext()->streams[probe.FirstVideoStream()]->codecpar;
  EXPECT_EQ(video->codec_id, c.VideoCodec) << lav::avcodec_get_name(video->codec_id);
  EXPECT_EQ(video->width, c.Width);
  EXPECT_EQ(video->height, c.Height);
}

// Command-line conversions store a new profile's defaults without a window; they must be the panel's, key for
// key, or the tool and the batch would convert differently.
TEST_P(ProfileFormatTest, DefaultsStoredWithoutAWindowAreThePanels) {
  const int code = GetParam().Code;
  StorePanelDefaults();
  const std::string windowless = dir.File("windowless.ini");
  Profiles::StoreDefaultChoices(Definition(), Profiles::TProfileChoices(QString::fromStdString(windowless), code));

  const std::string section = Profiles::SectionName(code).toStdString();
  auto values = [&](const std::string& file) {
    std::map<std::string, std::string> all;
    const TIniFile ini(file);
    for (const std::string& key : ini.ReadSection(section)) all[key] = ini.ReadString(section, key, "");
    return all;
  };
  const auto panel = values(global->SettingsFile().toStdString());
  EXPECT_FALSE(panel.empty());
  EXPECT_EQ(values(windowless), panel);
}

INSTANTIATE_TEST_SUITE_P(Shipped, ProfileFormatTest, ::testing::ValuesIn(AllProfiles()), ProfileName);

}  // namespace
