// Opening inputs and setting up outputs: messages of failed opens, program selection, wanted streams,
// durations, supported sample rates, and the guards that keep a task from destroying files.
#include "FFmpeg/ConvertCheck.h"
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavError.h"
#include "support/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Each test gets its own TempDir, so the files it writes, links or copies do not clash with other
// tests.
class IOSetupTest : public ConversionTest {
protected:
  // A copy of a generated clip that the test may lose without harm to others.
  std::string OwnCopy(const std::string& clip, const std::string& name) {
    // Works on a copy in the test's folder because these tests link to and may overwrite their
    // input.
    const std::string path = dir.File(name);
    fs::copy_file(MediaPath(clip), path);
    return path;
  }
  // access with F_OK only checks that the path exists, following symbolic links.
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

  TempDir dir;
};

// .at() throws std::out_of_range on a bad index; the pointer returned stays owned by the output
// stream.
const AVCodecContext* EncoderOf(TCustomFFmpeg& engine, int output, int stream) {
  return engine.Outputs().at(output).Container->Streams.at(stream).Encoder.get();
}

TEST_F(IOSetupTest, InputsThatCannotBeOpenedSayWhyAndLeaveNothingOpen) {
  struct TCase {
    std::string Name;
    std::function<void(TCustomFFmpeg&)> Settings;
    std::string Message;
  };
  const std::string missing = dir.File("missing clip.mp4");
  // The cases are a missing path, a file that is not media, a program id the file lacks, and a
  // forced decoder name that does not exist.
  const TCase cases[] = {
      {missing, nullptr, missing + ": No such file or directory"},
      {MediaPath("notmedia.mp4"), nullptr, MediaPath("notmedia.mp4") + ": Unknown format"},
      {MediaPath("twoprog.ts"), [](TCustomFFmpeg& e) { e.SetProgramId(7); }, "Specified program id not found"},
      {MediaPath("clip.mp4"), [](TCustomFFmpeg& e) { e.SetOption("vcodec", "nosuchcodec"); },
       "Unknown decoder 'nosuchcodec'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCustomFFmpeg engine;
    if (c.Settings) c.Settings(engine);
    EXPECT_FALSE(engine.OpenInput(c.Name));
    EXPECT_EQ(engine.LastError(), c.Message);
    // A failed open keeps no input, and TotalDuration returns -1 to mean no duration is known.
    EXPECT_TRUE(engine.Inputs().empty());
    EXPECT_EQ(engine.TotalDuration(), -1);
    // Per-file settings do not stick to the next input.
    EXPECT_EQ(engine.Options().ProgramId, 0);
    // The same engine then opens a good file, which shows the failed file's forced decoder or
    // program id was cleared.
    EXPECT_TRUE(engine.OpenInput(MediaPath("clip.mp4"))) << engine.LastError();
  }

  TCustomFFmpeg engine;
  // An unknown forced format throws FFmpegException instead of returning false like the cases
  // above.
  engine.SetFileFormat("nosuchformat");
  try {
    engine.OpenInput(MediaPath("clip.mp4"));
    ADD_FAILURE() << "a forced format nobody knows was accepted";
  } catch (const FFmpegException& error) {
    EXPECT_STREQ(error.what(), "Unknown input format: \"nosuchformat\"");
  }
}

TEST_F(IOSetupTest, AProgramIdReadsOnlyThatProgramsStreams) {
  TCustomFFmpeg engine;
  // The program id must be set before OpenInput because it picks the streams that are read.
  engine.SetProgramId(2);
  ASSERT_TRUE(engine.OpenInput(MediaPath("twoprog.ts"))) << engine.LastError();
  // Program 2 is the 176x144 picture: the option state follows it.
  EXPECT_EQ(engine.Options().FrameWidth, 176);
  EXPECT_EQ(engine.Options().FrameHeight, 144);
  const std::string output = dir.File("program2.mkv");
  // OpenOutput returns at least 1 on success and -1 on failure.
  ASSERT_GE(engine.OpenOutput(output, false), 1) << engine.LastError();
  engine.StartConvert(false);
  ASSERT_FALSE(engine.Failed()) << engine.ErrorMessage();
  auto streams = DecodeFile(output);
  // Only program 2's video and audio reach the output.
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams["video"].Width, 176);
  EXPECT_EQ(streams["video"].Height, 144);
  EXPECT_EQ(streams["video"].Errors, 0);
  EXPECT_EQ(ProbeEntry(output, "v:0", "width"), "176");
}

