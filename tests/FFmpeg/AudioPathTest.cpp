/*
 * Tests of TAudioPath, which turns decoded audio into a target sample rate, sample format, channel
 * layout and frame size, applies a volume and stamps frames with sample-counting time stamps.
 * RunClip decodes a clip, pushes each frame with its pts rescaled to samples, pulls whatever is
 * ready after every push, then pushes null to flush and expects Ended. S16Frame and S16Samples
 * build and flatten interleaved 16-bit frames so sample values can be checked exactly. Every run
 * reopens the fixture's single path with Open before pushing.
 */
#include "FFmpeg/AudioPath.h"

#include "FFmpeg/CodecContext.h"
#include "support/EngineTest.h"
#include "support/MediaFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The layout is the default one for the channel count.
TAudioPathFormat AudioFormat(int rate, AVSampleFormat format, int channels) {
  return {rate, format, TChannelLayout::Default(channels)};
}

// Every frame the path hands out once pushed frames have gone in.
void PullAll(TAudioPath& path, std::vector<TFramePtr>& out) {
  // A fresh frame is allocated for each pull because the filled one is moved into out; the loop
  // stops at the first Pull that returns false.
  for (TFramePtr frame(lav::av_frame_alloc()); path.Pull(frame.get()); frame.reset(lav::av_frame_alloc()))
    out.push_back(std::move(frame));
}

// Runs a clip's first audio stream through the path; inputSamples gets the decoded count per channel.
std::vector<TFramePtr> RunClip(const std::string& name, TAudioPath& path, const TAudioPathFormat& target,
                               int frameSize, int volume, int64_t* inputSamples = nullptr,
                               int* inputRate = nullptr) {
  ClipDecoder clip(name, AVMEDIA_TYPE_AUDIO);
  std::vector<TFramePtr> out;
  // An unopenable clip yields an empty vector, which callers catch by asserting the result is not
  // empty.
  if (!clip.IsOpen()) return out;
  const AVCodecContext* decoder = clip.Decoder();
  path.Open({decoder->sample_rate, decoder->sample_fmt, TChannelLayout(decoder->ch_layout)}, target, frameSize,
            volume);
  if (inputRate) *inputRate = decoder->sample_rate;
  int64_t samples = 0;
  TFramePtr frame(lav::av_frame_alloc());
  while (clip.Next(frame.get())) {
    samples += frame->nb_samples;
    // Rescaling to 1/sample_rate makes pts count samples: with a time base of 1/90000, a timestamp
    // of 90000 at 44100 Hz becomes 44100.
    frame->pts = lav::av_rescale_q(frame->best_effort_timestamp, clip.Stream()->time_base,
                                   AVRational{1, decoder->sample_rate});
    path.Push(frame.get());
    PullAll(path, out);
  }
  // The null push flushes the samples still waiting, which may form a last, shorter frame.
  path.Push(nullptr);
  PullAll(path, out);
  EXPECT_TRUE(path.Ended());
  if (inputSamples) *inputSamples = samples;
  return out;
}

// Interleaved signed 16-bit samples as one frame.
TFramePtr S16Frame(const std::vector<int16_t>& samples, int channels, int rate, int64_t pts) {
  TFramePtr frame(lav::av_frame_alloc());
  frame->format = AV_SAMPLE_FMT_S16;
  frame->sample_rate = rate;
  // Samples are interleaved, so the vector's length is divided by the channel count: 24 values in
  // stereo give 12 samples.
  frame->nb_samples = static_cast<int>(samples.size()) / channels;
  lav::av_channel_layout_default(&frame->ch_layout, channels);
  frame->pts = pts;
  EXPECT_GE(lav::av_frame_get_buffer(frame.get(), 0), 0);
  // S16 is a packed format, so every channel lives in data[0].
  std::copy(samples.begin(), samples.end(), reinterpret_cast<int16_t*>(frame->data[0]));
  return frame;
}

