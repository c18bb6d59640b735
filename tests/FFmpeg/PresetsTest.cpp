// Every built-in preset opens libx264 with its lines in effect: x264 writes its settings into the first
// packet it produces, which is where these tests read them, and the stream's profile and level are what
// the decoder reads from that packet.
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpeg/Presets.h"
#include "FFmpegLoader/CodecLock.h"
#include "support/EngineTest.h"

#include <sstream>

namespace {

// The first packet libx264 gives for a 320x240 picture sequence.
TPacketPtr FirstX264Packet(AVDictionary** options, std::string& failure) {
  // The helper reports trouble through `failure` and a null packet; the comma operator in each
  // early return sets the message and then yields nullptr, so an empty `failure` means a packet
  // came back.
  const AVCodec* x264 = lav::avcodec_find_encoder_by_name("libx264");
  if (!x264) return failure = "no libx264", nullptr;
  TCodecContextPtr encoder(lav::avcodec_alloc_context3(x264));
  encoder->width = 320;
  encoder->height = 240;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->time_base = {1, 25};
  encoder->framerate = {25, 1};
  // Zero lets libavcodec choose the thread count itself.
  encoder->thread_count = 0;
  int result = 0;
  {
    TCodecLock lock;
    // avcodec_open2 removes each entry it takes from `options` and leaves the rest, which the
    // caller counts afterwards to find settings libx264 ignored.
    result = lav::avcodec_open2(encoder.get(), x264, options);
  }
  if (result < 0) return failure = "avcodec_open2: " + std::to_string(result), nullptr;

  TFramePtr frame(lav::av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = 320;
  frame->height = 240;
  if (lav::av_frame_get_buffer(frame.get(), 0) < 0) return failure = "frame", nullptr;
  TPacketPtr packet(lav::av_packet_alloc());
  // Forty pictures are sent, then on i == 40 a null frame drains the encoder, because libx264 may
  // hold back its first packet while it looks ahead; the loop returns on the first packet either
  // way.
  for (int i = 0; i <= 40; ++i) {
    if (i < 40) {
      // The encoder may still hold a reference to the previous picture's buffer; making the frame
      // writable first keeps the new picture's bytes out of that buffer.
      lav::av_frame_make_writable(frame.get());
      // Luma is 320x240 and each 4:2:0 chroma plane 160x120; the value x + 3y + 5i wraps in a byte
      // and changes with i, so each picture differs from the last (x = 2, y = 1, i = 4 gives 25).
      for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane ? 120 : 240); ++y)
          for (int x = 0; x < (plane ? 160 : 320); ++x)
            frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>(x + y * 3 + i * 5);
      frame->pts = i;
    }
    if (lav::avcodec_send_frame(encoder.get(), i < 40 ? frame.get() : nullptr) < 0)
      return failure = "send", nullptr;
    // Zero means a packet is ready; any other result, such as the library asking for more input,
    // moves on to the next picture.
    if (lav::avcodec_receive_packet(encoder.get(), packet.get()) == 0) return packet;
  }
  return failure = "no packet", nullptr;
}

std::string X264Settings(const AVPacket* packet, std::string& failure) {
  // The packet is copied with its size rather than as a C string, because it holds zero bytes
  // before the settings text.
  const std::string data(reinterpret_cast<const char*>(packet->data), packet->size);
  const size_t start = data.find("options: ");
  if (start == std::string::npos) return failure = "no settings in the first packet", "";
  // The text runs from just after the 9 characters of "options: " to the next zero byte; with
  // none, find returns npos and substr keeps everything to the end of the packet.
  return data.substr(start + 9, data.find('\0', start) - start - 9);
}

// The profile name and level the H.264 decoder reads from the packet's sequence header.
std::pair<std::string, int> StreamProfile(const AVPacket* packet, std::string& failure) {
  const AVCodec* h264 = lav::avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!h264) return failure = "no H.264 decoder", std::pair<std::string, int>();
  TCodecContextPtr decoder(lav::avcodec_alloc_context3(h264));
  // One thread keeps the parsed profile on this context rather than a worker's copy.
  decoder->thread_count = 1;  // the profile lands on this context, not a worker's copy
  {
    TCodecLock lock;
    if (lav::avcodec_open2(decoder.get(), h264, nullptr) < 0) return failure = "decoder", std::pair<std::string, int>();
  }
  // Sending the packet is enough: the decoder reads the sequence header then, and no frame is
  // received.
  if (lav::avcodec_send_packet(decoder.get(), packet) < 0) return failure = "decode", std::pair<std::string, int>();
  const char* name = lav::av_get_profile_name(h264, decoder->profile);
  // A profile number the library has no name for comes back as its digits, so a mismatch still
  // prints something.
  return {name ? name : std::to_string(decoder->profile), decoder->level};
}