TEST_F(IOSetupTest, TotalDurationIsTheInputsOrTheRecordingTime) {
  struct TCase {
    const char* Name;
    int64_t RecordingBefore, RecordingAfter;  // AV_NOPTS_VALUE: not set
    int64_t Expected;
  };
  const TCase cases[] = {
      {"clip alone", AV_NOPTS_VALUE, AV_NOPTS_VALUE, 3000000},
      {"1 s set after opening", AV_NOPTS_VALUE, 1000000, 1000000},
      {"1 s set before opening", 1000000, AV_NOPTS_VALUE, 1000000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCustomFFmpeg engine;
    // AV_NOPTS_VALUE leaves the recording time unset.
    engine.SetRecordingTime(c.RecordingBefore);
    ASSERT_TRUE(engine.OpenInput(MediaPath("clip.mp4"))) << engine.LastError();
    engine.SetRecordingTime(c.RecordingAfter);
    // The recording time caps the duration whether it is set before or after the input is opened.
    EXPECT_NEAR(engine.TotalDuration(), c.Expected, 40000);  // one frame at 25 per second
  }
}

// A start time seeks the input before it is read; a recording time ends the output there.
TEST_F(IOSetupTest, StartAndRecordingTimesTrimTheOutput) {
  struct TCase {
    const char* Name;
    int64_t Start, Recording;  // AV_NOPTS_VALUE: not set
    int Frames;
    double Seconds;
  };
  const TCase cases[] = {
      {"first second", AV_NOPTS_VALUE, 1000000, 25, 1.0},
      {"from 1 s on", 1000000, AV_NOPTS_VALUE, 50, 2.0},
      {"from 1 s for 1 s", 1000000, 1000000, 25, 1.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCustomFFmpeg engine;
    engine.SetStartTime(c.Start);
    ASSERT_TRUE(engine.OpenInput(MediaPath("clip.mp4")));
    engine.SetRecordingTime(c.Recording);
    const std::string output = dir.File("trimmed.mkv");
    ASSERT_GE(engine.OpenOutput(output, false), 1) << engine.LastError();
    engine.StartConvert(false);
    ASSERT_FALSE(engine.Failed()) << engine.ErrorMessage();
    auto streams = DecodeFile(output);
    EXPECT_EQ(streams["video"].Frames, c.Frames);
    // After the seek, output timestamps begin again at zero.
    EXPECT_NEAR(streams["video"].StartSeconds, 0, 0.04);  // the first kept picture starts the file
    // Vorbis in Matroska drops its priming on decoding: the samples are the trimmed length and a little more,
    // 12 ms of Vorbis's last block, 39 ms where the output runs to the input's end, whose sound decodes past
    // its 3 s (the libraries' own command-line tool gives the same 1.012 s and 2.039 s).
    EXPECT_NEAR(static_cast<double>(streams["audio"].Samples) / streams["audio"].SampleRate, c.Seconds + 0.02, 0.025);
    // The container's own duration agrees with the trimmed length.
    EXPECT_NEAR(std::atof(ProbeEntry(output, "", "duration").c_str()), c.Seconds, 0.05);
  }
}

TEST_F(IOSetupTest, OutputsThatCannotBeSetUpSayWhyAndAreNotCounted) {
  struct TCase {
    std::string Name;
    std::string Format;
    std::string Message;
  };
  const std::string noExtension = dir.File("out.nosuchextension");
  const std::string noFolder = dir.File("no such folder/out.avi");
  const TCase cases[] = {
      {noExtension, "", "Unable to find a suitable output format for '" + noExtension + "'"},
      {dir.File("out.avi"), "nosuchformat", "Requested output format 'nosuchformat' is not a suitable output format"},
      {noFolder, "", noFolder + ": No such file or directory"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInput(MediaPath("clip.mp4")));
    engine.SetFileFormat(c.Format);
    EXPECT_EQ(engine.OpenOutput(c.Name, false), -1);
    EXPECT_EQ(engine.LastError(), c.Message);
    // A refused output is not counted, and the next OpenOutput on the same engine still works.
    EXPECT_TRUE(engine.Outputs().empty());
    EXPECT_GE(engine.OpenOutput(dir.File("fine.avi"), false), 1) << engine.LastError();
  }
}

TEST_F(IOSetupTest, AnOutputGetsOnlyTheKindsOfStreamItsInputsHave) {
  TCustomFFmpeg engine;
  // The mp3 input has no picture, so the output gets exactly one audio stream.
  ASSERT_TRUE(engine.OpenInput(MediaPath("audio.mp3")));
  ASSERT_EQ(engine.OpenOutput(dir.File("audio only.mp4"), false), 1) << engine.LastError();
  const auto& streams = engine.Outputs()[0].Container->Streams;
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(EncoderOf(engine, 0, 0)->codec_type, AVMEDIA_TYPE_AUDIO);

  TCustomFFmpeg silent;
  ASSERT_TRUE(silent.OpenInput(MediaPath("clip.mp4")));
  // "an" takes an empty value and drops sound from the output.
  silent.SetOption("an", "");
  ASSERT_EQ(silent.OpenOutput(dir.File("picture only.avi"), false), 1) << silent.LastError();
  ASSERT_EQ(silent.Outputs()[0].Container->Streams.size(), 1u);
  EXPECT_EQ(EncoderOf(silent, 0, 0)->codec_type, AVMEDIA_TYPE_VIDEO);
}

TEST_F(IOSetupTest, AnEncoderThatCannotTakeTheRateUsesTheClosestItHasAndSaysSo) {
  TCustomFFmpeg engine;
  ASSERT_TRUE(engine.OpenInput(MediaPath("audio.wav")));
  // MP3 goes no higher than 48 kHz, so 96000 cannot be used as it is.
  engine.SetSampleRate(96000);
  const std::string output = dir.File("closest.mp3");
  ASSERT_EQ(engine.OpenOutput(output, false), 1) << engine.LastError();
  EXPECT_EQ(EncoderOf(engine, 0, 0)->sample_rate, 48000);
  // The rate is replaced and a warning logged, not an error, so the output still opens.
  EXPECT_NE(Logged(llWarning, "Requested sampling rate unsupported using closest supported (48000)"), nullptr);
  engine.StartConvert(false);
  ASSERT_FALSE(engine.Failed()) << engine.ErrorMessage();
  auto streams = DecodeFile(output);
  EXPECT_EQ(streams["audio"].SampleRate, 48000);
  // Three seconds of sound, with some tolerance for encoder padding.
  EXPECT_NEAR(static_cast<double>(streams["audio"].Samples) / 48000, 3.0, 0.06);
  EXPECT_EQ(ProbeEntry(output, "a:0", "sample_rate"), "48000");
}

// An output named like an input, or a link to it, would truncate the input before it is read.
TEST_F(IOSetupTest, AnOutputThatIsAnInputIsRefusedAndTheInputStaysAsItWas) {
  const std::string input = OwnCopy("clip.mp4", "input.mp4");
  const std::string before = ReadFileBytes(input);
  const std::string hardLink = dir.File("hard link.mp4");
  const std::string softLink = dir.File("soft link.mp4");
  // A hard link shares the input's file, while the symbolic link names its path.
  ASSERT_EQ(link(input.c_str(), hardLink.c_str()), 0);
  ASSERT_EQ(symlink(input.c_str(), softLink.c_str()), 0);
  // The plain path, both links and a path with "/./" all reach the one input file.
  for (const std::string& output : {input, hardLink, softLink, dir.Path() + "/./input.mp4"}) {
    SCOPED_TRACE(output);
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInput(input));
    EXPECT_EQ(engine.OpenOutput(output, false), -1);
    // The message names the output as given and the input by index and path.
    EXPECT_EQ(engine.LastError(),
              output + ": the output file is input file #0 (" + input + "); choose another output name");
    EXPECT_TRUE(engine.Outputs().empty());
  }
  // A link made after the output was set up is caught before the header would truncate it.
  const std::string later = dir.File("later.mp4");
  TCustomFFmpeg engine;
  ASSERT_TRUE(engine.OpenInput(input));
  ASSERT_GE(engine.OpenOutput(later, false), 1);
  // The link is made after set-up, so the check is repeated at start, before any header is
  // written.
  ASSERT_EQ(link(input.c_str(), later.c_str()), 0);
  engine.StartConvert(false);
  EXPECT_TRUE(engine.Failed());
  EXPECT_EQ(engine.ErrorMessage(),
            later + ": the output file is input file #0 (" + input + "); choose another output name");
  // The input keeps its bytes, showing nothing was written to it.
  EXPECT_EQ(ReadFileBytes(input), before);
}

// Two outputs of one task writing one file would leave a file that neither muxer wrote whole.
TEST_F(IOSetupTest, TwoOutputsOfOneTaskCannotShareAFile) {
  const std::string input = OwnCopy("clip.mp4", "input.mp4");
  const std::string first = dir.File("out.mkv");
  const std::string existing = dir.File("existing.mkv");
  WriteFileBytes(existing, "an older file");
  const std::string link = dir.File("link.mkv");
  ASSERT_EQ(symlink(existing.c_str(), link.c_str()), 0);
  struct Case {
    std::string First, Second;
  };
  // Cases: the same name twice, a "/./" spelling, and a file with a symbolic link to it in either
  // order.
  const Case cases[] = {{first, first}, {first, dir.Path() + "/./out.mkv"}, {existing, link}, {link, existing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Second);
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInput(input));
    ASSERT_GE(engine.OpenOutput(c.First, false), 1);
    EXPECT_EQ(engine.OpenOutput(c.Second, false), -1);
    // The message names the earlier output by index and by its name as given.
    EXPECT_EQ(engine.LastError(), c.Second + ": the output file is also output file #0 (" + c.First +
                                      "); choose another output name");
    // The refused second output is not counted.
    EXPECT_EQ(engine.Outputs().size(), 1u);
  }
  // Other names stay free.
  TCustomFFmpeg engine;
  ASSERT_TRUE(engine.OpenInput(input));
  ASSERT_GE(engine.OpenOutput(first, false), 1);
  // A different name in the same folder is accepted.
  EXPECT_GE(engine.OpenOutput(dir.File("out2.mkv"), false), 1);
}

