// The option table by name: every name of the table, its effect on the option state or its exact
// rejection, against the real libraries.
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavError.h"
#include "FFmpeg/OptionValues.h"
#include "Platform/Assert.h"
#include "Platform/Format.h"
#include "support/EngineTest.h"

#include <functional>
#include <regex>
#include <set>

namespace {

// One row of the name table: the option name and value handed to SetOption, plus what must follow.
// The row is judged by Error when Error is non-null and by Check otherwise.
struct TOptionCase {
  const char* Name;
  const char* Value;
  // Either the exact message of the rejection, or a check of the state after success.
  const char* Error;
  // Run on the engine only after SetOption returned without throwing. Rows that expect a rejection
  // pass nullptr here, so this must never be called for them.
  std::function<void(const TCustomFFmpeg&)> Check;
};

// Runs the action and turns any std::exception into its what() text. An exception of another type
// is not caught here; it leaves the test body, and the framework reports it as a failure.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    // The text is copied into the returned string while the exception object still exists.
    return error.what();
  }
  // An empty result stands for success, so a rejection whose message is empty could not be told
  // apart from an accepted value.
  return {};
}

// Shorthand for reading the engine's option state, so each check in the table fits on one line.
const TOptionState& S(const TCustomFFmpeg& e) { return e.Options(); }

// Names that are accepted and do nothing but say so.
const char* const kIgnoredNames[] = {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters",
                                     "i", "y", "benchmark"};

// Compared character for character, including the embedded newline between the two sentences.
const char* const kVertical =
    "Vertical crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.";
const char* const kHorizontal =
    "Horizontal crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.";

// The engine's message for a time it cannot read, filled in for three rejected values.
const std::string kBadDuration = Format("Invalid %s specification for %s: %s", "duration", "t", "1:xx");
// Time offsets are parsed as durations, so the kind word is "duration", as for "t". The rejected
// value is part of the text, so changing the value in the row means changing it here too. These
// strings live for the whole program, which keeps the c_str() pointers stored in the rows valid.
const std::string kBadOffset = Format("Invalid %s specification for %s: %s", "duration", "itsoffset", "soon");
const std::string kBadDate = Format("Invalid %s specification for %s: %s", "date", "timestamp", "yesterday");

