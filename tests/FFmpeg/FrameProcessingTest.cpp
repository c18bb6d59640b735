// Conversions that reach into the frames: the hook painting pictures, previews of encoded pictures, the
// video sync's counters, volume, the refusals of copied streams, and two-pass log files.
#include "FFmpeg/ConvertCheck.h"
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/Lav.h"
#include "support/TempDir.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace {

// The painted rectangle, in pixels of the 320×240 clip.
constexpr int kLeft = 40, kTop = 30, kRight = 120, kBottom = 90;

void Paint(TBitmap& bitmap, uint8_t b, uint8_t g, uint8_t r) {
  for (int y = kTop; y < kBottom; ++y)
    for (int x = kLeft; x < kRight; ++x) {
      uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
      pixel[0] = b;
      pixel[1] = g;
      pixel[2] = r;
    }
}

// Near pure red at (x, y): what a red rectangle looks like after a trip through YUV.
bool Red(const TBitmap& bitmap, int x, int y) {
  const uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
  return pixel[2] > 200 && pixel[1] < 60 && pixel[0] < 60;
}

uint64_t Hash(const TBitmap& bitmap) {
  uint64_t hash = 1469598103934665603ull;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < 3 * bitmap.Width(); ++x) hash = (hash ^ bitmap.ScanLine(y)[x]) * 1099511628211ull;
  return hash;
}

struct TPicture {
  bool RectangleRed = false;  // the middle of the rectangle
  bool OutsideRed = false;    // a point beside it
  uint64_t Hash = 0;
};

class FrameProcessingTest : public ConversionTest {
protected:
  TempDir dir;

  bool Run(TCustomFFmpeg& engine, const std::string& input, const std::string& output,
           const std::function<void(TCustomFFmpeg&)>& settings = nullptr) {
    if (!engine.OpenInput(input)) return false;
    if (settings) settings(engine);
    if (engine.OpenOutput(output, false) < 1) return false;
    engine.StartConvert(false);
    return engine.Finished();
  }

  // Every picture of a converted file as the hook of another conversion sees it.
  std::vector<TPicture> Pictures(const std::string& path) {
    std::vector<TPicture> pictures;
    TCustomFFmpeg reader;
    reader.SetHookCallback([&](void*, TBitmap& bitmap, int, int64_t, bool& update, bool&) {
      update = false;
      pictures.push_back({Red(bitmap, (kLeft + kRight) / 2, (kTop + kBottom) / 2), Red(bitmap, kRight + 20, kTop),
                          Hash(bitmap)});
    });
    EXPECT_TRUE(Run(reader, path, dir.File("read " + std::to_string(++reads) + ".mkv"),
                    [](TCustomFFmpeg& e) { e.SetVideoCodec("ffv1"); }))
        << reader.ErrorMessage();
    return pictures;
  }
  int reads = 0;
};

struct THookCase {
  const char* Name;
  const char* Output;
  const char* Codec;
  bool Update;      // what the handler answers
  int StopAt;       // the frame at which it asks for no more calls; 0: never
  int ThrowAt;      // the frame at which it raises after painting; 0: never
};