struct TPresetCase {
  const char* Name;
  const char* Profile;  // as the decoder names it
  // level_idc; where the preset sets none, x264 picks 13 for 320x240 at 25 fps, higher for 8 or 16 references
  int Level;
  const char* Expected;  // x264 settings, space-separated name=value
};

// The rows that tell each preset apart from x264's own defaults (cabac=1 ref=3 me=hex subme=7 bframes=3).
const TPresetCase kPresetCases[] = {
    {"libx264-baseline", "Constrained Baseline", 13, "cabac=0 bframes=0 8x8dct=0 weightp=0"},
    {"libx264-default", "High", 13, "cabac=1 ref=3 me=hex subme=7 trellis=1 bframes=3 direct=1 weightp=2 b_pyramid=0"},
    {"libx264-fast", "High", 13, "ref=2 subme=6 me=hex"},
    {"libx264-fast_firstpass", "Main", 13, "ref=1 subme=2 trellis=0 8x8dct=0 me=hex b_pyramid=0"},
    {"libx264-faster", "High", 13, "ref=2 subme=4 mixed_ref=0 weightp=1"},
    {"libx264-faster_firstpass", "Main", 13, "ref=1 subme=2 8x8dct=0 b_pyramid=0"},
    {"libx264-fastfirstpass", "Main", 13, "ref=1 subme=2 me=dia b_pyramid=0"},
    {"libx264-hq", "High", 13, "me=umh subme=8 ref=4 bframes=16 b_adapt=2 direct=3 b_pyramid=0"},
    {"libx264-ipod320", "Constrained Baseline", 13, "cabac=0 bframes=0 8x8dct=0 weightp=0 vbv_maxrate=768 vbv_bufsize=3000"},
    {"libx264-ipod640", "Constrained Baseline", 30, "cabac=0 bframes=0 8x8dct=0 vbv_maxrate=10000 vbv_bufsize=10000"},
    {"libx264-lossless_fast", "High 4:4:4 Predictive", 13, "cabac=0 qp=0 bframes=0 ref=1 8x8dct=0 me=hex subme=3"},
    {"libx264-lossless_max", "High 4:4:4 Predictive", 13, "cabac=0 qp=0 bframes=0 ref=1 8x8dct=0 me=esa subme=9"},
    {"libx264-lossless_medium", "High 4:4:4 Predictive", 13, "cabac=0 qp=0 bframes=0 ref=1 8x8dct=0 me=hex subme=5"},
    {"libx264-lossless_slow", "High 4:4:4 Predictive", 13, "cabac=0 qp=0 bframes=0 ref=1 8x8dct=0 me=umh subme=6"},
    {"libx264-lossless_slower", "High 4:4:4 Predictive", 13, "cabac=0 qp=0 bframes=0 ref=1 8x8dct=0 me=umh subme=8"},
    {"libx264-lossless_ultrafast", "High 4:4:4 Predictive", 13, "cabac=0 qp=0 bframes=0 ref=1 8x8dct=0 me=dia subme=0"},
    {"libx264-main", "Main", 13, "cabac=1 8x8dct=0"},
    {"libx264-max", "High", 22, "me=tesa subme=10 ref=16 bframes=16 trellis=2 fast_pskip=0 me_range=24 b_pyramid=0"},
    {"libx264-medium", "High", 13, "me=hex subme=7 ref=3 trellis=1"},
    {"libx264-medium_firstpass", "Main", 13, "ref=1 subme=2 trellis=0 b_pyramid=0"},
    {"libx264-normal", "High", 13, "subme=6 ref=2 bframes=16 direct=3 trellis=0 b_pyramid=0"},
    {"libx264-placebo", "High", 22, "me=tesa subme=10 ref=16 fast_pskip=0"},
    {"libx264-placebo_firstpass", "Main", 13, "me=tesa ref=1 bframes=16 b_pyramid=0"},
    {"libx264-slow", "High", 13, "me=umh subme=8 ref=5 b_adapt=2 direct=3"},
    {"libx264-slow_firstpass", "Main", 13, "ref=1 subme=2 me=hex b_pyramid=0"},
    {"libx264-slower", "High", 21, "me=umh subme=9 ref=8 trellis=2"},
    {"libx264-slower_firstpass", "Main", 13, "me=umh ref=1 subme=2 b_pyramid=0"},
    {"libx264-slowfirstpass", "Main", 13, "ref=1 bframes=16 b_pyramid=0"},
    {"libx264-superfast", "High", 13, "me=dia subme=1 ref=1 trellis=0"},
    {"libx264-superfast_firstpass", "Main", 13, "me=dia ref=1 subme=2 b_pyramid=0"},
    {"libx264-ultrafast", "Constrained Baseline", 13, "cabac=0 me=dia subme=0 bframes=0 ref=1 8x8dct=0"},
    {"libx264-ultrafast_firstpass", "Main", 13, "me=dia bframes=0 ref=1"},
    {"libx264-veryfast", "High", 13, "me=hex subme=2 ref=1 trellis=0"},
    {"libx264-veryfast_firstpass", "Main", 13, "me=dia ref=1 subme=2 b_pyramid=0"},
    {"libx264-veryslow", "High", 22, "me=umh subme=10 ref=16 bframes=8 me_range=24"},
    {"libx264-veryslow_firstpass", "Main", 13, "me=umh ref=1 bframes=8 b_pyramid=0"},
    {"libx264-psp", "Main", 30, "cabac=1 me=umh subme=7 bframes=3 keyint=250 bitrate=1250 ref=1 trellis=2 vbv_maxrate=1500 "
     "vbv_bufsize=4000 8x8dct=0 weightp=0 weightb=0 b_pyramid=0 mixed_ref=0"},
    {"libx264-ps3", "Main", 30, "cabac=1 me=umh subme=7 bframes=3 ref=1 vbv_maxrate=3500 vbv_bufsize=4000 8x8dct=0 weightp=0 "
     "weightb=0 b_pyramid=0"},
    {"libx264-ipod", "Constrained Baseline", 30, "cabac=0 bframes=0 8x8dct=0 weightp=0 me=umh ref=1 bitrate=1000 vbv_maxrate=1250"},
    {"libx264-mp4", "Main", 30, "cabac=1 me=umh subme=7 bframes=3 keyint=250 bitrate=1250 ref=1 trellis=2 vbv_maxrate=1500 "
     "vbv_bufsize=4000 8x8dct=0 weightp=0 weightb=0 b_pyramid=0 mixed_ref=0"},
};

