// Whole conversions of the generated clips on the caller's thread, each output decoded to its end by the
// engine and read by ffprobe as well.
#include "FFmpeg/ConvertCheck.h"
#include "FFmpeg/CustomFFmpeg.h"
#include "Probe/AVProbe.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>
#include <vector>

namespace {

class TranscodeTest : public ConversionTest {
protected:
  TempDir dir;
  std::vector<TProgressInfo> reports;
  int terminations = 0;

  // Opens input and output with the settings `before` and `between` make, and runs the task.
  void Run(TCustomFFmpeg& engine, const std::string& input, const std::string& output,
           const std::function<void(TCustomFFmpeg&)>& between = nullptr) {
    engine.OnProgress = [this](const TProgressInfo& info) { reports.push_back(info); };
    engine.OnTerminate = [this](TCustomFFmpeg&) { ++terminations; };
    ASSERT_TRUE(engine.OpenInput(input)) << engine.LastError();
    if (between) between(engine);
    ASSERT_GE(engine.OpenOutput(output, false), 1) << engine.LastError();
    engine.StartConvert(false);
  }
};

struct TConversion {
  const char* Name;
  const char* Output;
  std::function<void(TCustomFFmpeg&)> Settings;
  const char* VideoDecoder;  // null: no video stream
  int Width, Height;
  const char* AudioDecoder;  // null: no audio stream
  int SampleRate;
  const char* ProbeVideoCodec;
  const char* ProbeAudioCodec;
};

TEST_F(TranscodeTest, TheClipConvertsIntoEachContainerWithItsCodecsSizeAndDuration) {
  const TConversion conversions[] = {
      {"avi", "out.avi", nullptr, "mpeg4", 320, 240, "mp3float", 44100, "mpeg4", "mp3"},
      {"mkv", "out.mkv", nullptr, "h264", 320, 240, "vorbis", 44100, "h264", "vorbis"},
      {"wav", "out.wav", nullptr, nullptr, 0, 0, "pcm_s16le", 44100, nullptr, "pcm_s16le"},
      {"copied", "copy.mkv",
       [](TCustomFFmpeg& e) {
         e.SetOption("vcodec", "copy");
         e.SetOption("acodec", "copy");
       },
       "mpeg4", 320, 240, "aac", 44100, "mpeg4", "aac"},
      {"cropped", "cropped.avi",
       [](TCustomFFmpeg& e) {
         e.SetCropTop(40);
         e.SetCropBottom(40);
       },
       "mpeg4", 320, 160, "mp3float", 44100, "mpeg4", "mp3"},
      {"user filter sets the size", "filtered.avi", [](TCustomFFmpeg& e) { e.SetVideoFilters("scale=160:120"); },
       "mpeg4", 160, 120, "mp3float", 44100, "mpeg4", "mp3"},
      {"dvd", "out.mpg", [](TCustomFFmpeg& e) { e.SetOption("target", "pal-dvd"); }, "mpeg2video", 720, 576,
       "ac3", 48000, "mpeg2video", "ac3"},
  };
  for (const TConversion& c : conversions) {
    SCOPED_TRACE(c.Name);
    reports.clear();
    terminations = 0;
    const std::string output = dir.File(c.Output);
    TCustomFFmpeg engine;
    Run(engine, MediaPath("clip.mp4"), output, c.Settings);
    EXPECT_FALSE(engine.Failed()) << engine.ErrorMessage();
    EXPECT_TRUE(engine.Finished());
    EXPECT_TRUE(engine.Terminated());
    EXPECT_FALSE(engine.Running());
    EXPECT_EQ(terminations, 1);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().FileIndex, -1);
    EXPECT_GT(reports.back().TotalSize, 0);
    EXPECT_NEAR(reports.back().TotalDuration, 3000000, 40000);
    EXPECT_NEAR(reports.back().CurrentDuration, 3000000, 100000);
    EXPECT_EQ(reports.back().FrameNumber, c.VideoDecoder ? 75 : -1);

    auto streams = DecodeFile(output);
    if (c.VideoDecoder) {
      ASSERT_EQ(streams.count("video"), 1u);
      const TDecodedStream& video = streams["video"];
      EXPECT_EQ(video.Codec, c.VideoDecoder);
      EXPECT_EQ(video.Width, c.Width);
      EXPECT_EQ(video.Height, c.Height);
      EXPECT_EQ(video.Errors, 0);
      EXPECT_EQ(video.Frames, 75);  // 3 s at 25 frames per second
      EXPECT_NEAR(video.EndSeconds - video.StartSeconds, 3.0, 0.04 + 1e-6);
      EXPECT_EQ(ProbeEntry(output, "v:0", "codec_name"), c.ProbeVideoCodec);
      EXPECT_EQ(ProbeEntry(output, "v:0", "width"), std::to_string(c.Width));
    } else {
      EXPECT_EQ(streams.count("video"), 0u);
      EXPECT_EQ(ProbeEntry(output, "v:0", "codec_name"), "");
    }
    ASSERT_EQ(streams.count("audio"), 1u);
    const TDecodedStream& audio = streams["audio"];
    EXPECT_EQ(audio.Codec, c.AudioDecoder);
    EXPECT_EQ(audio.SampleRate, c.SampleRate);
    EXPECT_EQ(audio.Channels, 2);
    EXPECT_EQ(audio.Errors, 0);
    // Encoders pad their last frame and add their own priming, which AVI keeps no note of (the libraries'
    // own command-line tool gives the same 3.056 s for the mp3 in AVI).
    EXPECT_NEAR(static_cast<double>(audio.Samples) / audio.SampleRate, 3.0, 0.06);
    EXPECT_EQ(ProbeEntry(output, "a:0", "codec_name"), c.ProbeAudioCodec);
    EXPECT_NEAR(std::atof(ProbeEntry(output, "", "duration").c_str()), 3.0, 0.1);

    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(output)) << probe.LastError();
    EXPECT_EQ(probe.VideoStreamCount(), c.VideoDecoder ? 1 : 0);
    EXPECT_EQ(probe.AudioStreamCount(), 1);
  }
}