// A handler paints a red rectangle into each picture; what it answers decides which pictures keep it.
TEST_F(FrameProcessingTest, TheHookPaintsPicturesAsItsHandlerAnswers) {
  const THookCase cases[] = {
      {"paints into ffv1", "paint.mkv", "ffv1", true, 0, 0},
      {"paints into huffyuv", "paint.avi", "huffyuv", true, 0, 0},
      {"update false", "unchanged.mkv", "ffv1", false, 0, 0},
      {"stops at 5", "stopped.mkv", "ffv1", true, 5, 0},
      {"throws at 3", "thrown.mkv", "ffv1", true, 0, 3},
  };
  const std::string plainOutput = dir.File("plain.mkv");
  TCustomFFmpeg plain;
  ASSERT_TRUE(Run(plain, MediaPath("clip.mp4"), plainOutput, [](TCustomFFmpeg& e) { e.SetVideoCodec("ffv1"); }))
      << plain.ErrorMessage();
  const std::vector<TPicture> unhooked = Pictures(plainOutput);
  ASSERT_EQ(unhooked.size(), 75u);
  ASSERT_FALSE(unhooked[0].RectangleRed);

  for (const THookCase& c : cases) {
    SCOPED_TRACE(c.Name);
    logged.clear();
    std::vector<int> calls;
    TCustomFFmpeg engine;
    engine.SetHookCallback([&](void* sender, TBitmap& bitmap, int frame, int64_t, bool& update, bool& stop) {
      EXPECT_EQ(sender, &engine);
      EXPECT_EQ(bitmap.Width(), 320);
      calls.push_back(frame);
      Paint(bitmap, 0, 0, 255);
      update = c.Update;
      stop = frame == c.StopAt;
      if (frame == c.ThrowAt) throw std::runtime_error("boom");
    });
    const std::string output = dir.File(c.Output);
    ASSERT_TRUE(Run(engine, MediaPath("clip.mp4"), output, [&c](TCustomFFmpeg& e) { e.SetVideoCodec(c.Codec); }))
        << engine.ErrorMessage();
    const int expectedCalls = c.StopAt ? c.StopAt : 75;
    ASSERT_EQ(static_cast<int>(calls.size()), expectedCalls);
    for (int i = 0; i < expectedCalls; ++i) EXPECT_EQ(calls[i], i + 1);
    EXPECT_EQ(Logged(llError, "Error occurs OnCustomHook: boom") != nullptr, c.ThrowAt != 0);

    const std::vector<TPicture> pictures = Pictures(output);
    ASSERT_EQ(pictures.size(), 75u);
    for (int i = 0; i < 75; ++i) {
      const int frame = i + 1;
      const bool painted = c.Update && frame != c.ThrowAt && (c.StopAt == 0 || frame <= c.StopAt);
      EXPECT_EQ(pictures[i].RectangleRed, painted) << "frame " << frame;
      EXPECT_FALSE(pictures[i].OutsideRed) << "frame " << frame;
      if (!painted && std::string(c.Codec) == "ffv1") {
        EXPECT_EQ(pictures[i].Hash, unhooked[i].Hash) << "frame " << frame;
      }
    }
  }
}

// Previews come at most once per 100 ms, as bitmaps of the encoded size with blue first.
TEST_F(FrameProcessingTest, PreviewsAreEncodedPicturesAtMostEveryTenthSecond) {
  TCustomFFmpeg engine;
  int previews = 0;
  engine.SetHookCallback([](void*, TBitmap& bitmap, int, int64_t, bool&, bool&) { Paint(bitmap, 255, 0, 0); });
  engine.SetPreviewBitmap(true);
  engine.SetPreviewCallback([&](void* sender, const TBitmap& bitmap, int frame, int64_t pts) {
    ++previews;
    EXPECT_EQ(sender, &engine);
    EXPECT_EQ(bitmap.Width(), 160);
    EXPECT_EQ(bitmap.Height(), 120);
    EXPECT_GE(frame, 1);
    EXPECT_GE(pts, 0);
    // The blue rectangle, halved with the picture.
    const uint8_t* pixel = bitmap.ScanLine((kTop + kBottom) / 4) + 3 * ((kLeft + kRight) / 4);
    EXPECT_GT(pixel[0], 200);
    EXPECT_LT(pixel[1], 60);
    EXPECT_LT(pixel[2], 60);
  });
  const int64_t start = lav::av_gettime_relative();
  ASSERT_TRUE(Run(engine, MediaPath("clip.mp4"), dir.File("preview.avi"), [](TCustomFFmpeg& e) { e.SetFrameSize(160, 120); }))
      << engine.ErrorMessage();
  const double wall = (lav::av_gettime_relative() - start) / 1e6;
  EXPECT_GE(previews, 1);
  EXPECT_LE(previews, static_cast<int>(std::ceil(wall / 0.1)) + 1);
}