std::vector<int16_t> S16Samples(const std::vector<TFramePtr>& frames) {
  std::vector<int16_t> samples;
  for (const TFramePtr& frame : frames) {
    const auto* data = reinterpret_cast<const int16_t*>(frame->data[0]);
    // Each frame contributes nb_samples times its channel count of interleaved values.
    samples.insert(samples.end(), data, data + frame->nb_samples * frame->ch_layout.nb_channels);
  }
  return samples;
}

class AudioPathTest : public EngineTest {
protected:
  TAudioPath path;
};

TEST_F(AudioPathTest, ClipsComeOutInTheEncodersFormatAndFrameSize) {
  struct Target {
    int rate;
    AVSampleFormat format;
    int channels;
    int frameSize;
  };
  // A frame size of 0 asks for no fixed size, so only positive sample counts are checked for that
  // target.
  const Target targets[] = {{48000, AV_SAMPLE_FMT_S16, 1, 1152},
                            {48000, AV_SAMPLE_FMT_FLTP, 2, 1024},
                            {22050, AV_SAMPLE_FMT_S16, 2, 0}};
  for (const char* name : {"audio.wav", "audio.mp3", "clip.mp4"}) {
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(name) + " -> " + std::to_string(t.rate) + " " +
                   lav::av_get_sample_fmt_name(t.format) + " " + std::to_string(t.channels) + "ch /" +
                   std::to_string(t.frameSize));
      int64_t in = 0;
      int inRate = 0;
      const std::vector<TFramePtr> frames =
          RunClip(name, path, AudioFormat(t.rate, t.format, t.channels), t.frameSize, 256, &in, &inRate);
      ASSERT_FALSE(frames.empty());
      int64_t total = 0;
      for (size_t i = 0; i < frames.size(); ++i) {
        const AVFrame* frame = frames[i].get();
        // Only the last frame may be shorter than the frame size.
        if (t.frameSize > 0 && i + 1 < frames.size()) {
          ASSERT_EQ(frame->nb_samples, t.frameSize) << i;
        }
        ASSERT_GT(frame->nb_samples, 0);
        if (t.frameSize > 0) {
          ASSERT_LE(frame->nb_samples, t.frameSize);
        }
        ASSERT_EQ(frame->format, t.format);
        ASSERT_EQ(frame->sample_rate, t.rate);
        ASSERT_EQ(frame->ch_layout.nb_channels, t.channels);
        // Time stamps count the samples handed out.
        ASSERT_EQ(frame->pts, frames[0]->pts + total) << i;
        total += frame->nb_samples;
      }
      EXPECT_EQ(total, path.SamplesOut());
      // The output count should equal the input count scaled by the rate ratio, within 64 samples:
      // 3 seconds at 44100 Hz, which is 132300 samples, should give about 144000 at 48000 Hz.
      EXPECT_NEAR(static_cast<double>(total), static_cast<double>(in) * t.rate / inRate, 64.0);
    }
  }
}

TEST_F(AudioPathTest, AnAacEncoderTakesEveryFrame) {
  const AVCodec* codec = lav::avcodec_find_encoder_by_name("aac");
  ASSERT_NE(codec, nullptr);
  TOpenCodecPtr encoder = AllocCodecContext(codec);
  encoder->sample_rate = 48000;
  encoder->sample_fmt = codec->sample_fmts[0];
  lav::av_channel_layout_default(&encoder->ch_layout, 1);
  encoder->bit_rate = 64000;
  ASSERT_GE(OpenCodec(encoder.get()), 0);
  // The opened encoder reports the frame size it needs, and the path is asked for exactly that.
  ASSERT_GT(encoder->frame_size, 0);

  const TAudioPathFormat target{encoder->sample_rate, encoder->sample_fmt, TChannelLayout(encoder->ch_layout)};
  const std::vector<TFramePtr> frames = RunClip("clip.mp4", path, target, encoder->frame_size, 256);
  ASSERT_GT(frames.size(), 100u);
  TPacketPtr packet(lav::av_packet_alloc());
  int packets = 0;
  const auto drain = [&] {
    while (lav::avcodec_receive_packet(encoder.get(), packet.get()) >= 0) {
      ++packets;
      lav::av_packet_unref(packet.get());
    }
  };
  for (const TFramePtr& frame : frames) {
    // An encoder with a fixed frame size refuses frames of any other size except the last, so each
    // send succeeding shows the path's frames fit.
    ASSERT_GE(lav::avcodec_send_frame(encoder.get(), frame.get()), 0);
    drain();
  }
  ASSERT_GE(lav::avcodec_send_frame(encoder.get(), nullptr), 0);
  drain();
  // Once the encoder is flushed, every frame sent has yielded at least one packet.
  EXPECT_GE(packets, static_cast<int>(frames.size()));
}