struct TOutputSettings {
  const char* File;
  std::function<void(TCustomFFmpeg&)> Settings;
};

// One input into two outputs of one task: each output gets all of the input, whatever the other one does with
// the same packet or frame. A stream copied beside one encoded keeps every packet; each output puts its own time
// stamps on the shared sound, so the second output's sound starts where the first one's does.
TEST_F(TranscodeTest, EachOfTwoOutputsGetsAllOfTheInput) {
  const auto copyAll = [](TCustomFFmpeg& e) {
    e.SetOption("vcodec", "copy");
    e.SetOption("acodec", "copy");
    e.SetOption("scodec", "copy");
  };
  const auto async1 = [](TCustomFFmpeg& e) { e.SetOption("async", "1"); };
  struct TCase {
    const char* Name;
    const char* Input;
    TOutputSettings Outputs[2];
    double SoundStart;  // seconds; -1: where the input's starts
  };
  const TCase cases[] = {
      {"copied beside encoded", "clip.mp4",
       {{"copied.mkv", copyAll}, {"encoded.avi", [](TCustomFFmpeg& e) { e.SetOption("vcodec", "mpeg4"); }}}, -1},
      {"subtitles copied beside encoded", "subtitled.mkv", {{"copied.mkv", copyAll}, {"encoded.mkv", nullptr}}, -1},
      {"late sound", "late1s.mp4", {{"first.mkv", nullptr}, {"second.mkv", nullptr}}, 1.0},
      {"late sound, async 1", "late1s.mp4", {{"first.mkv", async1}, {"second.mkv", async1}}, 0.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto input = DecodeFile(MediaPath(c.Input));
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInput(MediaPath(c.Input))) << engine.LastError();
    std::string outputs[2];
    for (int i = 0; i < 2; ++i) {
      outputs[i] = dir.File(std::string(c.Name) + " " + c.Outputs[i].File);
      if (c.Outputs[i].Settings) c.Outputs[i].Settings(engine);
      ASSERT_EQ(engine.OpenOutput(outputs[i], false), i + 1) << engine.LastError();
    }
    engine.StartConvert(false);
    ASSERT_TRUE(engine.Finished()) << engine.ErrorMessage();
    for (const std::string& output : outputs) {
      SCOPED_TRACE(output);
      auto streams = DecodeFile(output);
      for (const auto& [type, source] : input) {
        SCOPED_TRACE(type);
        ASSERT_EQ(streams.count(type), 1u);
        const TDecodedStream& stream = streams[type];
        EXPECT_EQ(stream.Errors, 0);
        if (type != "audio") {
          EXPECT_EQ(stream.Frames, source.Frames);
          continue;
        }
        const double start = c.SoundStart < 0 ? source.StartSeconds : c.SoundStart;
        EXPECT_NEAR(stream.StartSeconds, start, 0.05);
        EXPECT_NEAR(stream.EndSeconds, source.EndSeconds, 0.1);
        // Without holes: the samples fill the time from start to end.
        EXPECT_NEAR(static_cast<double>(stream.Samples) / stream.SampleRate, source.EndSeconds - start, 0.1);
      }
    }
  }
}

