// Reading a profile's definition and choices, and the label tables that turn offered labels into
// stored values.
#include "FFmpegLoader/LavError.h"
#include "Platform/IniFile.h"
#include "profiles/FormatFile.h"
#include "profiles/LabelTables.h"
#include "support/AppFixture.h"

#include <fstream>

using namespace Profiles;

namespace {

// Writes over the format file path the fixture's global object reports; an ofstream truncates it,
// so only the given text is read.
class FormatFileTest : public AppTest {
protected:
  // Writes the format file of the edition object with the given text.
  void WriteFormatFile(const std::string& text) { std::ofstream(global->FormatFile().toStdString()) << text; }
};

TEST_F(FormatFileTest, ListsSplitAtEveryCommaWithoutTrimming) {
  // SplitList neither trims nor drops items: a trailing comma gives an empty last item, and blanks
  // stay inside items.
  EXPECT_EQ(SplitList("320x240,720x480,as source"), QStringList({"320x240", "720x480", "as source"}));
  EXPECT_EQ(SplitList("320x240,720x480,"), QStringList({"320x240", "720x480", ""}));
  EXPECT_EQ(SplitList("a,,b"), QStringList({"a", "", "b"}));
  EXPECT_EQ(SplitList(" 25 , 30"), QStringList({" 25 ", " 30"}));

  // The list value null reads as no items, and a missing list reads as null too. The default index
  // may point at the empty third item, and a missing index reads as 0.
  WriteFormatFile("[formatInfo403]\nVideoSize=320x240,720x480,\nAudioEncoder=null\niVideoSize=2\n");
  const auto definition = TProfileDefinition::Current(403);
  EXPECT_TRUE(definition.Exists());
  EXPECT_EQ(definition.ListItems("VideoSize").size(), 3);
  EXPECT_EQ(definition.ListItems("AudioEncoder"), QStringList());
  EXPECT_EQ(definition.ListItems("Volume"), QStringList());
  EXPECT_EQ(definition.ListValue("Volume"), "null");
  EXPECT_EQ(definition.DefaultIndex("VideoSize"), 2);
  EXPECT_EQ(definition.DefaultIndex("VideoBitRate"), 0);
}

TEST_F(FormatFileTest, MissingKeysSectionsAndFilesReadAsTheirDefaults) {
  // Bytes that form no key line do not stop the keys around them from reading. A missing FileExt
  // reads as mp4 and a missing Format as null; a missing section makes Exists false, and an empty
  // or absent file path gives the same defaults.
  WriteFormatFile("[formatInfo1]\nVideoEncoder=h264\n\xff\xfe garbage \x01\n[formatInfo2]\nFileExt=avi\n");
  EXPECT_EQ(TProfileDefinition::Current(1).FileExt(), "mp4");
  EXPECT_EQ(TProfileDefinition::Current(1).Format(), "null");
  EXPECT_EQ(TProfileDefinition::Current(1).ListItems("VideoEncoder"), QStringList({"h264"}));
  EXPECT_EQ(TProfileDefinition::Current(2).FileExt(), "avi");
  EXPECT_FALSE(TProfileDefinition::Current(3).Exists());
  EXPECT_EQ(TProfileDefinition("", 2).FileExt(), "mp4");
  EXPECT_EQ(TProfileDefinition(QString::fromStdString(dir.File("none.ini")), 2).ListValue("VideoSize"), "null");
}

TEST_F(FormatFileTest, ChoiceKeysCompareWithoutRegardToCase) {
  // Choices live in the settings file, and both section and key match regardless of case: paraZoom
  // written under code 2600 reads back as parazoom in FORMATINFO2600, while code 2601 stays
  // absent.
  const auto choices = TProfileChoices::Current(2600);
  EXPECT_FALSE(choices.Exists());
  choices.WriteString("paraZoom", "pan");
  choices.WriteInteger("iVolume", 3);
  EXPECT_TRUE(choices.Exists());
  EXPECT_EQ(TIniFile(SettingsFile().toStdString()).ReadString("FORMATINFO2600", "parazoom", ""), "pan");
  EXPECT_EQ(choices.ReadInteger("ivolume", 0), 3);
  EXPECT_FALSE(TProfileChoices::Current(2601).Exists());
}

TEST(LabelTablesTest, LabelsMapToStoredNames) {
  struct Case {
    std::optional<QString> (*Map)(const QString&);
    const char* Label;
    std::optional<QString> Stored;
  };
  // Labels map only on an exact match, case and trailing blank included: "pcm_mulaw " maps but
  // "pcm_mulaw" does not. The volume table holds 256 for 100%, 64 for 25% and 384 for 150%, and
  // levels it lacks, such as 90% or 0%, give nullopt.
  const Case cases[] = {
      {VideoEncoderName, "MPEG-4", "mpeg4"},          {VideoEncoderName, "Xvid", "libxvid"},
      {VideoEncoderName, "H264", "libx264"},          {VideoEncoderName, "WMV2", "wmv2"},
      {VideoEncoderName, "mov", "mov"},               {VideoEncoderName, "mpeg4", std::nullopt},
      {VideoEncoderName, "", std::nullopt},           {AudioEncoderName, "MP3", "libmp3lame"},
      {AudioEncoderName, "aac", "libfaac"},           {AudioEncoderName, "AC-3", "ac3"},
      {AudioEncoderName, "ogg", "vorbis"},            {AudioEncoderName, "wma2", "wmav2"},
      {AudioEncoderName, "pcm_mulaw ", "pcm_mulaw"},  {AudioEncoderName, "pcm_mulaw", std::nullopt},
      {AudioEncoderName, "amr_nb", "libopencore_amrnb"}, {ChannelValue, "as source", "as source"},
      {ChannelValue, "mono 1 channel", "1"},          {ChannelValue, "stereo 2 channels", "2"},
      {ChannelValue, "Stereo 2 channels", std::nullopt}, {VolumeValue, "150%", "384"},
      {VolumeValue, "100%", "256"},                   {VolumeValue, "25%", "64"},
      {VolumeValue, "400%", "1024"},                  {VolumeValue, "90%", std::nullopt},
      {VolumeValue, "0%", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Map(c.Label), c.Stored) << c.Label;
  EXPECT_TRUE(IsH264Label("H264"));
  EXPECT_FALSE(IsH264Label("x264"));
}

TEST(LabelTablesTest, AVolumeLabelWithoutAWholePercentageFailsWithTheConversionMessage) {
  // A label that is no whole percentage throws rather than giving nullopt. The message quotes the
  // label minus its last character: "1.5%" quotes 1.5, "loud" quotes lou, and the empty label
  // quotes nothing.
  for (const char* label : {"loud", "", "1.5%"}) {
    try {
      VolumeValue(label);
      ADD_FAILURE() << label;
    } catch (const FFmpegException& e) {
      EXPECT_EQ(std::string(e.what()), "'" + QString(label).chopped(QString(label).isEmpty() ? 0 : 1).toStdString() +
                                           "' is not a valid integer value");
    }
  }
}

// Indexes 0 to 3 name the zoom modes and anything else gives an empty name; ZoomIndex matches case
// exactly, so "Full" is -1.
TEST(LabelTablesTest, ZoomItemsAndValues) {
  EXPECT_EQ(ZoomValue(0), "full");
  EXPECT_EQ(ZoomValue(1), "lbox");
  EXPECT_EQ(ZoomValue(2), "pan");
  EXPECT_EQ(ZoomValue(3), "center");
  EXPECT_EQ(ZoomValue(-1), "");
  EXPECT_EQ(ZoomIndex("pan"), 2);
  EXPECT_EQ(ZoomIndex("Full"), -1);
}

TEST_F(FormatFileTest, H264ExtrasArePositiveNumbersCopiedUntilOneIsNotWhole) {
  // Section 1 shows a 0 buffer size and a -1 qscale skipped, while coder 0 and bit-exact true are
  // copied. Section 2 shows false skipped, and the non-integer 2M throws after max bitrate is
  // copied, so level is never written.
  WriteFormatFile(
      "[formatInfo1]\nparaBitExact=true\nparaMaxBitrate=768\nparaBufferSize=0\nparaLevel=30\n"
      "paraQscale=-1\nparaCoder=0\n"
      "[formatInfo2]\nparaBitExact=false\nparaMaxBitrate=500\nparaBufferSize=2M\nparaLevel=13\n");
  CopyH264Extras(TProfileDefinition::Current(1), TProfileChoices::Current(1));
  const auto one = TProfileChoices::Current(1);
  EXPECT_EQ(one.ReadString("paraBitExact", "-"), "true");
  EXPECT_EQ(one.ReadString("paraMaxBitrate", "-"), "768");
  EXPECT_EQ(one.ReadString("paraBufferSize", "-"), "-");
  EXPECT_EQ(one.ReadString("paraLevel", "-"), "30");
  EXPECT_EQ(one.ReadString("paraQscale", "-"), "-");
  EXPECT_EQ(one.ReadString("paraGop", "-"), "-");
  EXPECT_EQ(one.ReadString("paraCoder", "-"), "0");

  try {
    CopyH264Extras(TProfileDefinition::Current(2), TProfileChoices::Current(2));
    ADD_FAILURE();
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "'2M' is not a valid integer value");
  }
  const auto two = TProfileChoices::Current(2);
  EXPECT_EQ(two.ReadString("paraBitExact", "-"), "-");
  EXPECT_EQ(two.ReadString("paraMaxBitrate", "-"), "500");
  EXPECT_EQ(two.ReadString("paraLevel", "-"), "-");
}

}  // namespace