// The clips hold 440 Hz on the left and 660 Hz on the right: a swap or a mix shows in the crossings.
TEST_F(AudioPathTest, ChannelsKeepTheirPlaceThroughResamplingToPlanarSamples) {
  const std::vector<TFramePtr> frames =
      RunClip("audio.wav", path, AudioFormat(48000, AV_SAMPLE_FMT_FLTP, 2), 1024, 256);
  ASSERT_FALSE(frames.empty());
  int crossings[2] = {};
  float previous[2] = {};
  for (const TFramePtr& frame : frames)
    for (int channel = 0; channel < 2; ++channel) {
      const auto* samples = reinterpret_cast<const float*>(frame->data[channel]);
      for (int i = 0; i < frame->nb_samples; ++i) {
        // A change of sign between neighbouring samples counts as one crossing; previous carries
        // across frame boundaries and starts at 0.
        if ((previous[channel] < 0) != (samples[i] < 0)) ++crossings[channel];
        previous[channel] = samples[i];
      }
    }
  // Two crossings per period over 3 seconds.
  EXPECT_NEAR(crossings[0], 2 * 440 * 3, 10);
  // The tolerance of 10 absorbs the crossings at the clip's start and end.
  EXPECT_NEAR(crossings[1], 2 * 660 * 3, 10);
}

TEST_F(AudioPathTest, VolumeScalesSixteenBitSamplesExactlyWithClipping) {
  const std::vector<int16_t> input = {0,     1,     -1,    2,      -2,     127,    -128,  255,  -255,
                                      1000,  -1000, 12345, -12345, 16383,  -16384, 16384, -16385, 20000,
                                      32767, -32768, 3,    -3,     32000,  -32000};
  // 256 is unity gain, 0 is silence, 512 doubles and 4096 multiplies by 16.
  for (int volume : {0, 1, 77, 255, 300, 512, 1000, 4096}) {
    SCOPED_TRACE(volume);
    path.Open(AudioFormat(44100, AV_SAMPLE_FMT_S16, 2), AudioFormat(44100, AV_SAMPLE_FMT_S16, 2), 0, volume);
    path.Push(S16Frame(input, 2, 44100, 0).get());
    path.Push(nullptr);
    std::vector<TFramePtr> frames;
    PullAll(path, frames);
    std::vector<int16_t> expected;
    for (int16_t sample : input)
      expected.push_back(static_cast<int16_t>(std::clamp((sample * volume + 128) >> 8, -32768, 32767)));
    EXPECT_EQ(S16Samples(frames), expected);
  }
}

TEST_F(AudioPathTest, VolumeFiveTwelveDoublesAClip) {
  const TAudioPathFormat wav = AudioFormat(44100, AV_SAMPLE_FMT_S16, 2);
  const std::vector<int16_t> plain = S16Samples(RunClip("audio.wav", path, wav, 0, 256));
  const std::vector<int16_t> doubled = S16Samples(RunClip("audio.wav", path, wav, 0, 512));
  // Frame size 0 keeps the 3 seconds of 44100 Hz stereo unchanged in length.
  ASSERT_EQ(plain.size(), 3u * 44100u * 2u);
  ASSERT_EQ(doubled.size(), plain.size());
  size_t differing = 0;
  for (size_t i = 0; i < plain.size(); ++i)
    if (doubled[i] != std::clamp(plain[i] * 2, -32768, 32767)) ++differing;
  EXPECT_EQ(differing, 0u);
}