TEST_F(IOSetupTest, AnOutputFileIsOnlyWrittenByARunThatWritesSomething) {
  // Set up but never started: an existing file of that name stays as it was.
  const std::string kept = dir.File("kept.avi");
  // The old bytes must survive an engine that was set up and destroyed without running.
  WriteFileBytes(kept, "an older file");
  {
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInput(MediaPath("clip.mp4")));
    ASSERT_GE(engine.OpenOutput(kept, false), 1);
  }
  // Setting up an output did not create or truncate the file.
  EXPECT_EQ(ReadFileBytes(kept), "an older file");

  // Tasks that fail before the header leave no file, empty or not.
  struct TCase {
    const char* Name;
    std::function<void(TCustomFFmpeg&)> Settings;
    const char* Message;
  };
  const TCase cases[] = {
      {"an encoder refuses its settings",
       [](TCustomFFmpeg& e) { e.SetOption("vcodec", "h263"); },  // 320x240 is no H.263 picture size
       "Error while opening encoder for output stream #0.0 (Video) - maybe incorrect parameters such as "
       "bit_rate, rate, width or height. Please check error log message to find out more detail information."},
      {"copied sound cannot change its volume",
       [](TCustomFFmpeg& e) {
         // The volume change needs decoded frames, which stream copy never makes, so the two
         // settings conflict.
         e.SetOption("acodec", "copy");
         e.SetVolume(300);
       },
       "-acodec copy and -vol are incompatible (frames are not decoded)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string refused = dir.File("refused.mkv");
    TCustomFFmpeg engine;
    int ends = 0;
    // OnTerminate gets the task itself and must run exactly once, even when the task fails.
    engine.OnTerminate = [&](TCustomFFmpeg& task) {
      ++ends;
      EXPECT_EQ(&task, &engine);
    };
    ASSERT_TRUE(engine.OpenInput(MediaPath("clip.mp4")));
    c.Settings(engine);
    ASSERT_GE(engine.OpenOutput(refused, false), 1) << engine.LastError();
    engine.StartConvert(false);
    EXPECT_TRUE(engine.Failed());
    // Failed and Finished are separate states; a failed task is not finished.
    EXPECT_FALSE(engine.Finished());
    EXPECT_EQ(engine.ErrorMessage(), c.Message);
    // The failure message is logged at llQuiet as well as stored.
    EXPECT_NE(Logged(llQuiet, c.Message), nullptr);
    EXPECT_EQ(ends, 1);
    // Failure before the header leaves no file, not even an empty one, and no output entry.
    EXPECT_FALSE(Exists(refused));
    EXPECT_TRUE(engine.Outputs().empty());
  }
}