// Text subtitles are encoded anew in the container's own subtitle format, or copied, at their times.
TEST_F(TranscodeTest, SubtitlesKeepTheirTextAndTimes) {
  const std::pair<const char*, const char*> cases[] = {{"", "ass"}, {"copy", "subrip"}};
  for (const auto& [codec, expected] : cases) {
    SCOPED_TRACE(expected);
    const std::string output = dir.File(std::string("subtitled ") + expected + ".mkv");
    TCustomFFmpeg engine;
    Run(engine, MediaPath("subtitled.mkv"), output, [codec](TCustomFFmpeg& e) { e.SetOption("scodec", codec); });
    EXPECT_TRUE(engine.Finished()) << engine.ErrorMessage();
    auto streams = DecodeFile(output);
    ASSERT_EQ(streams.count("subtitle"), 1u);
    const TDecodedStream& subtitles = streams["subtitle"];
    EXPECT_EQ(subtitles.Errors, 0);
    EXPECT_EQ(subtitles.Frames, 2);
    EXPECT_NE(subtitles.Text.find("Hello one"), std::string::npos) << subtitles.Text;
    EXPECT_NE(subtitles.Text.find("Hello two"), std::string::npos) << subtitles.Text;
    EXPECT_NEAR(subtitles.StartSeconds, 0.5, 0.01);
    EXPECT_NEAR(subtitles.EndSeconds, 2.8, 0.01);
    EXPECT_EQ(ProbeEntry(output, "s:0", "codec_name"), expected);
    EXPECT_EQ(streams["video"].Frames, 75);
  }
}

TEST_F(TranscodeTest, NamesOutsideAsciiConvertBothWays) {
  const std::string output = dir.File("出力 ünï 🎬.avi");
  TCustomFFmpeg engine;
  Run(engine, MediaPath("clip ünï 日本 🎬.mp4"), output);
  EXPECT_TRUE(engine.Finished()) << engine.ErrorMessage();
  auto streams = DecodeFile(output);
  EXPECT_EQ(streams["video"].Frames, 75);
  EXPECT_EQ(streams["audio"].Errors, 0);
  EXPECT_EQ(ProbeEntry(output, "v:0", "codec_name"), "mpeg4");
}