// Builds a fresh vector on each call; two tests read it. Each row runs on its own engine, so the
// order of rows has no effect, and a name may appear in several rows.
std::vector<TOptionCase> OptionCases() {
  using E = const TCustomFFmpeg&;
  // Times are held in microseconds: "00:01:30.5" is 90.5 s, or 90500000, and "12.25" is 12250000.
  // "-2" as an offset gives -2000000. The timestamp "1970-01-02 00:00:01Z" is one day plus one
  // second, which is 86400 + 1 = 86401. Index 20 and index -1 of itsscale both get the same bound
  // message. Some flags such as copyts and xerror end up true even for "0", while "vn 0" leaves
  // VideoDisable false. "ar 0" keeps 44100 and "ac -2" yields 2.
  return {
      {"loglevel", "debug", nullptr, [](E) { EXPECT_EQ(FFLogger().LogLevel(), llDebug); }},
      {"loglevel", "loud", "Invalid loglevel \"loud\"", nullptr},
      {"f", "matroska", nullptr, [](E e) { EXPECT_EQ(S(e).FileFormat, "matroska"); }},
      {"f", "pgmyuv", nullptr, [](E e) { EXPECT_EQ(S(e).FileFormat, "image2"); EXPECT_TRUE(S(e).ImageFromPgmYuv); }},
      {"map", "1.2", nullptr, [](E e) {
         // Stops this check before [0] is read when no map was recorded.
         ASSERT_EQ(S(e).StreamMaps.size(), 1u);
         const TStreamMap& m = S(e).StreamMaps[0];
         // With only "file.stream" given, the sync pair repeats the same file and stream, so "1.2"
         // gives 1,2,1,2.
         EXPECT_EQ(std::vector<int>({m.FileIndex, m.StreamIndex, m.SyncFileIndex, m.SyncStreamIndex}),
                   std::vector<int>({1, 2, 1, 2}));
       }},
      {"map", "0:1:2:3", nullptr, [](E e) {
         // at() throws when nothing was recorded; the exception leaves the check and the framework
         // counts it as a failure.
         const TStreamMap& m = S(e).StreamMaps.at(0);
         // All four colon-separated fields are kept in order: file, stream, sync file, sync
         // stream.
         EXPECT_EQ(std::vector<int>({m.FileIndex, m.StreamIndex, m.SyncFileIndex, m.SyncStreamIndex}),
                   std::vector<int>({0, 1, 2, 3}));
       }},
      {"map_meta_data", "1:0", nullptr,
       [](E e) { EXPECT_EQ(S(e).MetaDataMaps.at(0).OutFile, 1); EXPECT_EQ(S(e).MetaDataMaps.at(0).InFile, 0); }},
      {"t", "00:01:30.5", nullptr,
       [](E e) { EXPECT_EQ(S(e).RecordingTime, 90500000); EXPECT_EQ(e.TotalDuration(), 90500000); }},
      {"t", "1:xx", kBadDuration.c_str(), nullptr},
      {"fs", "5000000000", nullptr, [](E e) { EXPECT_EQ(S(e).LimitFileSize, 5000000000u); }},
      {"fs", "5MB", "'5MB' is not a valid integer value", nullptr},
      {"ss", "12.25", nullptr, [](E e) { EXPECT_EQ(S(e).StartTime, 12250000); }},
      {"itsoffset", "-2", nullptr, [](E e) { EXPECT_EQ(S(e).InputTsOffset, -2000000); }},
      {"itsoffset", "soon", kBadOffset.c_str(), nullptr},
      {"itsscale", "3:1.5", nullptr, [](E e) { EXPECT_DOUBLE_EQ(S(e).InputTsScale[3], 1.5); }},
      {"itsscale", "20:1.0", "stream index over MAX_STREAMS(20)", nullptr},
      {"itsscale", "-1:1.0", "stream index over MAX_STREAMS(20)", nullptr},
      {"timestamp", "1970-01-02 00:00:01Z", nullptr, [](E e) { EXPECT_EQ(S(e).RecordingTimestamp, 86401); }},
      {"timestamp", "yesterday", kBadDate.c_str(), nullptr},
      {"metadata", "title=a=b", nullptr, [](E e) {
         // Only the first '=' splits the text, so "title=a=b" stores the key "title" with the
         // value "a=b". Text with no '=' at all is rejected.
         EXPECT_EQ(S(e).Metadata, (std::vector<std::pair<std::string, std::string>>{{"title", "a=b"}}));
       }},
      {"metadata", "title", "Missing =", nullptr},
      {"dframes", "7", nullptr, [](E e) { EXPECT_EQ(S(e).MaxDataFrames, 7); }},
      {"timelimit", "10", nullptr, [](E e) { EXPECT_EQ(S(e).RecordingTime, INT64_MAX); }},
      {"dump", "1", nullptr, [](E e) { EXPECT_TRUE(S(e).PacketDump); }},
      {"hex", "2", nullptr, [](E e) { EXPECT_TRUE(S(e).HexDump); }},
      {"re", "1", nullptr, [](E e) { EXPECT_TRUE(S(e).ReadAtNativeRate); }},
      {"loop_input", "1", nullptr, [](E e) { EXPECT_TRUE(S(e).LoopInput); }},
      {"loop_output", "3", nullptr, [](E e) { EXPECT_EQ(S(e).LoopOutput, 3); }},
      {"v", "-1", nullptr, [](E e) { EXPECT_EQ(S(e).Verbosity, -1); }},
      {"v", "x", "'x' is not a valid integer value", nullptr},
      {"target", "pal-vcd", nullptr, [](E e) { EXPECT_EQ(S(e).FrameWidth, 352); EXPECT_EQ(S(e).FrameHeight, 288); }},
      {"target", "ntsc-vhs", "Unknown target type", nullptr},
      {"target", "dvd", "frame_rate is invalid.", nullptr},
      {"threads", "3", nullptr, [](E e) { EXPECT_EQ(S(e).ThreadCount, 3); }},
      {"threads", "auto", nullptr, [](E e) { EXPECT_EQ(S(e).ThreadCount, 0); }},
      {"vsync", "2", nullptr, [](E e) { EXPECT_EQ(S(e).VideoSyncMethod, 2); }},
      {"async", "1", nullptr, [](E e) { EXPECT_EQ(S(e).AudioSyncMethod, 1); }},
      {"adrift_threshold", "0.25", nullptr, [](E e) { EXPECT_FLOAT_EQ(S(e).AudioDriftThreshold, 0.25f); }},
      {"adrift_threshold", "a lot", "'a lot' is not a valid floating point value", nullptr},
      {"vglobal", "1", nullptr, [](E e) { EXPECT_EQ(S(e).VideoGlobalHeader, 1); }},
      {"copyts", "0", nullptr, [](E e) { EXPECT_TRUE(S(e).CopyTimestamps); }},
      {"shortest", "1", nullptr, [](E e) { EXPECT_TRUE(S(e).Shortest); }},
      {"dts_delta_threshold", "3.5", nullptr, [](E e) { EXPECT_FLOAT_EQ(S(e).DtsDeltaThreshold, 3.5f); }},
      {"programid", "2", nullptr, [](E e) { EXPECT_EQ(S(e).ProgramId, 2); }},
      {"xerror", "0", nullptr, [](E e) { EXPECT_TRUE(S(e).ExitOnError); }},
      {"copyinkf", "1", nullptr, [](E e) { EXPECT_EQ(S(e).CopyInitialNonKeyframes, 1); }},
      {"b", "800000", nullptr, [](E e) {
         // "b" reaches the bit_rate of the video codec context held in the generic options, not a
         // field of the option state.
         EXPECT_EQ(e.Generic().CodecContext(AVMEDIA_TYPE_VIDEO)->bit_rate, 800000);
       }},
      {"vb", "900000", nullptr, [](E e) {
         // "vb" writes the same video bit_rate field as "b".
         EXPECT_EQ(e.Generic().CodecContext(AVMEDIA_TYPE_VIDEO)->bit_rate, 900000);
       }},
      {"vframes", "100", nullptr, [](E e) { EXPECT_EQ(S(e).MaxVideoFrames, 100); }},
      {"r", "30000/1001", nullptr, [](E e) { EXPECT_EQ(S(e).FrameRate.num, 30000); EXPECT_EQ(S(e).FrameRate.den, 1001); }},
      {"r", "ntsc-film", nullptr, [](E e) { EXPECT_EQ(S(e).FrameRate.num, 24000); }},
      {"r", "fast", "Incorrect frame rate", nullptr},
      {"s", "640x360", nullptr, [](E e) { EXPECT_EQ(S(e).FrameWidth, 640); EXPECT_EQ(S(e).FrameHeight, 360); }},
      {"s", "qcif", nullptr, [](E e) { EXPECT_EQ(S(e).FrameWidth, 176); EXPECT_EQ(S(e).FrameHeight, 144); }},
      {"s", "big", "Incorrect frame size", nullptr},
      {"aspect", "16:9", nullptr, [](E e) { EXPECT_DOUBLE_EQ(S(e).FrameAspectRatio, 16.0 / 9.0); }},
      {"aspect", "1.85", nullptr, [](E e) { EXPECT_DOUBLE_EQ(S(e).FrameAspectRatio, 1.85); }},
      {"aspect", "16:0", "Incorrect aspect ratio specification.", nullptr},
      {"aspect", "wide", "Incorrect aspect ratio specification.", nullptr},
      {"pix_fmt", "yuv422p", nullptr, [](E e) { EXPECT_EQ(S(e).FramePixelFormat, AV_PIX_FMT_YUV422P); }},
      {"pix_fmt", "yuv999", "Unknown pixel format requested: yuv999", nullptr},
      // Before any input the frame is 0 high and wide: any band is outside it.
      {"croptop", "10", kVertical, nullptr},
      {"cropbottom", "10", kVertical, nullptr},
      {"cropleft", "10", kHorizontal, nullptr},
      {"cropright", "10", kHorizontal, nullptr},
      {"croptop", "0", nullptr, [](E e) { EXPECT_EQ(S(e).CropTop, 0); }},
      {"padtop", "8", "Please use vfilters=pad", nullptr},
      {"padbottom", "8", "Please use vfilters=pad", nullptr},
      {"padleft", "8", "Please use vfilters=pad", nullptr},
      {"padright", "8", "Please use vfilters=pad", nullptr},
      {"padcolor", "000000", "Please use vfilters=pad", nullptr},
      {"intra", "1", nullptr, [](E e) { EXPECT_TRUE(S(e).IntraOnly); }},
      {"vn", "1", nullptr, [](E e) { EXPECT_TRUE(S(e).VideoDisable); }},
      {"vn", "0", nullptr, [](E e) { EXPECT_FALSE(S(e).VideoDisable); }},
      {"vdt", "16", nullptr, [](E e) { EXPECT_EQ(S(e).VideoDiscard, 16); }},
      {"qscale", "3.5", nullptr, [](E e) { EXPECT_FLOAT_EQ(S(e).VideoQScale, 3.5f); }},
      {"qscale", "0", "qscale must be > 0.0 and <= 255", nullptr},
      {"qscale", "256", "qscale must be > 0.0 and <= 255", nullptr},
      {"rc_override", "0,100,2/200,300,-50", nullptr, [](E e) { EXPECT_EQ(S(e).RcOverride, "0,100,2/200,300,-50"); }},
      {"vcodec", "mpeg4", nullptr, [](E e) { EXPECT_EQ(S(e).VideoCodecName, "mpeg4"); EXPECT_FALSE(S(e).VideoStreamCopy); }},
      {"vcodec", "copy", nullptr, [](E e) { EXPECT_TRUE(S(e).VideoStreamCopy); EXPECT_EQ(S(e).VideoCodecName, ""); }},
      {"me_threshold", "5", nullptr, [](E e) { EXPECT_EQ(S(e).MeThreshold, 5); }},
      {"sameq", "1", nullptr, [](E e) { EXPECT_TRUE(S(e).SameQuality); }},
      {"pass", "2", nullptr, [](E e) { EXPECT_EQ(S(e).Pass, 2); }},
      {"pass", "3", "pass number can be only 1 or 2", nullptr},
      {"passlogfile", "/tmp/x", nullptr, [](E e) { EXPECT_EQ(S(e).PassLogFileName, "/tmp/x"); }},
      {"deinterlace", "1", nullptr, [](E e) { EXPECT_TRUE(S(e).Deinterlace); }},
      {"psnr", "1", nullptr, [](E e) { EXPECT_TRUE(S(e).Psnr); }},
      {"vstats", "", nullptr, [](E e) {
         // An empty value makes the engine choose a name ending in "vstats_", six digits and
         // ".log" after some directory. The actual name is streamed on failure.
         EXPECT_TRUE(std::regex_match(S(e).VStatsFileName, std::regex(".*/vstats_[0-9]{6}\\.log")))
             << S(e).VStatsFileName;
       }},
      {"vstats_file", "stats.log", nullptr, [](E e) { EXPECT_EQ(S(e).VStatsFileName, "stats.log"); }},
      {"vhook", "vhook/drawtext.so -f font.ttf", "Failed to add video hook function: vhook/drawtext.so -f font.ttf",
       nullptr},
      {"vfilters", "hflip", nullptr, [](E e) { EXPECT_EQ(S(e).VideoFilters, "hflip"); }},
      {"vf", "scale=320:240,vflip", nullptr, [](E e) { EXPECT_EQ(S(e).VideoFilters, "scale=320:240,vflip"); }},
      {"intra_matrix", "", "Syntax error in matrix \"\" at coeff 0", nullptr},
      {"inter_matrix", "1,2,3", "Syntax error in matrix \"1,2,3\" at coeff 2", nullptr},
      {"top", "1", nullptr, [](E e) { EXPECT_EQ(S(e).TopFieldFirst, 1); }},
      {"dc", "10", nullptr, [](E e) { EXPECT_EQ(S(e).IntraDcPrecision, 10); }},
      {"vtag", "XVID", nullptr, [](E e) { EXPECT_EQ(S(e).VideoCodecTag, MKTAG('X', 'V', 'I', 'D')); }},
      {"newvideo", "", "At least one output file must be specified", nullptr},
      {"vlang", "eng", nullptr, [](E e) { EXPECT_EQ(S(e).VideoLanguage, "eng"); }},
      {"qphist", "1", nullptr, [](E e) { EXPECT_TRUE(S(e).QpHistogram); }},
      {"force_fps", "1", nullptr, [](E e) { EXPECT_TRUE(S(e).ForceFps); }},
      {"streamid", "2:301", nullptr, [](E e) { EXPECT_EQ(S(e).StreamIdMap[2], 301); }},
      {"streamid", "2", "Invalid value \"2\" for option \"streamid\", required syntax is \"index:value\"", nullptr},
      {"streamid", "2:", "Invalid value \"2:\" for option \"streamid\", required syntax is \"index:value\"", nullptr},
      {"streamid", "20:1", "Invalid value \"20:1\" for option \"streamid\", index must be 0 to 19", nullptr},
      {"ab", "96000", nullptr, [](E e) {
         // "ab" sets only the audio codec context's bit_rate.
         EXPECT_EQ(e.Generic().CodecContext(AVMEDIA_TYPE_AUDIO)->bit_rate, 96000);
       }},
      {"aframes", "9", nullptr, [](E e) { EXPECT_EQ(S(e).MaxAudioFrames, 9); }},
      {"aq", "4", nullptr, [](E e) { EXPECT_FLOAT_EQ(S(e).AudioQScale, 4.0f); }},
      {"ar", "22050", nullptr, [](E e) { EXPECT_EQ(S(e).AudioSampleRate, 22050); }},
      {"ar", "0", nullptr, [](E e) { EXPECT_EQ(S(e).AudioSampleRate, 44100); }},
      {"ac", "1", nullptr, [](E e) { EXPECT_EQ(S(e).AudioChannels, 1); }},
      {"ac", "-2", nullptr, [](E e) { EXPECT_EQ(S(e).AudioChannels, 2); }},
      {"an", "1", nullptr, [](E e) { EXPECT_TRUE(S(e).AudioDisable); }},
      {"acodec", "copy", nullptr, [](E e) { EXPECT_TRUE(S(e).AudioStreamCopy); }},
      {"atag", "mp4a", nullptr, [](E e) { EXPECT_EQ(S(e).AudioCodecTag, MKTAG('m', 'p', '4', 'a')); }},
      {"vol", "256", nullptr, [](E e) { EXPECT_EQ(S(e).AudioVolume, 256); }},
      {"vol", "512", nullptr, [](E e) { EXPECT_EQ(S(e).AudioVolume, 512); }},
      {"newaudio", "", "At least one output file must be specified", nullptr},
      {"alang", "fra", nullptr, [](E e) { EXPECT_EQ(S(e).AudioLanguage, "fra"); }},
      {"sample_fmt", "fltp", nullptr, [](E e) { EXPECT_EQ(S(e).AudioSampleFormat, AV_SAMPLE_FMT_FLTP); }},
      {"sample_fmt", "s17", nullptr, [](E e) { EXPECT_EQ(S(e).AudioSampleFormat, AV_SAMPLE_FMT_NONE); }},
      {"sn", "1", nullptr, [](E e) { EXPECT_TRUE(S(e).SubtitleDisable); }},
      {"scodec", "mov_text", nullptr, [](E e) { EXPECT_EQ(S(e).SubtitleCodecName, "mov_text"); }},
      {"newsubtitle", "", "At least one output file must be specified", nullptr},
      {"slang", "deu", nullptr, [](E e) { EXPECT_EQ(S(e).SubtitleLanguage, "deu"); }},
      {"stag", "tx3g", nullptr, [](E e) { EXPECT_EQ(S(e).SubtitleCodecTag, MKTAG('t', 'x', '3', 'g')); }},
      {"vc", "3", nullptr, [](E e) { EXPECT_EQ(S(e).VideoChannel, 3); }},
      {"tvstd", "pal", nullptr, [](E e) { EXPECT_EQ(S(e).VideoStandard, "pal"); }},
      {"isync", "1", nullptr, [](E e) { EXPECT_TRUE(S(e).InputSync); }},
      {"muxdelay", "0.2", nullptr, [](E e) { EXPECT_FLOAT_EQ(S(e).MuxMaxDelay, 0.2f); }},
      {"muxpreload", "0.3", nullptr, [](E e) { EXPECT_FLOAT_EQ(S(e).MuxPreload, 0.3f); }},
      {"absf", "aac_adtstoasc", nullptr, [](E e) { EXPECT_EQ(S(e).AudioBitstreamFilters.at(0), "aac_adtstoasc"); }},
      {"vbsf", "h264_mp4toannexb", nullptr,
       [](E e) { EXPECT_EQ(S(e).VideoBitstreamFilters.at(0), "h264_mp4toannexb"); }},
      {"sbsf", "null", nullptr, [](E e) { EXPECT_EQ(S(e).SubtitleBitstreamFilters.at(0), "null"); }},
      {"vbsf", "no_such_filter=1", "Unknown bitstream filter no_such_filter=1", nullptr},
      {"apre", "nonesuch", "Preset \"nonesuch\" not found", nullptr},
      {"vpre", "libx264-main", nullptr, [](E e) {
         // The preset is looked up by name, and its entries land in the video codec options. This
         // row relies on "libx264-main" being found, since an unknown preset is rejected. The
         // dictionary is held in video, which must outlive the use of dct because dct points into
         // it.
         const TDictionaryPtr video = e.Generic().CodecOptions(AVMEDIA_TYPE_VIDEO);
         // A null previous entry and flags 0 ask for the first entry whose key matches exactly,
         // ignoring case.
         const AVDictionaryEntry* dct = lav::av_dict_get(video.get(), "8x8dct", nullptr, 0);
         // A fatal check, so the next line never dereferences a null entry.
         ASSERT_NE(dct, nullptr);
         EXPECT_STREQ(dct->value, "0");
       }},
      {"spre", "nonesuch", "Preset \"nonesuch\" not found", nullptr},
      {"fpre", "/nonexistent/x.ffpreset", "Preset \"/nonexistent/x.ffpreset\" not found", nullptr},
  };
}