// Placing moves the time line at the next sample to come; the samples waiting keep their place, and a frame
// across the jump keeps the time of its first sample. A place behind what was handed out already would overlap
// it: the samples follow on from it instead.
TEST_F(AudioPathTest, PlacingMovesTheTimeLineButNeverBackOverWhatWasHandedOut) {
  path.Open(AudioFormat(44100, AV_SAMPLE_FMT_S16, 1), AudioFormat(44100, AV_SAMPLE_FMT_S16, 1), 1024);
  std::vector<TFramePtr> out;
  // After the first frame, which gives the origin, the path keeps its own time line.
  const auto push = [&](int count, int16_t value) {
    // The pts of 99999 on later frames is ignored, since only the first frame sets the origin.
    path.Push(S16Frame(std::vector<int16_t>(count, value), 1, 44100, value == 1 ? 0 : 99999).get());
    PullAll(path, out);
  };
  push(1500, 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->pts, 0);
  // 1500 samples less one 1024-sample frame leaves 476 waiting.
  EXPECT_EQ(path.Waiting(), 476);
  path.PlaceNext(10000);  // the next sample to come lands at 10476
  EXPECT_EQ(path.Position(), 10000 + 476);
  push(600, 2);
  push(1024, 3);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1]->pts, 1024);
  // The 600 twos make 1076 waiting, so frame 1 (476 ones and 548 twos) keeps pts 1024 and 52 twos
  // wait. With the 1024 threes added, frame 2 starts at the 549th two, at 10476 + 548 = 11024.
  EXPECT_EQ(out[2]->pts, 10476 + 548);
  // Placing at 0 lies behind what has already been handed out, so the next frame follows straight
  // on at 11024 + 1024.
  path.PlaceNext(0);
  push(1024, 4);
  push(1024, 5);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[3]->pts, 11024 + 1024);
  EXPECT_EQ(out[4]->pts, 11024 + 2048);
  // Every sample still comes out, once, in order.
  const std::vector<int16_t> samples = S16Samples(out);
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 1), 1500);
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 4), 1024);
  // The pushed values rise from 1 to 5, so sorted output shows no sample was reordered or
  // repeated.
  EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end()));
}

TEST_F(AudioPathTest, AFormatChangeMidStreamKeepsEverySample) {
  path.Open(AudioFormat(44100, AV_SAMPLE_FMT_S16, 2), AudioFormat(48000, AV_SAMPLE_FMT_S16, 1), 1152);
  std::vector<TFramePtr> frames;
  for (int i = 0; i < 10; ++i) {
    // Ten frames of 4410 stereo samples make one second at 44100 Hz. With the one second of 48 kHz
    // mono that follows, about 2 × 48000 samples should come out.
    path.Push(S16Frame(std::vector<int16_t>(2 * 4410, 1000), 2, 44100, i * 4410).get());
    PullAll(path, frames);
  }
  // Now mono at 48 kHz, as a decoder may switch to mid-stream.
  for (int i = 0; i < 10; ++i) {
    path.Push(S16Frame(std::vector<int16_t>(4800, -1000), 1, 48000, 4800 + i * 4800).get());
    PullAll(path, frames);
  }
  // The source format follows the incoming frames after the switch.
  EXPECT_EQ(path.Source().SampleRate, 48000);
  EXPECT_EQ(path.Source().Layout.Channels(), 1);
  path.Push(nullptr);
  PullAll(path, frames);
  int64_t total = 0;
  for (const TFramePtr& frame : frames) total += frame->nb_samples;
  EXPECT_NEAR(static_cast<double>(total), 2 * 48000.0, 64.0);
  EXPECT_TRUE(path.Ended());
}

}  // namespace