// Pictures follow their time on the output's frame grid: 29.97 per second into 25 drops, into 50 repeats,
// and the count shows in a log line of its own even though a progress callback takes the reports.
TEST_F(TranscodeTest, AnotherFrameRateDropsOrRepeatsPictures) {
  struct TCase {
    const char* Rate;
    int Frames;
    const char* Count;  // the report's count of dropped or repeated pictures
    int Counted;
  };
  const TCase cases[] = {{"25", 75, "dup=0 drop=([0-9]+)$", 90 - 75}, {"50", 150, "dup=([0-9]+) drop=0$", 150 - 90}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rate);
    logged.clear();
    const std::string output = dir.File(std::string("rate ") + c.Rate + ".avi");
    TCustomFFmpeg engine;
    Run(engine, MediaPath("ntsc.mp4"), output, [&c](TCustomFFmpeg& e) { e.SetOption("r", c.Rate); });
    EXPECT_TRUE(engine.Finished()) << engine.ErrorMessage();
    const TDecodedStream video = DecodeFile(output)["video"];
    // The last picture is written once at its own time, not stretched over the 33 ms it lasted.
    EXPECT_NEAR(video.Frames, c.Frames, 2);
    EXPECT_EQ(video.Errors, 0);
    EXPECT_EQ(ProbeEntry(output, "v:0", "r_frame_rate"), std::string(c.Rate) + "/1");
    int counted = -1;
    std::smatch match;
    const std::regex count(c.Count);
    for (const TLoggedLine& line : logged)
      if (line.Level == llVerbose && std::regex_search(line.Text, match, count)) counted = std::stoi(match[1]);
    EXPECT_NEAR(counted, c.Counted, 3);
  }
}

// Joined inputs follow each other in one output, whatever their containers and codecs.
TEST_F(TranscodeTest, JoinedInputsFollowEachOtherInOneOutput) {
  const std::string output = dir.File("joined.mkv");
  TCustomFFmpeg engine;
  ASSERT_TRUE(engine.OpenInput(MediaPath("clip.mp4")));
  ASSERT_TRUE(engine.OpenInput(MediaPath("clip.avi")));
  ASSERT_EQ(engine.OpenOutput(output, true), 2) << engine.LastError();
  EXPECT_TRUE(engine.JoinMode());
  EXPECT_NEAR(engine.TotalDuration(), 6000000, 80000);
  EXPECT_EQ(engine.OpenOutput(dir.File("second.mkv"), false), -1);
  EXPECT_EQ(engine.LastError(), "Cannot join more than one output file.");
  engine.StartConvert(false);
  ASSERT_TRUE(engine.Finished()) << engine.ErrorMessage();
  auto streams = DecodeFile(output);
  EXPECT_EQ(streams["video"].Frames, 150);
  EXPECT_NEAR(streams["video"].EndSeconds - streams["video"].StartSeconds, 6.0, 0.04 + 1e-6);
  EXPECT_EQ(streams["video"].Errors, 0);
  // Each input's sound ends with the encoder's padding of its last frame, at most one frame each.
  EXPECT_NEAR(static_cast<double>(streams["audio"].Samples) / streams["audio"].SampleRate, 6.0, 0.06);
  EXPECT_EQ(streams["audio"].Errors, 0);
  EXPECT_NEAR(std::atof(ProbeEntry(output, "", "duration").c_str()), 6.0, 0.1);
}