// 29.97 pictures per second into 25 drops pictures, into 50 repeats them; the counters say how many.
TEST_F(FrameProcessingTest, VideoSyncCountsDroppedAndRepeatedPictures) {
  const auto input = DecodeFile(MediaPath("ntsc.mp4"));
  const int inputFrames = input.at("video").Frames;
  const double duration = input.at("video").EndSeconds - input.at("video").StartSeconds;
  for (const int rate : {25, 50}) {
    SCOPED_TRACE(rate);
    const std::string output = dir.File("sync " + std::to_string(rate) + ".avi");
    TCustomFFmpeg engine;
    ASSERT_TRUE(Run(engine, MediaPath("ntsc.mp4"), output,
                    [rate](TCustomFFmpeg& e) { e.SetOption("r", std::to_string(rate)); }))
        << engine.ErrorMessage();
    const int frames = DecodeFile(output)["video"].Frames;
    EXPECT_NEAR(frames, std::lround(duration * rate), 1);
    EXPECT_EQ(engine.FramesDropped() - engine.FramesDuplicated(), inputFrames - frames);
    EXPECT_EQ(rate == 25 ? engine.FramesDuplicated() : engine.FramesDropped(), 0);
  }
}

// The 16-bit samples of a wav file's data chunk.
std::vector<int16_t> WavSamples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      std::vector<int16_t> samples(std::min<size_t>(size, bytes.size() - at - 8) / 2);
      std::memcpy(samples.data(), &bytes[at + 8], samples.size() * 2);
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// Each sample becomes (sample × volume + 128) >> 8, clipped to 16 bits.
TEST_F(FrameProcessingTest, VolumeScalesAndClipsSamples) {
  const std::vector<int16_t> source = WavSamples(MediaPath("audio.wav"));
  ASSERT_GT(source.size(), 1000u);
  const int peak = *std::max_element(source.begin(), source.end());
  ASSERT_GT(peak * 2, 4000);
  ASSERT_LT(peak * 2, 32767);
  for (const int volume : {512, 2560}) {
    SCOPED_TRACE(volume);
    const std::string output = dir.File("volume " + std::to_string(volume) + ".wav");
    TCustomFFmpeg engine;
    ASSERT_TRUE(Run(engine, MediaPath("audio.wav"), output, [volume](TCustomFFmpeg& e) { e.SetVolume(volume); }))
        << engine.ErrorMessage();
    const std::vector<int16_t> samples = WavSamples(output);
    ASSERT_EQ(samples.size(), source.size());
    int wrong = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      const int expected = std::clamp((source[i] * volume + 128) >> 8, -32768, 32767);
      wrong += samples[i] != expected;
    }
    EXPECT_EQ(wrong, 0);
    const int outputPeak = *std::max_element(samples.begin(), samples.end());
    EXPECT_EQ(outputPeak, volume == 512 ? 2 * peak : 32767);
  }
}

// Whether every sample from `from` to `to` seconds (of mono 44.1 kHz sound) is silence; none when none is.
bool Silent(const std::vector<int16_t>& samples, double from, double to) {
  const auto first = static_cast<size_t>(from * 44100), last = std::min(samples.size(), static_cast<size_t>(to * 44100));
  return std::all_of(samples.begin() + std::min(first, last), samples.begin() + last, [](int16_t s) { return s == 0; });
}

struct TAudioSyncCase {
  const char* Name;
  const char* Input;
  int Method;
};

