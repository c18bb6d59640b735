// Whole conversions of the generated clips on the caller's thread, each output decoded to its end by the
// engine and read by ffprobe as well.
#include "FFmpeg/ConvertCheck.h"
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavError.h"
#include "Probe/AVProbe.h"
#include "support/TempDir.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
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

// At a constant rate the last picture is repeated up to the recording time, never past it: 25 pictures a
// second made into 29.97 end with the slot that starts before the cut. DV shows it: its muxer refuses a
// picture beyond the sound (and leaves out the last one, whose sound the cut shortened).
TEST_F(TranscodeTest, ARecordingTimeEndsTheRepeatsOfTheLastPicture) {
  struct TCase {
    const char* Time;
    const char* Output;
    int Frames;
  };
  const TCase cases[] = {{"0.3", "cut.avi", 9}, {"0.5", "cut.avi", 15}, {"0.7", "cut.avi", 21}, {"0.5", "cut.dv", 14}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Time) + " s into " + c.Output);
    const std::string output = dir.File(c.Output);
    TCustomFFmpeg engine;
    Run(engine, MediaPath("clip.mp4"), output, [&c](TCustomFFmpeg& e) {
      e.SetOption("t", c.Time);
      e.SetOption("r", "30000/1001");
      if (std::string(c.Output) == "cut.dv") {
        e.SetOption("s", "720x480");
        e.SetOption("ar", "48000");
      }
    });
    EXPECT_TRUE(engine.Finished()) << engine.ErrorMessage();
    const TDecodedStream video = DecodeFile(output)["video"];
    EXPECT_EQ(video.Frames, c.Frames);
    EXPECT_EQ(video.Errors, 0);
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

// Serves one file over HTTP, announcing its whole length but closing every connection after `cut` bytes:
// the reader's byte stream fails part-way with a real I/O error, at the same place every time.
class TCutHttpServer {
public:
  TCutHttpServer(std::string data, size_t cut) : data_(std::move(data)), cut_(cut) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no listening socket: " << std::strerror(errno);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TCutHttpServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  std::string Url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }

private:
  void Serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Answer(client);
      close(client);
    }
  }
  void Answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t count = recv(client, buffer, sizeof buffer, 0);
      if (count <= 0) return;
      request.append(buffer, static_cast<size_t>(count));
    }
    size_t start = 0;
    std::smatch range;
    if (std::regex_search(request, range, std::regex("Range: bytes=([0-9]+)-"))) start = std::stoul(range[1]);
    std::string head = start > 0 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(start) +
                                       "-" + std::to_string(data_.size() - 1) + "/" + std::to_string(data_.size()) + "\r\n"
                                 : "HTTP/1.1 200 OK\r\n";
    head += "Accept-Ranges: bytes\r\nContent-Length: " + std::to_string(data_.size() - start) + "\r\n\r\n";
    std::string reply = head + (start < cut_ ? data_.substr(start, cut_ - start) : std::string());
    for (size_t sent = 0; sent < reply.size();) {
      const ssize_t count = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (count <= 0) return;
      sent += static_cast<size_t>(count);
    }
  }

  std::string data_;
  size_t cut_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A read that fails part-way is no end of the input: it is logged with the file's name and, with "xerror",
// fails the task. Without it the task keeps what was read before, as for a damaged packet.
TEST_F(TranscodeTest, ReadErrorsAreLoggedAndFailTheTaskOnlyWithXerror) {
  TCutHttpServer server(ReadFileBytes(MediaPath("clip.mkv")), 150000);
  const std::string url = server.Url("clip.mkv");
  const std::string message = url + ": " + MediaErrorText(AVERROR(EIO));
  {
    SCOPED_TRACE("going on");
    const std::string output = dir.File("cut.avi");
    TCustomFFmpeg engine;
    Run(engine, url, output);
    EXPECT_FALSE(engine.Failed()) << engine.ErrorMessage();
    EXPECT_TRUE(engine.Finished());
    EXPECT_NE(Logged(llError, message), nullptr) << message;
    const int pictures = DecodeFile(output)["video"].Frames;
    EXPECT_GT(pictures, 10);
    EXPECT_LT(pictures, 75);
  }
  {
    SCOPED_TRACE("xerror");
    logged.clear();
    const std::string output = dir.File("cut xerror.avi");
    TCustomFFmpeg engine;
    Run(engine, url, output, [](TCustomFFmpeg& e) { e.SetOption("xerror", ""); });
    EXPECT_TRUE(engine.Failed());
    EXPECT_FALSE(engine.Finished());
    EXPECT_EQ(engine.ErrorMessage(), message);
    struct stat info;
    EXPECT_NE(stat(output.c_str(), &info), 0) << "a failed task leaves no output";
  }
}

