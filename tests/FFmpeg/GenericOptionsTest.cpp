// Generic options, codec look-up and targets against the real libraries.
#include "FFmpeg/CodecLookup.h"
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavError.h"
#include "support/EngineTest.h"
#include "support/TempDir.h"

namespace {

std::string Entry(const TDictionaryPtr& dictionary, const char* key) {
  const AVDictionaryEntry* entry = lav::av_dict_get(dictionary.get(), key, nullptr, 0);
  return entry ? entry->value : "<none>";
}

// Adds nothing to EngineTest; it only groups these tests under that set-up, which the Logged and
// FFLogger checks below use.
class GenericOptionsTest : public EngineTest {};

// SetGenericOption sorts each name by the library object that takes it: codec names go to a
// dictionary per media type, muxer names to the format dictionary, and sws_flags to an integer
// scaler value instead of any dictionary.
TEST_F(GenericOptionsTest, GenericAndPrivateNamesLandInTheDictionaryOfTheirKind) {
  TCustomFFmpeg engine;
  TGenericOptions& generic = engine.Generic();
  EXPECT_TRUE(engine.SetGenericOption("g", "48"));           // generic video
  EXPECT_TRUE(engine.SetGenericOption("ar", "22050"));       // generic audio
  EXPECT_TRUE(engine.SetGenericOption("coder", "0"));        // libx264's own
  EXPECT_TRUE(engine.SetGenericOption("muxrate", "10080000"));  // the mpeg muxer's own
  EXPECT_TRUE(engine.SetGenericOption("packetsize", "2048"));   // generic container
  EXPECT_TRUE(engine.SetGenericOption("sws_flags", "lanczos"));
  EXPECT_EQ(Entry(generic.CodecOptions(AVMEDIA_TYPE_VIDEO), "g"), "48");
  // "g" reaches only the video dictionary, so the audio encoder is never handed a picture option.
  EXPECT_EQ(Entry(generic.CodecOptions(AVMEDIA_TYPE_AUDIO), "g"), "<none>");
  EXPECT_EQ(Entry(generic.CodecOptions(AVMEDIA_TYPE_AUDIO), "ar"), "22050");
  // A name private to one encoder is still filed by media type, here video only, not left out.
  EXPECT_EQ(Entry(generic.CodecOptions(AVMEDIA_TYPE_VIDEO), "coder"), "0");
  EXPECT_EQ(Entry(generic.CodecOptions(AVMEDIA_TYPE_AUDIO), "coder"), "<none>");
  EXPECT_EQ(Entry(generic.FormatOptions(), "muxrate"), "10080000");
  EXPECT_EQ(Entry(generic.FormatOptions(), "packetsize"), "2048");
  // The text "lanczos" has been turned into the SWS_LANCZOS bit, not stored as a string.
  EXPECT_EQ(generic.ScalerFlags(), SWS_LANCZOS);
  // SetNames keeps the order of the calls, with one entry per name.
  EXPECT_EQ(generic.SetNames(), (std::vector<std::string>{"g", "ar", "coder", "muxrate", "packetsize", "sws_flags"}));
}

TEST_F(GenericOptionsTest, AliasesAndRelativeFlagsKeepTheContextsValue) {
  TCustomFFmpeg engine;
  // "ab" and "b" write the same field: the last one set wins, as on the context.
  engine.SetOption("ab", "96000");
  // The alias goes through SetOption and the plain name through SetGenericOption, so the merging
  // of both names must span the two entry points.
  engine.SetGenericOption("b", "128000");
  const TDictionaryPtr audio = engine.Generic().CodecOptions(AVMEDIA_TYPE_AUDIO);
  // Only the plain name survives, carrying the later value; the alias entry is dropped, so the
  // encoder does not get two writes to one field.
  EXPECT_EQ(Entry(audio, "b"), "128000");
  EXPECT_EQ(Entry(audio, "ab"), "<none>");
  // "+loop" then "+psnr" accumulate instead of the second replacing the first.
  engine.SetGenericOption("flags", "+loop");
  engine.SetGenericOption("flags", "+psnr");
  // release() gives ownership to raw because av_opt_set_dict removes the entries it applies;
  // av_dict_free then frees whatever remains.
  AVDictionary* raw = engine.Generic().CodecOptions(AVMEDIA_TYPE_VIDEO).release();
  // A context made with no codec has only the generic AVCodecContext options, which is enough to
  // check "flags".
  TCodecContextPtr context(lav::avcodec_alloc_context3(nullptr));
  ASSERT_GE(lav::av_opt_set_dict(context.get(), &raw), 0);
  lav::av_dict_free(&raw);
  // Both bits are set, so the stored value keeps the first relative flag when the second one is
  // added.
  EXPECT_EQ(context->flags & (AV_CODEC_FLAG_LOOP_FILTER | AV_CODEC_FLAG_PSNR),
            AV_CODEC_FLAG_LOOP_FILTER | AV_CODEC_FLAG_PSNR);
}

// Failed calls return false and record nothing; bad values of known options are also logged as
// errors.
TEST_F(GenericOptionsTest, RejectionsAndUnknownNames) {
  TCustomFFmpeg engine;
  EXPECT_FALSE(engine.SetGenericOption("g", "many"));
  EXPECT_NE(Logged(llError, "Invalid value \"many\" for option \"g\""), nullptr);
  EXPECT_FALSE(engine.SetGenericOption("coder", "sideways"));
  EXPECT_NE(Logged(llError, "Invalid value \"sideways\" for option \"coder\""), nullptr);
  // An unknown name, a blank name and a blank value are each refused, with no log check made for
  // them.
  EXPECT_FALSE(engine.SetGenericOption("nosuchoption", "1"));
  EXPECT_FALSE(engine.SetGenericOption(" ", "1"));
  EXPECT_FALSE(engine.SetGenericOption("g", "  "));
  EXPECT_TRUE(engine.Generic().SetNames().empty());
  // The kind prefix: "vqmin" is "qmin" of the video context only.
  EXPECT_TRUE(engine.SetGenericOption("vqmin", "7"));
  // The "v" prefix limits the option to the video context; the audio context's qmin stays as it
  // was.
  EXPECT_EQ(engine.Generic().CodecContext(AVMEDIA_TYPE_VIDEO)->qmin, 7);
  EXPECT_NE(engine.Generic().CodecContext(AVMEDIA_TYPE_AUDIO)->qmin, 7);
}

TEST_F(GenericOptionsTest, DebugSettingRaisesTheLogLevel) {
  TCustomFFmpeg engine;
  EXPECT_TRUE(engine.SetGenericOption("debug", "mb_type"));
  // Setting "debug" also raises FFLogger's level to llDebug, not just the codec option.
  EXPECT_EQ(FFLogger().LogLevel(), llDebug);
}

// Every codec name the system stores, and the encoder it must open.
TEST_F(GenericOptionsTest, StoredCodecNamesResolveToTheirEncoders) {
  // Each pair is the name as stored and the encoder name FindCodec must return; most are equal,
  // while vorbis, libfaac and libflac resolve to other names.
  const std::pair<const char*, const char*> video[] = {
      {"mpeg4", "mpeg4"}, {"libxvid", "libxvid"}, {"mpeg1video", "mpeg1video"}, {"mpeg2video", "mpeg2video"},
      {"msmpeg4", "msmpeg4"}, {"msmpeg4v2", "msmpeg4v2"}, {"huffyuv", "huffyuv"}, {"dvvideo", "dvvideo"},
      {"rawvideo", "rawvideo"}, {"h263p", "h263p"}, {"h263", "h263"}, {"rv10", "rv10"}, {"rv20", "rv20"},
      {"ljpeg", "ljpeg"}, {"mjpeg", "mjpeg"}, {"svq1", "svq1"}, {"zlib", "zlib"}, {"wmv1", "wmv1"},
      {"wmv2", "wmv2"}, {"libx264", "libx264"}};
  const std::pair<const char*, const char*> audio[] = {
      {"libmp3lame", "libmp3lame"}, {"vorbis", "libvorbis"}, {"mp2", "mp2"}, {"libfaac", "aac"}, {"ac3", "ac3"},
      {"libflac", "flac"}, {"pcm_s16le", "pcm_s16le"}, {"pcm_u16le", "pcm_u16le"}, {"pcm_alaw", "pcm_alaw"},
      {"pcm_mulaw", "pcm_mulaw"}, {"adpcm_ms", "adpcm_ms"}, {"adpcm_ima_wav", "adpcm_ima_wav"},
      {"wmav1", "wmav1"}, {"wmav2", "wmav2"}};
  TCustomFFmpeg engine;
  // Copies each array into a vector and pairs it with its media type, so one inner loop covers
  // both lists.
  for (const auto& [names, type] : {std::pair{std::vector(std::begin(video), std::end(video)), AVMEDIA_TYPE_VIDEO},
                                    std::pair{std::vector(std::begin(audio), std::end(audio)), AVMEDIA_TYPE_AUDIO}}) {
    for (const auto& [stored, encoder] : names) {
      const AVCodec* codec = nullptr;
      EXPECT_TRUE(engine.FindCodec(stored, type, true, FF_COMPLIANCE_NORMAL, codec)) << stored << ": " << engine.LastError();
      ASSERT_NE(codec, nullptr) << stored;
      EXPECT_STREQ(codec->name, encoder);
      // Checks that the result is an encoder and not a decoder that happens to share the name.
      EXPECT_TRUE(lav::av_codec_is_encoder(codec));
    }
  }
  // Stored names that must fail to resolve and leave the out-pointer null.
  const std::pair<const char*, AVMediaType> missing[] = {{"libopencore_amrnb", AVMEDIA_TYPE_AUDIO},
                                                          {"libamr_nb", AVMEDIA_TYPE_AUDIO},
                                                          {"msmpeg4v1", AVMEDIA_TYPE_VIDEO},
                                                          {"wmv3", AVMEDIA_TYPE_VIDEO}};
  for (const auto& [stored, type] : missing) {
    const AVCodec* codec = nullptr;
    EXPECT_FALSE(engine.FindCodec(stored, type, true, FF_COMPLIANCE_NORMAL, codec)) << stored;
    EXPECT_EQ(codec, nullptr);
    // libamr_nb is reported as libopencore_amrnb, so FindCodec renames it before the look-up; the
    // other three are reported as given.
    const std::string reported = std::string(stored) == "libamr_nb" ? "libopencore_amrnb" : stored;
    EXPECT_EQ(engine.LastError(), "Unknown encoder '" + reported + "'");
  }
}

TEST_F(GenericOptionsTest, CodecLookUpMessages) {
  TCustomFFmpeg engine;
  const AVCodec* codec = nullptr;
  // An empty name succeeds with a null codec, which means no codec was chosen.
  EXPECT_TRUE(engine.FindCodec("", AVMEDIA_TYPE_VIDEO, true, 0, codec));
  EXPECT_EQ(codec, nullptr);
  // mpeg4 exists but is a video encoder, so an audio request fails on its type, not its name.
  EXPECT_FALSE(engine.FindCodec("mpeg4", AVMEDIA_TYPE_AUDIO, true, 0, codec));
  EXPECT_EQ(engine.LastError(), "Invalid encoder type 'mpeg4'");
  EXPECT_FALSE(engine.FindCodec("nosuch", AVMEDIA_TYPE_VIDEO, false, 0, codec));
  EXPECT_EQ(engine.LastError(), "Unknown decoder 'nosuch'");

  // The default strictness is read from the audio context in the generic options.
  const int strictness = engine.Generic().Strictness(AVMEDIA_TYPE_AUDIO);
  // The native opus encoder is experimental, so the default strictness refuses it and the message
  // points to libopus.
  EXPECT_FALSE(engine.FindCodec("opus", AVMEDIA_TYPE_AUDIO, true, strictness, codec));
  EXPECT_EQ(engine.LastError(),
            "encoder 'opus' is experimental and might produce bad results.\r\n"
            "Add '-strict experimental' if you want to use it.\r\n"
            "Or use the non experimental encoder 'libopus'.");
  engine.SetOption("strict", "experimental");
  EXPECT_TRUE(engine.FindCodec("opus", AVMEDIA_TYPE_AUDIO, true, engine.Generic().Strictness(AVMEDIA_TYPE_AUDIO), codec));
  EXPECT_STREQ(codec->name, "opus");
}

TEST_F(GenericOptionsTest, PresetLookUpFilesAndMessages) {
  TempDir folder;
  TCustomFFmpeg engine;
  engine.SetOption("vcodec", "libx264");
  // With vcodec set, the preset name is looked up with the codec name in front.
  engine.SetOption("vpre", "mp4");  // found as "libx264-mp4"
  // A preset's text options go to the dictionary, while bit_rate ends up as a number on the
  // context.
  EXPECT_EQ(Entry(engine.Generic().CodecOptions(AVMEDIA_TYPE_VIDEO), "me_method"), "umh");
  EXPECT_EQ(engine.Generic().CodecContext(AVMEDIA_TYPE_VIDEO)->bit_rate, 1250000);
  // An upper-case preset name is still found.
  engine.SetOption("vpre", "LIBX264-BASELINE");
  EXPECT_EQ(Entry(engine.Generic().CodecOptions(AVMEDIA_TYPE_VIDEO), "coder"), "0");

  const std::string good = folder.File("good.ffpreset");
  // Mixes CRLF, a lone CR and LF line ends, blank lines, spaces around '=' and an upper-case key;
  // every line must still parse.
  WriteFileBytes(good, "\r\n  vcodec = mpeg4 \r\n\r\nACODEC=mp2\rbf=2\n");
  engine.SetOption("fpre", good);
  // Preset lines may set engine settings such as codec names, not only codec options.
  EXPECT_EQ(engine.Options().VideoCodecName, "mpeg4");
  EXPECT_EQ(engine.Options().AudioCodecName, "mp2");
  EXPECT_EQ(engine.Generic().CodecContext(AVMEDIA_TYPE_VIDEO)->max_b_frames, 2);

  const std::string syntax = folder.File("syntax.ffpreset");
  WriteFileBytes(syntax, "bf=2\ng=\n");
  try {
    // ApplyPreset throws FFmpegException instead of returning false; an empty value is a syntax
    // error quoting the line and prefixed with the file path.
    engine.ApplyPreset("fpre", syntax);
    ADD_FAILURE() << "empty value accepted";
  } catch (const FFmpegException& error) {
    EXPECT_EQ(std::string(error.what()), syntax + ": Invalid syntax: \"g=\"");
  }
  const std::string unknown = folder.File("unknown.ffpreset");
  WriteFileBytes(unknown, "frobnicate = 3\n");
  try {
    // An unknown name is reported with the raw line and how it was split into name and value.
    engine.ApplyPreset("fpre", unknown);
    ADD_FAILURE() << "unknown option accepted";
  } catch (const FFmpegException& error) {
    EXPECT_EQ(std::string(error.what()),
              unknown + ": Invalid option or argument: \"frobnicate = 3\", parsed as \"frobnicate\" = \"3\"");
  }
  // "fpre" never looks at the built-in presets.
  EXPECT_THROW(engine.ApplyPreset("fpre", "libx264-mp4"), FFmpegException);
}

// One target case: options set before the target, the target name, and the expected settings; an
// empty codec string means the target picks no codec.
struct TTargetCase {
  std::vector<std::pair<const char*, const char*>> Before;
  const char* Target;
  int Width, Height;
  AVRational Rate;
  const char* VideoCodec;
  const char* AudioCodec;
  const char* Format;
};

TEST_F(GenericOptionsTest, TargetsSetTheDiscSettings) {
  const TTargetCase cases[] = {
      {{}, "pal-dvd", 720, 576, {25, 1}, "mpeg2video", "ac3", "dvd"},
      {{{"r", "30000/1001"}}, "vcd", 352, 240, {30000, 1001}, "mpeg1video", "mp2", "vcd"},
      {{{"r", "25"}}, "vcd", 352, 288, {25, 1}, "mpeg1video", "mp2", "vcd"},
      {{}, "film-svcd", 480, 480, {24000, 1001}, "mpeg2video", "mp2", "svcd"},
      {{}, "ntsc-dv", 720, 480, {30000, 1001}, "", "", "dv"},
      {{{"r", "12"}}, "dv50", 720, 480, {30000, 1001}, "", "", "dv"},  // fallback "ntsc"
  };
  for (const TTargetCase& c : cases) {
    SCOPED_TRACE(c.Target);
    TCustomFFmpeg engine;
    // The options are applied before "target" because the target reads them to choose its norm.
    for (const auto& [name, value] : c.Before) engine.SetOption(name, value);
    engine.SetOption("target", c.Target);
    const TOptionState& s = engine.Options();
    EXPECT_EQ(s.FrameWidth, c.Width);
    EXPECT_EQ(s.FrameHeight, c.Height);
    EXPECT_EQ(s.FrameRate.num, c.Rate.num);
    EXPECT_EQ(s.FrameRate.den, c.Rate.den);
    EXPECT_EQ(s.VideoCodecName, c.VideoCodec);
    EXPECT_EQ(s.AudioCodecName, c.AudioCodec);
    EXPECT_EQ(s.FileFormat, c.Format);
  }
}

TEST_F(GenericOptionsTest, PalDvdIsAcceptedByTheDvdMuxerAndTheEncoders) {
  TCustomFFmpeg engine;
  engine.SetOption("target", "pal-dvd");
  const TOptionState& s = engine.Options();
  EXPECT_EQ(s.AudioSampleRate, 48000);
  EXPECT_DOUBLE_EQ(s.FrameAspectRatio, 16.0 / 9.0);
  // The 16:9 aspect is assumed and announced at info level.
  EXPECT_NE(Logged(llInfo, "Assuming 16:9 for aspect ratio"), nullptr);
  EXPECT_EQ(engine.Generic().CodecContext(AVMEDIA_TYPE_AUDIO)->bit_rate, 448000);
  EXPECT_EQ(engine.Generic().CodecContext(AVMEDIA_TYPE_VIDEO)->rc_max_rate, 9000000);

  // The container options as the dvd muxer takes them when it opens.
  AVFormatContext* raw = nullptr;
  // A dvd muxer context with no file, only to test which container options it takes.
  ASSERT_GE(lav::avformat_alloc_output_context2(&raw, nullptr, "dvd", nullptr), 0);
  TFormatContextPtr muxer(raw);
  AVDictionary* options = engine.Generic().FormatOptions().release();
  // The generic AVFormatContext options are applied first, then the muxer's private ones; each
  // pass removes the entries it uses.
  ASSERT_GE(lav::av_opt_set_dict(muxer.get(), &options), 0);
  ASSERT_GE(lav::av_opt_set_dict(muxer->priv_data, &options), 0);
  // An empty dictionary shows that no container option from the target went unused.
  EXPECT_EQ(lav::av_dict_count(options), 0) << "every container option was taken";
  lav::av_dict_free(&options);
  int64_t muxrate = 0;
  // muxrate lives in the muxer's private options, while packet_size is a generic context field.
  ASSERT_GE(lav::av_opt_get_int(muxer->priv_data, "muxrate", 0, &muxrate), 0);
  EXPECT_EQ(muxrate, 10080000);
  EXPECT_EQ(muxer->packet_size, 2048u);

  // The ac3 encoder opens with the audio options at 48 kHz.
  const AVCodec* ac3 = nullptr;
  // Strictness 0 is passed directly here, not read from the generic options.
  ASSERT_TRUE(engine.FindCodec(s.AudioCodecName, AVMEDIA_TYPE_AUDIO, true, 0, ac3));
  TCodecContextPtr encoder(lav::avcodec_alloc_context3(ac3));
  encoder->sample_rate = s.AudioSampleRate;
  // A float planar format, which the ac3 encoder accepts, with channels from the option state.
  encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  lav::av_channel_layout_default(&encoder->ch_layout, s.AudioChannels);
  encoder->time_base = {1, s.AudioSampleRate};
  AVDictionary* audio = engine.Generic().CodecOptions(AVMEDIA_TYPE_AUDIO).release();
  // avcodec_open2 removes the options it takes; the dictionary is freed before the assertion so a
  // failed open does not leak it.
  const int opened = lav::avcodec_open2(encoder.get(), ac3, &audio);
  lav::av_dict_free(&audio);
  ASSERT_GE(opened, 0);
  // The target's 448000 reaches the opened encoder through the dictionary.
  EXPECT_EQ(encoder->bit_rate, 448000);
}

TEST_F(GenericOptionsTest, TargetNormFromTheFirstInputsVideo) {
  TCustomFFmpeg engine;
  // A rate of 10 matches neither norm, so the choice has to come from the input.
  engine.SetOption("r", "10");  // tells nothing: the input decides
  engine.SetOption("v", "2");
  TInputFile input;
  input.Media = std::make_unique<TMediaInput>();
  ASSERT_GE(input.Media->Open(MediaPath("ntsc.mp4"), nullptr, nullptr), 0);
  ASSERT_GE(lav::avformat_find_stream_info(input.Media->Context(), nullptr), 0);
  // The input is pushed directly after probing, so SetTarget sees a video stream with no output
  // set up.
  engine.Inputs().push_back(std::move(input));
  // With "auto", the NTSC input decides (240 lines) even though the fallback argument is "pal".
  engine.SetTarget("vcd", "auto", "pal");
  EXPECT_EQ(engine.Options().FrameHeight, 240);
  EXPECT_NE(Logged(llVerbose, "Assuming NTSC for target."), nullptr);
}

}  // namespace