// lateaudio.mkv's sound starts at 0.51 s and breaks off from 1.51 s to 2.02 s, its picture runs 0 to 3 s;
// gapaudio.mkv's breaks off for two seconds, longer than the most silence put in at once, from 3.04 s to
// 5.04 s under a picture of 8 s; driftaudio.mkv's sound stamps claim 3.03 s for 3 s of samples. Without a
// sync method the samples follow each other as they come (WAV keeps no time stamps); method 1 fills the late
// start and the holes with silence, so the sound lasts as long as the picture, and none of the sound after a
// hole lands in it; above 1 the resampler also absorbs a drift too small to pad, by at most that many samples
// a second.
TEST_F(FrameProcessingTest, AudioSyncFillsTheSoundsTimeLine) {
  const TAudioSyncCase cases[] = {
      {"late, no sync", "lateaudio.mkv", 0},
      {"late, padded", "lateaudio.mkv", 1},
      {"long gap, padded", "gapaudio.mkv", 1},
      {"drift, padded", "driftaudio.mkv", 1},
      {"drift, compensated", "driftaudio.mkv", 1000},
  };
  std::map<std::string, size_t> lengths;
  for (const TAudioSyncCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto input = DecodeFile(MediaPath(c.Input));
    const TDecodedStream& sound = input.at("audio");
    ASSERT_EQ(sound.Channels, 1);
    ASSERT_EQ(sound.SampleRate, 44100);
    const std::string output = dir.File(std::string(c.Name) + ".wav");
    TCustomFFmpeg engine;
    ASSERT_TRUE(Run(engine, MediaPath(c.Input), output,
                    [&c](TCustomFFmpeg& e) { e.SetOption("async", std::to_string(c.Method)); }))
        << engine.ErrorMessage();
    const std::vector<int16_t> samples = WavSamples(output);
    lengths[c.Name] = samples.size();
    const double picture = input.at("video").EndSeconds;
    if (std::string(c.Input) == "lateaudio.mkv") {
      ASSERT_NEAR(sound.StartSeconds, 0.51, 0.01);
      ASSERT_LT(static_cast<double>(sound.Samples) / 44100, picture - 0.9);
      if (c.Method == 0) {
        EXPECT_EQ(samples.size(), static_cast<size_t>(sound.Samples));
        EXPECT_FALSE(Silent(samples, 0, 0.1));
      } else {
        EXPECT_NEAR(static_cast<double>(samples.size()) / 44100, picture, 0.03);
        EXPECT_TRUE(Silent(samples, 0, 0.5));
        EXPECT_FALSE(Silent(samples, 0.52, 0.6));
        EXPECT_TRUE(Silent(samples, 1.52, 2.0));
        EXPECT_FALSE(Silent(samples, 2.03, 2.1));
        EXPECT_FALSE(Silent(samples, picture - 0.1, picture));
      }
    }
    if (std::string(c.Input) == "gapaudio.mkv") {
      ASSERT_NEAR(sound.LongestBreak, 2.0, 0.01);
      EXPECT_NEAR(static_cast<double>(samples.size()) / 44100, picture, 0.06);
      EXPECT_FALSE(Silent(samples, 2.9, 3.0));
      EXPECT_TRUE(Silent(samples, 3.1, sound.AfterBreakSeconds));
      EXPECT_FALSE(Silent(samples, sound.AfterBreakSeconds + 0.05, sound.AfterBreakSeconds + 0.1));
      EXPECT_FALSE(Silent(samples, picture - 0.1, picture));
    }
  }
  // The drift is 1 % of 3 s: 1323 samples.
  const auto compensated = static_cast<double>(lengths["drift, compensated"]);
  const auto padded = static_cast<double>(lengths["drift, padded"]);
  // Method 1 corrects the first drift past 50 samples as a late start, then leaves it.
  EXPECT_NEAR(padded, 3 * 44100, 100);
  EXPECT_GT(compensated - padded, 1323 / 3) << compensated;
  EXPECT_LT(compensated - padded, 1323 + 50);
}

struct TBreakCase {
  const char* Name;
  const char* Input;
  const char* Output;
};

// Without a sync method no samples are added or cut, and the sound keeps the input's time line: its start, its
// end and the break in its time stamps where the input's sound breaks off (gapaudio.mkv from 3.04 s to 5.04 s,
// lateaudio.mkv from 1.51 s to 2.02 s), whatever the encoder's frame size.
TEST_F(FrameProcessingTest, WithoutSyncTheSoundKeepsTheBreaksInItsTimeStamps) {
  const TBreakCase cases[] = {
      {"aac into mkv", "gapaudio.mkv", "gap.mkv"},
      {"aac into mp4", "gapaudio.mkv", "gap.mp4"},
      {"pcm into vorbis", "lateaudio.mkv", "late.mkv"},
  };
  for (const TBreakCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TDecodedStream source = DecodeFile(MediaPath(c.Input)).at("audio");
    ASSERT_GT(source.LongestBreak, 0.5);
    const std::string output = dir.File(c.Output);
    TCustomFFmpeg engine;
    ASSERT_TRUE(Run(engine, MediaPath(c.Input), output)) << engine.ErrorMessage();
    auto streams = DecodeFile(output);
    ASSERT_EQ(streams.count("audio"), 1u);
    const TDecodedStream& sound = streams["audio"];
    EXPECT_EQ(sound.Errors, 0);
    // An encoder's priming and the padding of its last frame move the edges by at most a frame or so.
    EXPECT_NEAR(sound.StartSeconds, source.StartSeconds, 0.03);
    EXPECT_NEAR(sound.EndSeconds, source.EndSeconds, 0.06);
    EXPECT_NEAR(sound.LongestBreak, source.LongestBreak, 0.03);
    EXPECT_NEAR(sound.AfterBreakSeconds, source.AfterBreakSeconds, 0.03);
    EXPECT_NEAR(static_cast<double>(sound.Samples) / sound.SampleRate,
                static_cast<double>(source.Samples) / source.SampleRate, 0.06);
  }
}

