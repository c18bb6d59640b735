#pragma once
// The shipped format files of both editions as tests see them: every profile of each catalogue, and what a
// conversion with a profile's default items must give (container, encoders, picture size, sound format),
// read from the definition, the label tables and the media libraries.
#include "FFmpegLoader/LavBinding.h"
#include "Probe/AVProbe.h"
#include "profiles/Catalogue.h"
#include "profiles/FormatFile.h"

#include <gtest/gtest.h>

#include <QString>

#include <ostream>
#include <set>
#include <string>
#include <vector>

struct TEditionFile {
  const char* Name;
  const char* FileName;
  const TCatalogue& (*Catalogue)();
};

inline const TEditionFile kEditions[] = {{"video", "kelvovideoformat.ini", VideoCatalogue},
                                         {"divx", "kelvodivxformat.ini", DivxCatalogue}};

// The build copies the shipped files beside every executable.
std::string ShippedFile(const TEditionFile& edition);

// The keywords the output option builder turns into a forced container, the disc targets, and the one that
// only picks a device's H.264 settings.
inline const std::set<std::string> kContainerKeywords = {"ipod", "3gp", "3g2", "avi",    "psp",
                                                         "mov",  "vcd", "flv", "mpegts", "vob"};
inline const std::set<std::string> kTargetKeywords = {"ntsc-dvd", "pal-dvd",   "ntsc-vcd",
                                                      "pal-vcd",  "ntsc-svcd", "pal-svcd"};
inline const std::set<std::string> kPresetKeywords = {"ps3"};

struct TProfileParam {
  int Edition;
  int Code;
};

std::vector<TProfileParam> AllProfiles();
std::string ProfileName(const ::testing::TestParamInfo<TProfileParam>& info);
// Test lists and failures name the profile rather than the parameter's bytes.
void PrintTo(const TProfileParam& param, std::ostream* out);

// The default item of a list, or empty when its index lies outside it.
QString DefaultItem(const Profiles::TProfileDefinition& definition, const QString& list);
bool IsVideoProfile(const Profiles::TProfileDefinition& definition);
std::string Keyword(const Profiles::TProfileDefinition& definition);
std::string OutputName(const Profiles::TProfileDefinition& definition);
// The container a profile's output is written in: the forced one, the disc target's, or the extension's.
const AVOutputFormat* ContainerOf(const Profiles::TProfileDefinition& definition);
// The video encoder of a label: its stored name's, or for a container label the container's own.
const AVCodec* VideoEncoderOf(const Profiles::TProfileDefinition& definition, const QString& label, std::string& error);
const AVCodec* AudioEncoderOf(const QString& label, std::string& error);

// What a conversion with the profile's default items must give: its codecs, picture size and sound format.
struct TExpectedOutput {
  int Width = 0, Height = 0;  // 0: sound only
  int SampleRate = 0, Channels = 0;
  AVCodecID VideoCodec = AV_CODEC_ID_NONE, AudioCodec = AV_CODEC_ID_NONE;
};

TExpectedOutput ExpectedOutput(const Profiles::TProfileDefinition& definition, const TVideoStreamInfo& source,
                               const TAudioStreamInfo& sourceSound);