TEST_F(IOSetupTest, ATaskWithoutAFileFailsAtStartAndStillEnds) {
  {
    TCustomFFmpeg engine;
    int ends = 0;
    engine.OnTerminate = [&](TCustomFFmpeg&) { ++ends; };
    ASSERT_TRUE(engine.OpenInput(MediaPath("clip.mp4")));
    engine.StartConvert(false);
    EXPECT_TRUE(engine.Failed());
    EXPECT_EQ(engine.ErrorMessage(), "At least one output file must be specified");
    // A task that fails at start still counts as terminated and calls OnTerminate.
    EXPECT_TRUE(engine.Terminated());
    EXPECT_EQ(ends, 1);
    EXPECT_NE(Logged(llQuiet, "At least one output file must be specified"), nullptr);
    // A second start does nothing and does not call OnTerminate again.
    engine.StartConvert(false);  // a task runs once
    EXPECT_EQ(ends, 1);
  }
  TCustomFFmpeg engine;
  ASSERT_TRUE(engine.OpenInput(MediaPath("clip.mp4")));
  ASSERT_GE(engine.OpenOutput(dir.File("out.avi"), false), 1);
  // Clearing the inputs after set-up makes the start fail on the input check, without creating the
  // output file.
  engine.Inputs().clear();
  engine.StartConvert(false);
  EXPECT_EQ(engine.ErrorMessage(), "At least one input file must be specified");
  EXPECT_FALSE(Exists(dir.File("out.avi")));
}

}  // namespace