// Tests of this fixture read the captured log through Logged, compared against nullptr to tell
// whether a line was written, and through the logged list.
class OptionTableTest : public EngineTest {};

// Every row gets a fresh engine, so settings from one row cannot leak into the next. Only state
// kept outside the engine, such as the logger, survives between rows.
TEST_F(OptionTableTest, EachCaseHasItsEffectOrItsExactMessage) {
  for (const TOptionCase& c : OptionCases()) {
    // Many rows share a name, so the value is included to show which row failed.
    SCOPED_TRACE(std::string(c.Name) + " " + c.Value);
    TCustomFFmpeg engine;
    // On success error is empty; on a rejection it holds the exact what() text.
    const std::string error = ErrorOf([&] { engine.SetOption(c.Name, c.Value); });
    // A rejection must match the expected text exactly, not just contain it.
    if (c.Error) {
      EXPECT_EQ(error, c.Error);
    } else {
      EXPECT_EQ(error, "");
      // Reached only when Error is null; these rows always supply a Check.
      c.Check(engine);
    }
  }
  // The "loglevel debug" row changes the process-wide logger rather than the engine. The level is
  // set to llVerbose after the loop so later tests do not run at debug level.
  FFLogger().SetLogLevel(llVerbose);
}

// The list of names is written out by hand. A name added to the engine is only checked once it is
// also added to this set and given a row or put among the ignored names.
TEST_F(OptionTableTest, EveryNameOfTheTableIsCovered) {
  const std::set<std::string> table = {
      "L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "loglevel", "f", "i", "y", "map",
      "map_meta_data", "t", "fs", "ss", "itsoffset", "itsscale", "timestamp", "metadata", "dframes", "benchmark",
      "timelimit", "dump", "hex", "re", "loop_input", "loop_output", "v", "target", "threads", "vsync", "async",
      "adrift_threshold", "vglobal", "copyts", "shortest", "dts_delta_threshold", "programid", "xerror",
      "copyinkf", "b", "vb", "vframes", "r", "s", "aspect", "pix_fmt", "croptop", "cropbottom", "cropleft",
      "cropright", "padtop", "padbottom", "padleft", "padright", "padcolor", "intra", "vn", "vdt", "qscale",
      "rc_override", "vcodec", "me_threshold", "sameq", "pass", "passlogfile", "deinterlace", "psnr", "vstats",
      "vstats_file", "vhook", "vfilters", "vf", "intra_matrix", "inter_matrix", "top", "dc", "vtag", "newvideo",
      "vlang", "qphist", "force_fps", "streamid", "ab", "aframes", "aq", "ar", "ac", "an", "acodec", "atag", "vol",
      "newaudio", "alang", "sample_fmt", "sn", "scodec", "newsubtitle", "slang", "stag", "vc", "tvstd", "isync",
      "muxdelay", "muxpreload", "absf", "vbsf", "sbsf", "apre", "vpre", "spre", "fpre"};
  // Ignored names count as covered without a row of their own.
  std::set<std::string> covered(std::begin(kIgnoredNames), std::end(kIgnoredNames));
  for (const TOptionCase& c : OptionCases()) covered.insert(c.Name);
  std::vector<std::string> missing;
  // The set is walked in sorted order, so the missing names are reported sorted.
  for (const std::string& name : table)
    if (!covered.count(name)) missing.push_back(name);
  // Prints the uncovered names so the failure says which rows to add.
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

// Any value is accepted for these names; the only effect is an info line naming the option.
TEST_F(OptionTableTest, IgnoredNamesOnlySaySo) {
  for (const char* name : kIgnoredNames) {
    TCustomFFmpeg engine;
    EXPECT_NO_THROW(engine.SetOption(name, "whatever"));
    EXPECT_NE(Logged(llInfo, std::string("Do nothing: option - ") + name), nullptr) << name;
  }
}

// A bit rate of 64 is kept as given, 64 bits/s, and is not scaled up; it only triggers the
// warning.
TEST_F(OptionTableTest, LowBitRateIsAcceptedWithAWarning) {
  TCustomFFmpeg engine;
  EXPECT_NO_THROW(engine.SetOption("b", "64"));
  EXPECT_EQ(engine.Generic().CodecContext(AVMEDIA_TYPE_VIDEO)->bit_rate, 64);
  EXPECT_NE(Logged(llWarning, "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s"),
            nullptr);
}

// The libraries' "b" is one option of video and audio contexts alike; the table's "b"/"vb" mean the video
// rate only and "ab" the audio rate only, in whichever order a caller sets them.
TEST_F(OptionTableTest, VideoAndAudioBitRatesAreSetApart) {
  const auto rateIn = [](const TDictionaryPtr& options) {
    const AVDictionaryEntry* entry = lav::av_dict_get(options.get(), "b", nullptr, 0);
    return entry ? std::string(entry->value) : std::string("<none>");
  };
  // All four orders are tried: "b" or "vb", each set before and after "ab". This shows that
  // whichever is set last does not overwrite the other media type's rate.
  for (const char* video : {"b", "vb"}) {
    for (const bool audioFirst : {true, false}) {
      TCustomFFmpeg engine;
      if (audioFirst) engine.SetOption("ab", "96000");
      engine.SetOption(video, "800000");
      if (!audioFirst) engine.SetOption("ab", "96000");
      // Taken after all three SetOption calls, so it reflects the final state.
      const TGenericOptions& generic = engine.Generic();
      SCOPED_TRACE(std::string(video) + (audioFirst ? " after ab" : " before ab"));
      EXPECT_EQ(generic.CodecContext(AVMEDIA_TYPE_VIDEO)->bit_rate, 800000);
      EXPECT_EQ(generic.CodecContext(AVMEDIA_TYPE_AUDIO)->bit_rate, 96000);
      // Besides the contexts, each media type's option dictionary must carry its own "b" text.
      EXPECT_EQ(rateIn(generic.CodecOptions(AVMEDIA_TYPE_VIDEO)), "800000");
      EXPECT_EQ(rateIn(generic.CodecOptions(AVMEDIA_TYPE_AUDIO)), "96000");
    }
  }
}

// A tag that is not four characters long raises EAssertionFailed rather than an ordinary
// rejection. Any other exception type escapes the catch below and fails the test.
TEST_F(OptionTableTest, TagsOfAnotherLengthFailAnAssertionNamingTheEngine) {
  const std::pair<const char*, const char*> cases[] = {{"vtag", "video tag parameter must be 4 chars"},
                                                       {"atag", "audio tag parameter must be 4 chars"},
                                                       {"stag", "subtitle tag parameter must be 4 chars"}};
  for (const auto& [name, message] : cases) {
    TCustomFFmpeg engine;
    try {
      engine.SetOption(name, "abc");
      // Reached only if SetOption returned normally for the three-character tag.
      ADD_FAILURE() << name << " accepted a 3-character tag";
    } catch (const EAssertionFailed& error) {
      // The message must be followed by " (FFmpeg, line N)". The line number is matched as any
      // digits so that edits to the engine do not break the test. The messages contain no regex
      // metacharacters, so they are used unescaped.
      EXPECT_TRUE(std::regex_match(error.what(), std::regex(std::string(message) + " \\(FFmpeg, line [0-9]+\\)")))
          << error.what();
    }
  }
}

// A 320x240 frame cropped by 10 at the top and 20 at the left becomes 300x230. Each crop reduces
// the frame size at once, and the next crop is checked against the reduced frame.
TEST_F(OptionTableTest, CropsShrinkTheFrameAndRefuseBandsOutsideIt) {
  TCustomFFmpeg engine;
  engine.SetOption("s", "320x240");
  engine.SetOption("croptop", "10");
  engine.SetOption("cropleft", "20");
  EXPECT_EQ(engine.Options().CropTop, 10);
  EXPECT_EQ(engine.Options().CropLeft, 20);
  EXPECT_EQ(engine.Options().FrameHeight, 230);
  EXPECT_EQ(engine.Options().FrameWidth, 300);
  EXPECT_NE(Logged(llWarning, "CropXXX is deprecated in favor of the crop avfilter"), nullptr);
  // A bottom band of 230 equals the whole remaining height, and it is refused.
  EXPECT_EQ(ErrorOf([&] { engine.SetOption("cropbottom", "230"); }), kVertical);
  // The refused crop leaves the height at 230.
  EXPECT_EQ(engine.Options().FrameHeight, 230);
  // Likewise, a right band of 300 equals the remaining width.
  EXPECT_EQ(ErrorOf([&] { engine.SetOption("cropright", "300"); }), kHorizontal);
}

// For comparison, a three-value list is refused at coeff 2 and an empty text at coeff 0.
TEST_F(OptionTableTest, MatrixTakesExactly64CoefficientsWithOrWithoutATrailingComma) {
  std::string text;
  // Builds "1,2,...,64"; a comma is added only after values below 64, so there is no trailing
  // comma.
  for (int i = 1; i <= 64; ++i) text += std::to_string(i) + (i < 64 ? "," : "");
  TCustomFFmpeg engine;
  engine.SetOption("intra_matrix", text);
  // Fatal, so index 63 is never read from a shorter matrix.
  ASSERT_EQ(engine.Options().IntraMatrix.size(), 64u);
  EXPECT_EQ(engine.Options().IntraMatrix[0], 1);
  EXPECT_EQ(engine.Options().IntraMatrix[63], 64);
  // The same 64 values with one trailing comma are accepted as well.
  engine.SetOption("inter_matrix", text + ",");
  EXPECT_EQ(engine.Options().InterMatrix[63], 64);
}

// "list" writes the known formats to the log at info level instead of choosing one.
TEST_F(OptionTableTest, PixelAndSampleFormatListsGoToTheLog) {
  TCustomFFmpeg engine;
  engine.SetOption("pix_fmt", "list");
  engine.SetOption("sample_fmt", "list");
  // rfind(prefix, 0) == 0 is a starts-with test, applied only to captured info lines.
  const auto startsWith = [&](const std::string& prefix) {
    return std::any_of(logged.begin(), logged.end(), [&](const TLoggedLine& line) {
      return line.Level == llInfo && line.Text.rfind(prefix, 0) == 0;
    });
  };
  // The pixel format listing begins with a header line whose text starts with "name".
  EXPECT_TRUE(startsWith("name")) << "header line";
  EXPECT_TRUE(startsWith("yuv420p"));
  EXPECT_TRUE(startsWith("s16"));
  // After listing, no pixel format is selected.
  EXPECT_EQ(engine.Options().FramePixelFormat, AV_PIX_FMT_NONE);
}

// An unknown name is neither an error nor passed on to the libraries, and it leaves the option
// state unchanged.
TEST_F(OptionTableTest, UnknownNameDoesNothing) {
  TCustomFFmpeg engine;
  EXPECT_NO_THROW(engine.SetOption("nosuchoption", "1"));
  // A name starting with "v" still does not reach any video setting.
  EXPECT_NO_THROW(engine.SetOption("vnosuchoption", "1"));
  // Nothing was recorded as set in the generic options.
  EXPECT_TRUE(engine.Generic().SetNames().empty());
  // Verbosity keeps its default of 1.
  EXPECT_EQ(engine.Options().Verbosity, 1);
  EXPECT_EQ(engine.Options().VideoCodecName, "");
}

// What a command line may give: a name the table or the libraries know, with a value they take. Values whose
// meaning depends on the task's files pass on their name alone; each case runs on an engine of its own.
TEST_F(OptionTableTest, OptionRefusalNamesWhatNoTaskCouldTake) {
  // OptionRefusal returns the reason a name and value would be refused, without needing files. For
  // example, "newaudio 1" and an unknown video preset are taken here, although SetOption rejects
  // them on a bare engine. "1000k" is taken for "b", while the table rejects "5MB" for "fs".
  // Unknown names are reported with a leading dash.
  const struct {
    const char* Name;
    const char* Value;
    const char* Refusal;  // empty: taken
  } cases[] = {
      {"b", "1000k", ""},
      {"g", "12", ""},
      {"movflags", "faststart", ""},
      {"t", "2.5", ""},
      {"newaudio", "1", ""},
      {"vpre", "no-such-preset", ""},
      {"map", "0:1", ""},
      {"target", "pal-dvd", ""},
      {"vcodc", "libx264", "unknown option '-vcodc'"},
      {"b", "notanumber", "Invalid value \"notanumber\" for option \"b\""},
      {"g", "many", "Invalid value \"many\" for option \"g\""},
      {"t", "-5", "Invalid value \"-5\" for option \"t\": the recording time must be positive"},
      {"s", "huge", "Incorrect frame size"},
  };
  // A fresh engine per case keeps an earlier case from affecting the next one.
  for (const auto& c : cases) {
    TCustomFFmpeg engine;
    EXPECT_EQ(engine.OptionRefusal(c.Name, c.Value), c.Refusal) << c.Name << " " << c.Value;
  }
}

// Checks the initial value of each option state field it lists. InitTask must bring back these
// same values after "t", "ar", "b" and "sws_flags" were changed.
TEST_F(OptionTableTest, DefaultsAndInitTaskRestoreThem) {
  TCustomFFmpeg engine;
  // Reads Options() anew on each call, so the second call sees the state after InitTask.
  const auto expectDefaults = [&] {
    const TOptionState& s = engine.Options();
    EXPECT_EQ(s.RecordingTime, INT64_MAX);
    EXPECT_EQ(s.LoopOutput, -1);
    EXPECT_EQ(s.FrameRate.den, 0);
    EXPECT_EQ(s.FramePixelFormat, AV_PIX_FMT_NONE);
    EXPECT_EQ(s.TopFieldFirst, -1);
    EXPECT_EQ(s.IntraDcPrecision, 8);
    EXPECT_EQ(s.MaxVideoFrames, INT32_MAX);
    EXPECT_EQ(s.VideoSyncMethod, -1);
    EXPECT_EQ(s.AudioSampleRate, 44100);
    EXPECT_EQ(s.AudioChannels, 2);
    EXPECT_EQ(s.AudioVolume, 256);
    EXPECT_FLOAT_EQ(s.AudioDriftThreshold, 0.1f);
    EXPECT_FLOAT_EQ(s.AudioQScale, kAudioQScaleNone);
    EXPECT_FLOAT_EQ(s.MuxPreload, 0.5f);
    EXPECT_FLOAT_EQ(s.MuxMaxDelay, 0.7f);
    EXPECT_FLOAT_EQ(s.DtsDeltaThreshold, 10);
    EXPECT_EQ(s.Verbosity, 1);
    EXPECT_EQ(s.ThreadCount, 0);
    // The scaler flags start as bicubic, and setting "sws_flags" to lanczos must not outlive
    // InitTask.
    EXPECT_EQ(engine.Generic().ScalerFlags(), SWS_BICUBIC);
    // -1 means no duration has been set. The table shows that after "t" this value equals
    // RecordingTime.
    EXPECT_EQ(engine.TotalDuration(), -1);
    // After "b" some names are recorded as set; InitTask must clear them.
    EXPECT_TRUE(engine.Generic().SetNames().empty());
  };
  expectDefaults();
  engine.SetOption("t", "30");
  engine.SetOption("ar", "8000");
  engine.SetOption("b", "100000");
  engine.SetOption("sws_flags", "lanczos");
  // InitTask is the only reset between the changes and the second check.
  engine.InitTask();
  expectDefaults();
}

// The three resets clear different groups of settings. Per-input settings must be cleared before
// the next file, while stream parameters such as the sample rate carry over to the output.
TEST_F(OptionTableTest, PerFileAndPerStreamResetsClearWhatTheNextFileMustNotInherit) {
  TCustomFFmpeg engine;
  for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
           {"f", "mp4"}, {"ss", "5"}, {"programid", "2"}, {"itsscale", "1:2"}, {"vcodec", "mpeg4"},
           {"acodec", "aac"}, {"vc", "1"}, {"ar", "22050"}}) {
    engine.SetOption(name, value);
  }
  // The reset is called on the state that the engine owns, so s below sees its effect.
  engine.Options().ResetAfterInput();
  // s is bound once and read again after later resets. The checks rely on Options() naming one
  // state object for the engine's whole life.
  const TOptionState& s = engine.Options();
  EXPECT_EQ(s.FileFormat, "");
  EXPECT_EQ(s.StartTime, 0);
  EXPECT_EQ(s.ProgramId, 0);
  // The per-stream time scale set for index 1 goes back to 0.
  EXPECT_EQ(s.InputTsScale[1], 0);
  EXPECT_EQ(s.VideoCodecName, "");
  EXPECT_EQ(s.AudioCodecName, "");
  EXPECT_EQ(s.AudioSampleRate, 22050) << "stream parameters carry over to the output";

  engine.SetOption("vcodec", "copy");
  engine.SetOption("vlang", "eng");
  engine.SetOption("vn", "1");
  engine.SetOption("pix_fmt", "rgb24");
  engine.SetOption("vbsf", "null");
  // Clears the video stream settings, including copy, disable, language, pixel format and
  // bitstream filters, so the next video stream starts clean.
  engine.Options().ResetAfterVideoStream();
  EXPECT_FALSE(s.VideoStreamCopy);
  EXPECT_FALSE(s.VideoDisable);
  EXPECT_EQ(s.VideoLanguage, "");
  EXPECT_EQ(s.FramePixelFormat, AV_PIX_FMT_NONE);
  EXPECT_TRUE(s.VideoBitstreamFilters.empty());

  engine.SetOption("metadata", "title=x");
  engine.SetOption("streamid", "0:5");
  engine.SetOption("f", "avi");
  // Clears metadata, stream ids and format after an output file, so the next output does not
  // inherit them.
  engine.Options().ResetAfterOutput();
  EXPECT_TRUE(s.Metadata.empty());
  EXPECT_EQ(s.StreamIdMap[0], 0);
  EXPECT_EQ(s.FileFormat, "");
}

}  // namespace

namespace {

// Both checks must accept the whole text. A leading space is allowed, but suffixes, hex, inf and
// nan are not. "99999999999" has only digits yet is refused as an integer while still counting as
// a number, so IsIntegerText also bounds the value, not only the characters.
TEST(OptionValuesTest, WholeNumberAndNumberTextsAreTheWholeText) {
  // The expected answer of each function for one text.
  struct Case {
    const char* Text;
    bool Integer, Number;
  };
  const Case cases[] = {
      {"768", true, true},      {"-5", true, true},        {" 12", true, true},   {"22.05", false, true},
      {".5", false, true},      {"1e3", false, true},      {"", false, false},    {"as source", false, false},
      {"12k", false, false},    {"0x10", false, false},    {"inf", false, false}, {"nan", false, false},
      {"99999999999", false, true}, {"1.2.3", false, false}, {"-", false, false},
  };
  // The text is printed in quotes so failures for "" and " 12" are readable.
  for (const auto& c : cases) {
    EXPECT_EQ(IsIntegerText(c.Text), c.Integer) << '"' << c.Text << '"';
    EXPECT_EQ(IsNumberText(c.Text), c.Number) << '"' << c.Text << '"';
  }
}

}  // namespace