struct TStatsCase {
  const char* Name;
  bool Psnr;
  bool Histogram;
};

// "vstats_file" gets a line for each encoded picture; with "psnr" the lines and the last report give the
// pictures' PSNR, with "qphist" the report gives the histogram of their quantisers. The report's figures must
// agree with the lines: both come from what the encoder says of each picture.
TEST_F(FrameProcessingTest, PictureStatisticsGoToTheStatisticsFileAndTheReport) {
  const TStatsCase cases[] = {{"plain", false, false}, {"psnr and histogram", true, true}};
  const std::regex lineFormat(
      "frame= +([0-9]+) q= *([0-9.]+) (PSNR= +([0-9.]+) )?f_size= +([0-9]+) s_size= +([0-9]+)kB "
      "time= ([0-9.]+) br= +([0-9.]+)kbits/s avg_br= +([0-9.]+)kbits/s type= ([IPB])");
  const std::regex reportFormat(
      "frame= +75 fps= *[0-9]+ q=[0-9.]+ L([0-9A-F]{32})?(PSNR=Y:([0-9.]+) U:([0-9.]+) V:([0-9.]+) \\*:([0-9.]+) )?size=");
  for (const TStatsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    logged.clear();
    const std::string stats = dir.File(std::string(c.Name) + ".log");
    const std::string output = dir.File(std::string(c.Name) + ".avi");
    TCustomFFmpeg engine;
    ASSERT_TRUE(Run(engine, MediaPath("clip.mp4"), output, [&](TCustomFFmpeg& e) {
      e.SetOption("vstats_file", stats);
      if (c.Psnr) e.SetOption("psnr", "1");
      if (c.Histogram) e.SetOption("qphist", "1");
    })) << engine.ErrorMessage();

    std::ifstream file(stats);
    std::string text;
    std::vector<int> qpCounts(32);
    int lines = 0;
    int64_t bytes = 0;
    double lumaShare = 0;  // mean squared luma error as a share of the largest
    std::smatch m;
    while (std::getline(file, text)) {
      ++lines;
      ASSERT_TRUE(std::regex_match(text, m, lineFormat)) << text;
      EXPECT_EQ(std::stoi(m[1]), lines);
      const double q = std::stod(m[2]);
      EXPECT_GE(q, 1);
      EXPECT_LE(q, 31);
      ++qpCounts[std::lround(q)];
      EXPECT_EQ(m[3].matched, c.Psnr) << text;
      if (c.Psnr) {
        EXPECT_GT(std::stod(m[4]), 25) << text;
        EXPECT_LT(std::stod(m[4]), 60) << text;
        lumaShare += std::pow(10.0, -std::stod(m[4]) / 10) / 75;
      }
      bytes += std::stoi(m[5]);
      EXPECT_NEAR(std::stod(m[6]), bytes / 1024.0, 0.5) << text;
      EXPECT_NEAR(std::stod(m[7]), lines / 25.0, 1e-3) << text;
      if (lines == 1) {
        EXPECT_EQ(m[10], "I");
      }
    }
    EXPECT_EQ(lines, DecodeFile(output)["video"].Frames);
    EXPECT_EQ(lines, 75);

    const TLoggedLine* report = nullptr;
    for (const TLoggedLine& line : logged)
      if (line.Text.find(" L") != std::string::npos && line.Text.find("size=") != std::string::npos) report = &line;
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(std::regex_search(report->Text, m, reportFormat)) << report->Text;
    EXPECT_EQ(m[1].matched, c.Histogram);
    EXPECT_EQ(m[2].matched, c.Psnr);
    if (c.Histogram) {
      std::string digits;
      for (const int count : qpCounts) digits += "0123456789ABCDEF"[std::lround(std::log2(count + 1.0))];
      EXPECT_EQ(m[1].str(), digits);
    }
    if (c.Psnr) {
      EXPECT_NEAR(std::stod(m[3]), -10 * std::log10(lumaShare), 0.05) << report->Text;
      for (int plane = 4; plane <= 6; ++plane) {
        EXPECT_GT(std::stod(m[plane]), 25) << report->Text;
        EXPECT_LT(std::stod(m[plane]), 60) << report->Text;
      }
    }
  }
}