// What the shared lines give in every preset that has them (rate-control rows only outside constant-qp).
const char* const kSharedRows = "keyint=250 keyint_min=25 scenecut=40 chroma_me=1";
// These rows are expected only for presets that do not fix qp=0.
const char* const kSharedRateRows = "qcomp=0.60 qpmin=10 qpmax=51 qpstep=4";

class PresetsTest : public EngineTest {};

TEST_F(PresetsTest, EveryPresetOpensLibx264WithItsLinesInEffect) {
  // The table must cover every built-in preset, so a preset added without a row fails here.
  ASSERT_EQ(std::size(kPresetCases), BuiltInPresets().size());
  for (const TPresetCase& c : kPresetCases) {
    SCOPED_TRACE(c.Name);
    const TOptionsPreset* preset = FindBuiltInPreset(c.Name);
    ASSERT_NE(preset, nullptr);
    TCustomFFmpeg engine;
    engine.SetOption("vpre", c.Name);
    // The dictionary is released to a raw pointer because avcodec_open2 may replace it; it is
    // freed below before any assertion can return.
    AVDictionary* options = engine.Generic().CodecOptions(AVMEDIA_TYPE_VIDEO).release();
    std::string failure;
    const TPacketPtr packet = FirstX264Packet(&options, failure);
    // What is left after the open is what libx264 did not take, and it must be nothing.
    const int unused = lav::av_dict_count(options);
    lav::av_dict_free(&options);
    // The check comes after the free so that an early return does not leak the dictionary; passing
    // it also means the packet is not null.
    ASSERT_EQ(failure, "");
    EXPECT_EQ(unused, 0) << "libx264 left options unused";
    const std::string settings = X264Settings(packet.get(), failure);
    // Both helpers write the same `failure`, so one check covers either of them.
    const auto [profile, level] = StreamProfile(packet.get(), failure);
    ASSERT_EQ(failure, "");
    EXPECT_EQ(profile, c.Profile);
    EXPECT_EQ(level, c.Level);

    std::string expected = c.Expected;
    // Presets whose text has g=250 carry the shared lines, so their rows are added to the
    // expectation, and the rate rows only when the text also lacks qp=0.
    if (preset->Text.find("g=250") != std::string::npos) {
      // x264 names its GOP kind only when it codes B-frames.
      if (settings.find("open_gop=") != std::string::npos) expected += " open_gop=0";
      expected += std::string(" ") + kSharedRows;
      if (preset->Text.find("qp=0") == std::string::npos) expected += std::string(" ") + kSharedRateRows;
    }
    // Spaces on both ends make each row match a whole token: " ref=1 " is not found in " ref=16 ",
    // but it is found in " ref=1 " at either end of the settings.
    const std::string padded = " " + settings + " ";
    std::istringstream rows(expected);
    // Each expected row must appear somewhere, in any order; other settings x264 writes are not
    // checked.
    for (std::string row; rows >> row;) EXPECT_NE(padded.find(" " + row + " "), std::string::npos) << row << " in " << settings;
  }
}

}  // namespace