// A stop still flushes and writes the trailer: a shorter file that plays to its end.
TEST_F(TranscodeTest, AStopEndsWithAShorterCompleteFile) {
  const std::string output = dir.File("stopped.mkv");
  TCustomFFmpeg engine;
  engine.ProgressIntervalUs = 0;
  Run(engine, MediaPath("clip.mp4"), output, [&](TCustomFFmpeg& e) {
    e.OnProgress = [&](const TProgressInfo& info) {
      reports.push_back(info);
      if (info.FrameNumber >= 10) e.RequestStop();
    };
  });
  EXPECT_FALSE(engine.Failed()) << engine.ErrorMessage();
  EXPECT_FALSE(engine.Finished());
  EXPECT_TRUE(engine.Terminated());
  EXPECT_EQ(terminations, 1);
  ASSERT_FALSE(reports.empty());
  for (size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_GE(reports[i].FrameNumber, 1);
  EXPECT_EQ(reports.back().FileIndex, -1);
  ExpectStoppedOutput(output);

  // The same engine, made new, runs a new task to its end.
  engine.InitTask();
  EXPECT_FALSE(engine.Terminated());
  EXPECT_FALSE(engine.StopRequested());
  terminations = 0;
  Run(engine, MediaPath("clip.mp4"), dir.File("again.mkv"));
  EXPECT_TRUE(engine.Finished());
  EXPECT_EQ(terminations, 1);
  EXPECT_EQ(DecodeFile(dir.File("again.mkv"))["video"].Frames, 75);
}


// Two inputs of different lengths and rates: by default the input whose output is furthest behind is read
// next, so video is read far ahead while its encoder holds pictures back (libx264 looks 40 pictures ahead);
// with "isync" the inputs are read in the order of their own time stamps: a 93 ms packet of sound after at
// most three 40 ms pictures. Either way the output is whole. One thread per codec keeps decoders from
// holding pictures back as well, which would blur the order.
TEST_F(TranscodeTest, TwoInputsAreReadByOutputTimeOrWithIsyncByInputTime) {
  for (const bool inputSync : {false, true}) {
    SCOPED_TRACE(inputSync ? "isync" : "output time");
    const std::string output = dir.File(inputSync ? "isync.mkv" : "output time.mkv");
    std::vector<int> reads;  // the input of each packet, as progress reports tell it
    TCustomFFmpeg engine;
    engine.ProgressIntervalUs = 0;
    engine.OnProgress = [&](const TProgressInfo& info) { reads.push_back(info.FileIndex); };
    engine.SetOption("threads", "1");
    ASSERT_TRUE(engine.OpenInput(MediaPath("videoonly.mp4")));
    ASSERT_TRUE(engine.OpenInput(MediaPath("short.wav")));
    if (inputSync) engine.SetOption("isync", "1");
    ASSERT_EQ(engine.OpenOutput(output, false), 1) << engine.LastError();
    engine.StartConvert(false);
    ASSERT_TRUE(engine.Finished()) << engine.ErrorMessage();

    auto streams = DecodeFile(output);
    EXPECT_EQ(streams["video"].Codec, "h264");
    EXPECT_EQ(streams["video"].Frames, 75);
    EXPECT_EQ(streams["video"].Errors, 0);
    EXPECT_EQ(streams["audio"].SampleRate, 22050);
    EXPECT_NEAR(static_cast<double>(streams["audio"].Samples) / streams["audio"].SampleRate, 2.0, 0.06);
    EXPECT_EQ(streams["audio"].Errors, 0);

    // The longest run of video packets read before or between packets of sound.
    const auto lastSound = std::find(reads.rbegin(), reads.rend(), 1);
    ASSERT_NE(lastSound, reads.rend());
    int run = 0, longest = 0;
    for (auto read = reads.begin(); read != lastSound.base(); ++read) {
      run = *read == 0 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    if (inputSync)
      EXPECT_LE(longest, 3);
    else
      EXPECT_GE(longest, 30);
  }
}

// With "re" a 2 s input is read no faster than it plays; only the lower bound is checked.
TEST_F(TranscodeTest, ReadingAtTheNativeRateTakesAsLongAsTheInputLasts) {
  const std::string output = dir.File("native rate.wav");
  TCustomFFmpeg engine;
  const auto start = std::chrono::steady_clock::now();
  Run(engine, MediaPath("short.wav"), output, [](TCustomFFmpeg& e) { e.SetOption("re", "1"); });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(engine.Finished()) << engine.ErrorMessage();
  EXPECT_GE(seconds, 1.8);
  const TDecodedStream audio = DecodeFile(output)["audio"];
  EXPECT_EQ(audio.Samples, 2 * 22050);
}

// A size limit ends the task as its end would: a finished task and a complete file, a little over the limit
// by what the encoders and the muxer still held and the trailer. Through a pipe, where the file has no size to
// ask for, the limit counts what was written. (Encoders that hold many pictures back, like libx264, and
// muxers that keep whole clusters in memory, like Matroska's, overshoot by what they hold.)
TEST_F(TranscodeTest, ASizeLimitEndsTheTaskWithACompleteFileJustOverIt) {
  constexpr int64_t kLimit = 40000;
  const char* outputs[] = {"limited.avi", "limited pipe.ts"};
  for (const char* name : outputs) {
    SCOPED_TRACE(name);
    std::string output = dir.File(name);
    const bool pipe = std::string(name).find("pipe") != std::string::npos;
    std::string piped;
    std::thread reader;
    if (pipe) {
      ASSERT_EQ(mkfifo(output.c_str(), 0600), 0);
      reader = std::thread([&piped, output] {
        const int fd = open(output.c_str(), O_RDONLY);
        char buffer[65536];
        for (ssize_t got; fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0;) piped.append(buffer, got);
        if (fd >= 0) close(fd);
      });
    }
    reports.clear();
    TCustomFFmpeg engine;
    Run(engine, MediaPath("clip.mp4"), output, [](TCustomFFmpeg& e) { e.SetOption("fs", std::to_string(kLimit)); });
    if (pipe) {
      // Lets the reader go should the task never have opened the pipe.
      if (const int fd = open(output.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
      reader.join();
      output = dir.File("piped.ts");
      std::ofstream(output, std::ios::binary) << piped;
    }
    EXPECT_FALSE(engine.Failed()) << engine.ErrorMessage();
    EXPECT_TRUE(engine.Finished());
    EXPECT_TRUE(engine.Terminated());
    struct stat info;
    ASSERT_EQ(stat(output.c_str(), &info), 0);
    EXPECT_GE(info.st_size, kLimit);
    EXPECT_LT(info.st_size, 2 * kLimit);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().FileIndex, -1);
    EXPECT_NEAR(reports.back().TotalSize, info.st_size, 1024);
    ExpectStoppedOutput(output, 3);
  }
}

// Time stamps that jump 1000 s between two segments of a transport stream are folded into the input's
// offset: the output lasts as long as both segments, and the jump is logged when verbose.
TEST_F(TranscodeTest, AJumpInTheInputsTimeStampsLeavesNoGapInTheOutput) {
  const std::string output = dir.File("jumped.mkv");
  TCustomFFmpeg engine;
  Run(engine, MediaPath("jump.ts"), output, [](TCustomFFmpeg& e) {
    e.SetOption("v", "3");
    e.SetVideoCodec("mpeg4");
  });
  ASSERT_TRUE(engine.Finished()) << engine.ErrorMessage();
  auto streams = DecodeFile(output);
  EXPECT_NEAR(streams["video"].Frames, 50, 1);
  EXPECT_NEAR(streams["video"].EndSeconds - streams["video"].StartSeconds, 2.0, 0.1);
  EXPECT_EQ(streams["video"].Errors, 0);
  EXPECT_NEAR(static_cast<double>(streams["audio"].Samples) / streams["audio"].SampleRate, 2.0, 0.1);
  EXPECT_NEAR(std::atof(ProbeEntry(output, "", "duration").c_str()), 2.0, 0.15);
  const std::regex jump("^timestamp discontinuity -?[0-9]+, new offset= -?[0-9]+$");
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const TLoggedLine& line) {
    return line.Level == llVerbose && std::regex_match(line.Text, jump);
  }));
}