struct TBitstreamCase {
  const char* Name;
  const char* Input;
  const char* Output;
  std::function<void(TCustomFFmpeg&)> Settings;
  const char* Type;  // the stream compared
};

// Copied packets go through the stream's bitstream filters and none is lost, not even what a filter still
// holds at the end: pcm_rechunk cuts the 132300 samples into chunks of 50000 and hands out the last, partial
// one only when drained.
TEST_F(FrameProcessingTest, BitstreamFiltersLoseNoPacket) {
  const TBitstreamCase cases[] = {
      {"annex b", "clip.mkv", "annexb.ts",
       [](TCustomFFmpeg& e) {
         e.SetVideoCodec("copy");
         e.SetOption("vbsf", "h264_mp4toannexb");
       },
       "video"},
      {"rechunked", "audio.wav", "rechunked.mkv",
       [](TCustomFFmpeg& e) {
         e.SetAudioCodec("copy");
         e.SetOption("absf", "pcm_rechunk=n=50000:p=0");
       },
       "audio"},
  };
  for (const TBitstreamCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string output = dir.File(c.Output);
    TCustomFFmpeg engine;
    ASSERT_TRUE(Run(engine, MediaPath(c.Input), output, c.Settings)) << engine.ErrorMessage();
    const TDecodedStream in = DecodeFile(MediaPath(c.Input)).at(c.Type);
    const TDecodedStream out = DecodeFile(output)[c.Type];
    EXPECT_EQ(out.Errors, 0);
    EXPECT_EQ(out.Frames, std::string(c.Type) == "video" ? in.Frames : 3);
    EXPECT_EQ(out.Samples, in.Samples);
  }
}

struct TSizeChangeCase {
  const char* Name;
  std::function<void(TCustomFFmpeg&)> Settings;
  int Width, Height;
};

// sizes.ts changes from 320×240 to 176×144 pictures halfway: the video path is rebuilt for the new size and
// the output keeps its own size to the end, with every picture of the input's time line.
TEST_F(FrameProcessingTest, APictureSizeChangeMidStreamKeepsTheOutputSize) {
  const TSizeChangeCase cases[] = {
      {"first size", nullptr, 320, 240},
      {"size set", [](TCustomFFmpeg& e) { e.SetFrameSize(160, 120); }, 160, 120},
      {"cropped", [](TCustomFFmpeg& e) { e.SetCropTop(40); e.SetCropBottom(40); }, 320, 160},
  };
  const TDecodedStream input = DecodeFile(MediaPath("sizes.ts")).at("video");
  ASSERT_EQ(input.Width, 320);
  const double duration = input.EndSeconds - input.StartSeconds;
  ASSERT_NEAR(duration, 2.4, 0.05);
  for (const TSizeChangeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string output = dir.File(std::string(c.Name) + ".avi");
    TCustomFFmpeg engine;
    logged.clear();
    ASSERT_TRUE(Run(engine, MediaPath("sizes.ts"), output, c.Settings)) << engine.ErrorMessage();
    // The change is told once, in a line that shows even when the log is quiet.
    const auto changes = std::count_if(logged.begin(), logged.end(), [](const TLoggedLine& line) {
      return line.Text.find("frame size changed") != std::string::npos;
    });
    EXPECT_EQ(changes, 1);
    EXPECT_NE(Logged(llQuiet, "Input Stream #0.0 frame size changed to 176x144, yuv420p"), nullptr);
    const TDecodedStream video = DecodeFile(output)["video"];
    EXPECT_EQ(video.Errors, 0);
    EXPECT_EQ(video.Width, c.Width);
    EXPECT_EQ(video.Height, c.Height);
    EXPECT_EQ(ProbeEntry(output, "v:0", "width"), std::to_string(c.Width));
    EXPECT_EQ(video.Frames, std::lround(duration * 25));
  }
}