// A buffer size near the top of its range once overflowed the initial occupancy's product.
TEST_F(TranscodeTest, AVeryLargeRateControlBufferConverts) {
  const std::string output = dir.File("bufsize.avi");
  TCustomFFmpeg engine;
  Run(engine, MediaPath("clip.mp4"), output, [](TCustomFFmpeg& e) {
    e.SetOption("vcodec", "mpeg4");
    e.SetOption("maxrate", "4000000");
    e.SetOption("bufsize", "2000000000");
  });
  EXPECT_FALSE(engine.Failed()) << engine.ErrorMessage();
  EXPECT_EQ(DecodeFile(output)["video"].Frames, 75);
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

std::vector<uint64_t> Slice(const std::vector<uint64_t>& all, size_t from, size_t count) {
  from = std::min(from, all.size());
  count = std::min(count, all.size() - from);
  return {all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

void CopyBoth(TCustomFFmpeg& e) {
  e.SetOption("vcodec", "copy");
  e.SetOption("acodec", "copy");
}

// Lossless, so that each output picture can be compared with the input's.
void EncodeLosslessly(TCustomFFmpeg& e) {
  e.SetOption("vcodec", "ffv1");
  e.SetOption("acodec", "pcm_s16le");
}

struct TCopyCase {
  const char* Name;
  const char* Input;
  const char* Output;
  std::function<void(TCustomFFmpeg&)> Settings;
  size_t Pictures;  // the input's first pictures the output holds unchanged
  size_t AtMost;    // pictures the output may hold in all
};

// H.264 with B-frames decodes its first key frame before zero. A copy keeps that key frame and its group of
// pictures, with the picture starting beside the sound; a recording time keeps every picture shown before the
// end whole, with the picture it refers to, whether copied or decoded.
TEST_F(TranscodeTest, BFrameStreamsKeepEveryPictureUpToTheirEnd) {
  const auto threeSeconds = [](std::function<void(TCustomFFmpeg&)> codecs) {
    return [codecs](TCustomFFmpeg& e) {
      codecs(e);
      e.SetOption("t", "3");
    };
  };
  const TCopyCase cases[] = {
      {"mp4 copied into mp4", "bframes.mp4", "bframes copy.mp4", CopyBoth, 300, 300},
      {"mp4 copied into mkv", "bframes.mp4", "bframes copy.mkv", CopyBoth, 300, 300},
      {"transport stream copied", "bframes.ts", "bframes ts copy.mkv", CopyBoth, 150, 150},
      // Copies end by decoding time: up to the two pictures shown after the end come along.
      {"mp4 copied for 3 s", "bframes.mp4", "bframes 3s copy.mkv", threeSeconds(CopyBoth), 90, 92},
      {"transport stream copied for 3 s", "bframes.ts", "bframes ts 3s copy.mkv", threeSeconds(CopyBoth), 75, 77},
      {"mp4 encoded for 3 s", "bframes.mp4", "bframes 3s ffv1.mkv", threeSeconds(EncodeLosslessly), 90, 90},
  };
  std::map<std::string, std::vector<uint64_t>> inputs;
  for (const TCopyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!inputs.count(c.Input)) inputs[c.Input] = DecodeFile(MediaPath(c.Input))["video"].Pictures;
    const std::vector<uint64_t>& source = inputs[c.Input];
    ASSERT_EQ(std::set<uint64_t>(source.begin(), source.end()).size(), source.size()) << "pictures tell apart";
    ASSERT_GE(source.size(), c.Pictures);
    const std::string output = dir.File(c.Output);
    TCustomFFmpeg engine;
    Run(engine, MediaPath(c.Input), output, c.Settings);
    EXPECT_TRUE(engine.Finished()) << engine.ErrorMessage();
    auto streams = DecodeFile(output);
    const TDecodedStream& video = streams["video"];
    EXPECT_EQ(video.Errors, 0);
    EXPECT_GE(video.Pictures.size(), c.Pictures);
    EXPECT_LE(video.Pictures.size(), c.AtMost);
    EXPECT_TRUE(Slice(video.Pictures, 0, c.Pictures) == Slice(source, 0, c.Pictures));
    EXPECT_NEAR(video.StartSeconds, streams["audio"].StartSeconds, 0.034);
  }
}

struct TSeekCase {
  const char* Name;
  const char* Input;
  std::function<void(TCustomFFmpeg&)> Before;  // input settings
  std::function<void(TCustomFFmpeg&)> After;   // output settings
  bool Copied;
  size_t Target;  // the input's first picture from the start time on
  double Start;   // where the start time lies on the output's time line, seconds
  double Frame;   // the input's picture duration, seconds
};

// A start time before the input seeks to the key frame at or before it. Encoded, the output begins exactly
// there: the first picture within one frame after it, the sound at it to the sample, nothing decoded before
// it kept (with copyts too, whose time line keeps the input's times). Copied, the output holds every picture
// from a key frame at or before it on. A start time after the input cuts the same way.
TEST_F(TranscodeTest, AStartTimeBeginsTheOutputAtItsPicture) {
  const auto seek = [](TCustomFFmpeg& e) { e.SetOption("ss", "2"); };
  const auto seekKeepingTimes = [](TCustomFFmpeg& e) {
    e.SetOption("ss", "2");
    e.SetOption("copyts", "1");
  };
  const auto startAfter = [](TCustomFFmpeg& e) {
    e.SetOption("ss", "2");
    EncodeLosslessly(e);
  };
  const TSeekCase cases[] = {
      {"transport stream encoded", "bframes.ts", seek, EncodeLosslessly, false, 50, 0, 0.04},
      {"transport stream copied", "bframes.ts", seek, CopyBoth, true, 50, 0, 0.04},
      {"mp4 with B-frames encoded", "bframes.mp4", seek, EncodeLosslessly, false, 60, 0, 1 / 30.0},
      {"mp4 with B-frames copied", "bframes.mp4", seek, CopyBoth, true, 60, 0, 1 / 30.0},
      {"clip encoded", "clip.mp4", seek, EncodeLosslessly, false, 50, 0, 0.04},
      {"clip copied", "clip.mp4", seek, CopyBoth, true, 50, 0, 0.04},
      {"copyts encoded", "bframes.mp4", seekKeepingTimes, EncodeLosslessly, false, 60, 2, 1 / 30.0},
      {"output start time encoded", "bframes.ts", nullptr, startAfter, false, 50, 0, 0.04},
  };
  std::map<std::string, TDecodedStream> inputs[2];
  for (const TSeekCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!inputs[0].count(c.Input)) {
      auto streams = DecodeFile(MediaPath(c.Input));
      inputs[0][c.Input] = streams["video"];
      inputs[1][c.Input] = streams["audio"];
    }
    const std::vector<uint64_t>& source = inputs[0][c.Input].Pictures;
    ASSERT_EQ(std::set<uint64_t>(source.begin(), source.end()).size(), source.size()) << "pictures tell apart";
    const TDecodedStream& sourceAudio = inputs[1][c.Input];
    const std::string output = dir.File(std::string(c.Name) + ".mkv");
    TCustomFFmpeg engine;
    if (c.Before) c.Before(engine);
    Run(engine, MediaPath(c.Input), output, c.After);
    EXPECT_TRUE(engine.Finished()) << engine.ErrorMessage();
    auto streams = DecodeFile(output);
    const TDecodedStream& video = streams["video"];
    const TDecodedStream& audio = streams["audio"];
    EXPECT_EQ(video.Errors, 0);
    ASSERT_FALSE(video.Pictures.empty());
    if (c.Copied) {
      const size_t first = std::find(source.begin(), source.end(), video.Pictures.front()) - source.begin();
      EXPECT_LE(first, c.Target);
      EXPECT_TRUE(video.Pictures == Slice(source, first, source.size()));
      continue;
    }
    EXPECT_TRUE(video.Pictures == Slice(source, c.Target, source.size()))
        << video.Pictures.size() << " pictures for " << source.size() - c.Target;
    EXPECT_GE(video.StartSeconds, c.Start - 0.001);
    EXPECT_LT(video.StartSeconds, c.Start + c.Frame);
    EXPECT_NEAR(audio.StartSeconds, c.Start, 0.001);
    // The inputs' sound starts where they start: two seconds of it are left out, not a sample more.
    EXPECT_NEAR(audio.Samples, sourceAudio.Samples - 2 * sourceAudio.SampleRate, 2);
  }
}

}  // namespace