// "itsoffset" moves the input on the output's time line; "itsscale" stretches one stream's time stamps.
TEST_F(TranscodeTest, AnInputsOffsetAndAStreamsScaleMoveAndStretchItsTime) {
  struct TCase {
    const char* Name;
    const char* Option;
    const char* Value;
    double VideoStart, VideoLength;
  };
  const TCase cases[] = {{"offset", "itsoffset", "1.5", 1.5, 3.0}, {"scale", "itsscale", "0:2", 0.0, 6.0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string output = dir.File(std::string(c.Name) + ".mkv");
    TCustomFFmpeg engine;
    engine.SetOption(c.Option, c.Value);
    Run(engine, MediaPath("clip.mp4"), output, [](TCustomFFmpeg& e) { e.SetVideoCodec("mpeg4"); });
    ASSERT_TRUE(engine.Finished()) << engine.ErrorMessage();
    const TDecodedStream video = DecodeFile(output)["video"];
    EXPECT_EQ(video.Frames, 75);
    EXPECT_NEAR(video.StartSeconds, c.VideoStart, 0.05);
    EXPECT_NEAR(video.EndSeconds - video.StartSeconds, c.VideoLength, 0.1);
  }
}

// A packet the decoder refuses is logged and passed over; with "xerror" it fails the task with that text,
// and a failed task leaves no output.
TEST_F(TranscodeTest, DecodingErrorsFailTheTaskOnlyWithXerror) {
  const std::regex error("^Error while decoding stream #0\\.[01] \\((Video|Audio)\\)$");
  const auto errorLogged = [&] {
    return std::any_of(logged.begin(), logged.end(), [&](const TLoggedLine& line) {
      return line.Level == llVerbose && std::regex_match(line.Text, error);
    });
  };
  {
    SCOPED_TRACE("going on");
    const std::string output = dir.File("damaged.avi");
    TCustomFFmpeg engine;
    Run(engine, MediaPath("damaged.mp4"), output);
    EXPECT_FALSE(engine.Failed()) << engine.ErrorMessage();
    EXPECT_TRUE(engine.Finished());
    EXPECT_TRUE(errorLogged());
    auto streams = DecodeFile(output);
    EXPECT_EQ(streams["video"].Frames, 75);
    EXPECT_NEAR(static_cast<double>(streams["audio"].Samples) / streams["audio"].SampleRate, 3.0, 0.2);
  }
  {
    SCOPED_TRACE("xerror");
    logged.clear();
    terminations = 0;
    const std::string output = dir.File("damaged xerror.avi");
    TCustomFFmpeg engine;
    Run(engine, MediaPath("damaged.mp4"), output, [](TCustomFFmpeg& e) { e.SetOption("xerror", ""); });
    EXPECT_TRUE(engine.Failed());
    EXPECT_FALSE(engine.Finished());
    EXPECT_TRUE(engine.Terminated());
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(std::regex_match(engine.ErrorMessage(), error)) << engine.ErrorMessage();
    EXPECT_NE(Logged(llQuiet, engine.ErrorMessage()), nullptr);
    struct stat info;
    EXPECT_NE(stat(output.c_str(), &info), 0);
  }
}

// A frame limit ends the task once an output stream of its kind has written that many frames; the limit of
// data streams is not the subtitles'.
TEST_F(TranscodeTest, FrameLimitsEndTheTaskAtTheirCount) {
  struct TCase {
    const char* Name;
    const char* Input;
    std::function<void(TCustomFFmpeg&)> Settings;
    const char* Type;  // the stream whose frames are counted
    int Frames;
  };
  const TCase cases[] = {
      {"vframes", "clip.mp4", [](TCustomFFmpeg& e) { e.SetOption("vframes", "10"); }, "video", 10},
      {"vframes copied", "clip.mp4",
       [](TCustomFFmpeg& e) {
         e.SetOption("vframes", "10");
         e.SetOption("vcodec", "copy");
       },
       "video", 10},
      {"aframes copied", "clip.mp4",
       [](TCustomFFmpeg& e) {
         e.SetOption("aframes", "20");
         e.SetOption("acodec", "copy");
       },
       "audio", 20},
      {"aframes encoded", "clip.mp4",
       [](TCustomFFmpeg& e) {
         e.SetOption("aframes", "20");
         e.SetOption("acodec", "mp2");
       },
       "audio", 20},
      {"dframes", "subtitled.mkv",
       [](TCustomFFmpeg& e) {
         e.SetOption("dframes", "1");
         e.SetOption("scodec", "copy");
       },
       "subtitle", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string output = dir.File(std::string(c.Name) + ".mkv");
    TCustomFFmpeg engine;
    Run(engine, MediaPath(c.Input), output, c.Settings);
    EXPECT_FALSE(engine.Failed()) << engine.ErrorMessage();
    EXPECT_TRUE(engine.Finished());
    auto streams = DecodeFile(output);
    EXPECT_EQ(streams[c.Type].Frames, c.Frames);
    EXPECT_EQ(streams[c.Type].Errors, 0);
  }
}

}  // namespace