// A start time set after the input was opened is the output's: what is decoded before it is left out, and the
// output's time line begins there for pictures and sound alike, as it does for copied streams.
TEST_F(FrameProcessingTest, AnOutputStartTimeBeginsTheOutputsTimeLine) {
  const std::pair<const char*, const char*> codecs[] = {{"", ""}, {"copy", "copy"}};
  for (const auto& [video, audio] : codecs) {
    SCOPED_TRACE(*video ? "copied" : "encoded");
    const std::string output = dir.File(std::string("started ") + video + ".mkv");
    TCustomFFmpeg engine;
    ASSERT_TRUE(Run(engine, MediaPath("clip.mp4"), output, [video = video, audio = audio](TCustomFFmpeg& e) {
      e.SetStartTime(1000000);
      e.SetVideoCodec(video);
      e.SetAudioCodec(audio);
    })) << engine.ErrorMessage();
    auto streams = DecodeFile(output);
    // A copy begins with the first key frame from the start on; the clip has one every 12 pictures.
    if (*video) {
      EXPECT_GT(streams["video"].Frames, 50 - 12);
      EXPECT_LE(streams["video"].Frames, 50);
    } else {
      EXPECT_NEAR(streams["video"].Frames, 50, 1);
      EXPECT_NEAR(streams["video"].StartSeconds, 0, 0.05);
    }
    EXPECT_NEAR(streams["audio"].StartSeconds, 0, 0.05);
    EXPECT_NEAR(static_cast<double>(streams["audio"].Samples) / streams["audio"].SampleRate, 2.0, 0.06);
  }
}

struct TRefusal {
  const char* Name;
  std::function<void(TCustomFFmpeg&)> Settings;
  const char* Message;
};

// Copied streams are not decoded: settings that need their frames refuse the task, and no output stays.
TEST_F(FrameProcessingTest, CopiedStreamsRefuseWhatNeedsFrames) {
  const TRefusal refusals[] = {
      {"volume", [](TCustomFFmpeg& e) { e.SetAudioCodec("copy"); e.SetVolume(300); },
       "-acodec copy and -vol are incompatible (frames are not decoded)"},
      {"hook",
       [](TCustomFFmpeg& e) {
         e.SetVideoCodec("copy");
         e.SetHookCallback([](void*, TBitmap&, int, int64_t, bool&, bool&) {});
       },
       "-vcodec copy and CustomHook are incompatible (frames are not decoded)"},
      {"preview bitmap", [](TCustomFFmpeg& e) { e.SetVideoCodec("copy"); e.SetPreviewBitmap(true); },
       "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
  };
  for (const TRefusal& r : refusals) {
    SCOPED_TRACE(r.Name);
    const std::string output = dir.File(std::string("refused ") + r.Name + ".mkv");
    TCustomFFmpeg engine;
    EXPECT_FALSE(Run(engine, MediaPath("clip.mp4"), output, r.Settings));
    EXPECT_TRUE(engine.Failed());
    EXPECT_EQ(engine.ErrorMessage(), r.Message);
    struct stat info;
    EXPECT_NE(stat(output.c_str(), &info), 0);
  }
}

// Without a log name the first pass writes "ffmpeg2pass-0.log" in the working folder; the second reads it.
TEST_F(FrameProcessingTest, TwoPassesShareTheDefaultLogFile) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  for (const int pass : {1, 2}) {
    SCOPED_TRACE(pass);
    const std::string output = dir.File("pass " + std::to_string(pass) + ".avi");
    TCustomFFmpeg engine;
    EXPECT_TRUE(Run(engine, MediaPath("clip.mp4"), output, [pass](TCustomFFmpeg& e) {
      e.SetOption("pass", std::to_string(pass));
      e.SetOption("b", "200k");
    })) << engine.ErrorMessage();
    std::ifstream log("ffmpeg2pass-0.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("in:0 "), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(DecodeFile(output)["video"].Frames, 75);
  }
  EXPECT_EQ(chdir(previous), 0);
}

}  // namespace
