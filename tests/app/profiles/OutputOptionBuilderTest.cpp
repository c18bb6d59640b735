// The output option builder over real probed clips: frame geometry for every zoom mode, codecs, disc targets,
// audio, the frame-size question, and one task prepared as the batch prepares it.
#include "profiles/OutputOptionBuilder.h"

#include "FFTranscoder/FFTranscoder.h"
#include "FFmpegLoader/LavError.h"
#include "FFmpegLoader/FFmpegLoader.h"
#include "Platform/IniFile.h"
#include "Probe/AVProbe.h"
#include "jobs/TaskPreparation.h"
#include "profiles/FormatFile.h"
#include "support/AppFixture.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Profiles::TProfileChoices;
using Profiles::TProfileDefinition;

// The profile code every case uses: WriteProfile's section name, Definition, Choices and
// PrepareTask all take it, so a definition written under it is the one the builder and the batch
// read back.
constexpr int kCode = 403;

// One-picture clips of the sizes the cases need, made once for the whole suite.
class BuilderClips {
public:
  // The function-local static is built on the first call, once for the whole program, and the
  // private constructor allows no other instance; the clips and their temporary folder therefore
  // last until the program ends.
  static const BuilderClips& Get() {
    // A failed clip is not thrown here but recorded in error_, so each test's SetUp can fail with
    // the tool's messages instead of the whole suite stopping.
    static const std::unique_ptr<BuilderClips> clips(new BuilderClips);
    return *clips;
  }
  // Only the name is formed, for example "640x360" gives "640x360.mp4" in the shared folder;
  // whether the file exists is not checked.
  std::string Path(const std::string& size) const { return folder_.File(size + ".mp4"); }
  const std::string& Error() const { return error_; }

private:
  // Each size is made by the external ffmpeg from its lavfi test pattern, encoded as MPEG-4 at
  // 300k into the shared folder.
  BuilderClips() {
    for (const char* size : {"640x360", "480x480", "720x576"}) {
      const TToolRun run =
          RunTool("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      std::string("testsrc2=size=") + size + ":rate=25:duration=0.2", "-c:v", "mpeg4",
                                      "-b:v", "300k", Path(size)});
      // The loop goes on after a failure, so one error string lists every size that could not be
      // made; the brackets make ": " + run.Err a std::string first, so the char pointer size can
      // be added to it.
      if (run.Status != 0) error_ += size + (": " + run.Err);
    }
  }
  // Declared before error_, and already built when the constructor body calls Path on it.
  TempDir folder_;
  std::string error_;
};

// Where a case's source comes from: a generated size, or a clip of the shared fixture set.
std::string SourcePath(const std::string& source) {
  // A name holding an "x" but no "." is a generated size ("640x360"); anything else, such as
  // "clip.mp4" or "audio.wav", is taken from the shared fixture set.
  return source.find('x') != std::string::npos && source.find('.') == std::string::npos
             ? BuilderClips::Get().Path(source)
             : MediaPath(source);
}

// The fields the builder may write, one per line, so a failing case shows every difference at once.
std::string Describe(const TOutputOptions& o, const TInputOptions& i) {
  // Both records go into one string, so a single EXPECT_EQ on two descriptions shows every field
  // that differs instead of stopping at the first.
  std::ostringstream out;
  out << "ForceFormat=" << o.ForceFormat << "\nTarget=" << o.TargetType << "/" << o.TargetNorm
      << "\nVideoCodec=" << o.VideoCodec << "\nVideoPreset=" << o.VideoPreset << "\nDisableVideo=" << o.DisableVideo
      << "\nVideoBitrate=" << o.VideoBitrate << "\nFrameRate=" << o.FrameRate << "\nFrameSize=" << o.FrameSize
      << "\nAspectRatio=" << o.AspectRatio << "\nCrop=" << o.CropTop << "," << o.CropBottom << "," << o.CropLeft
      << "," << o.CropRight << "\nVideoFilters=" << o.VideoFilters << "\nAudioCodec=" << o.AudioCodec
      << "\nDisableAudio=" << o.DisableAudio << "\nAudioChannels=" << o.AudioChannels
      << "\nAudioSampleRate=" << o.AudioSampleRate << "\nAudioBitrate=" << o.AudioBitrate
      << "\nAudioVolume=" << o.AudioVolume << "\nDisableSubtitle=" << o.DisableSubtitle
      << "\nInputExtOptions=" << i.ExtOptions << "\n";
  return out.str();
}

using TChoices = std::vector<std::pair<QString, QString>>;

// Each test gets a definition file and a choices file in the fixture's folder, rewritten per case
// by WriteProfile and read through Definition and Choices.
class OutputOptionBuilderTest : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    // The libraries must be loaded before any probe or transcoder is used; a failed ASSERT in
    // SetUp ends the test before its body runs.
    ASSERT_TRUE(FFLoader().Load(kTranscoderLibraries)) << FFLoader().LastError();
    // Every test fails here with the ffmpeg messages if any of the generated clips could not be
    // made.
    ASSERT_EQ(BuilderClips::Get().Error(), "");
    formatFile = QString::fromStdString(dir.File("format.ini"));
    choicesFile = QString::fromStdString(dir.File("choices.ini"));
  }

  // A definition with the given "Format" and choices holding exactly the given keys.
  void WriteProfile(const QString& format, const TChoices& choices) {
    // Both files are removed first because the cases of one test run in a loop; without this a
    // "Format" or a choice written for an earlier case would leak into the next.
    std::filesystem::remove(formatFile.toStdString());
    std::filesystem::remove(choicesFile.toStdString());
    TIniFile definition(formatFile.toStdString());
    const std::string section = Profiles::SectionName(kCode).toStdString();
    definition.WriteString(section, "FileExt", "avi");
    // An empty format writes no "Format" key at all, which is how cases test a definition without
    // one.
    if (!format.isEmpty()) definition.WriteString(section, "Format", format.toStdString());
    // Only the given keys are written, so a choice left out of the list is absent from the file
    // rather than empty.
    for (const auto& [key, value] : choices) Choices().WriteString(key, value);
  }

  // Runs the builder on a probed source; the question's answer is scripted and its calls counted.
  void Build(const std::string& source, const TlvFilesRecord& job, bool answer = true) {
    // The records are reset because the builder leaves some fields as it finds them; a case would
    // otherwise see values from the previous one.
    output = TOutputOptions();
    input = TInputOptions();
    TAVProbe probe;
    // An ASSERT here only returns from this helper, so callers wrap Build in
    // ASSERT_NO_FATAL_FAILURE to stop the case as well.
    ASSERT_TRUE(probe.LoadFile(SourcePath(source))) << probe.LastError();
    // The counter is reset per build, and the callback both counts each time the builder asks
    // about the frame size and returns the scripted answer.
    questions = 0;
    Profiles::BuildOutputOptions(job, Definition(), Choices(), probe, output, input, [&] {
      ++questions;
      return answer;
    });
  }

  // Built anew from the file name and kCode on each call, so every build reads the definition
  // WriteProfile last wrote.
  TProfileDefinition Definition() const { return TProfileDefinition(formatFile, kCode); }
  TProfileChoices Choices() const { return TProfileChoices(choicesFile, kCode); }

  // Only the zoom mode and the four crop values are set; every other field of the job keeps its
  // default.
  static TlvFilesRecord Job(const QString& zoom, int top = 0, int bottom = 0, int left = 0, int right = 0) {
    TlvFilesRecord job;
    job.ZoomMode = zoom;
    job.CropTop = top, job.CropBottom = bottom, job.CropLeft = left, job.CropRight = right;
    return job;
  }

  QString formatFile, choicesFile;
  TOutputOptions output;
  TInputOptions input;
  int questions = 0;
};

// Frame size, aspect, crop fields and filter text for each zoom mode; sizes are even throughout.
TEST_F(OutputOptionBuilderTest, ZoomModesShapeThePicture) {
  // One row per case: the chosen source, size, encoder, zoom and job crop, then the frame size,
  // aspect, filter text and crop fields the builder must write.
  struct Case {
    const char* Name;
    const char* Source;
    const char* Size;
    const char* Encoder;
    const char* Zoom;
    int Top, Bottom, Left, Right;  // the job's crop
    const char* FrameSize;
    const char* Aspect;
    const char* Filters;
    int OutTop, OutBottom, OutLeft, OutRight;
  };
  // Letter box scales to fit and pads the rest: 640x360 into 320x240 is 320x180 with (240-180)/2 =
  // 30 rows above; 480x480 is 240x240 with (320-240)/2 = 40 columns beside. With a job crop the
  // picture is cropped to 460x460, scaled and padded in the filter text, and the frame size is
  // left empty. An h263 size that is not one of its own is replaced, as the h263 rows show, and
  // "Full" is not "full", so the zoom match is case-sensitive.
  const Case cases[] = {
      {"wide source letter-boxed", "640x360", "320x240", "mpeg4", "lbox", 0, 0, 0, 0,  //
       "320x180", "320:180", "pad=320:240:0:30", 0, 0, 0, 0},
      {"square source pillar-boxed", "480x480", "320x240", "mpeg4", "lbox", 0, 0, 0, 0,  //
       "240x240", "240:240", "pad=320:240:40:0", 0, 0, 0, 0},
      {"letter box of a cropped source", "480x480", "320x240", "mpeg4", "lbox", 10, 10, 10, 10,  //
       "", "240:240", "crop=w=460:h=460:x=10:y=10,scale=240:240,pad=320:240:40:0", 0, 0, 0, 0},
      {"letter box of the source's own size", "720x576", "720x576", "mpeg4", "lbox", 0, 0, 0, 0,  //
       "720x576", "720:576", "pad=720:576:0:0", 0, 0, 0, 0},
      {"full screen takes the job's crop", "640x360", "320x240", "mpeg4", "full", 0, 0, 8, 0,  //
       "320x240", "320:240", "", 0, 0, 8, 0},
      {"full screen without crop", "640x360", "352x288", "mpeg4", "full", 0, 0, 0, 0,  //
       "352x288", "352:288", "", 0, 0, 0, 0},
      {"as source", "720x576", "as source", "mpeg4", "full", 0, 0, 0, 0,  //
       "720x576", "720:576", "", 0, 0, 0, 0},
      {"a part that is no number takes the source's", "720x576", "axb", "mpeg4", "full", 0, 0, 0, 0,  //
       "720x576", "720:576", "", 0, 0, 0, 0},
      {"h263 moves an odd size up", "640x360", "400x300", "h263", "full", 0, 0, 0, 0,  //
       "704x576", "704:576", "", 0, 0, 0, 0},
      {"h263 moves a middle size to CIF", "640x360", "320x240", "h263", "full", 0, 0, 0, 0,  //
       "352x288", "352:288", "", 0, 0, 0, 0},
      {"h263 keeps its own size", "640x360", "176x144", "h263", "full", 0, 0, 0, 0,  //
       "176x144", "176:144", "", 0, 0, 0, 0},
      {"h263 compares whole sizes", "640x360", "352x28", "h263", "full", 0, 0, 0, 0,  //
       "352x288", "352:288", "", 0, 0, 0, 0},
      {"h263 keeps a small size", "640x360", "128x100", "h263", "full", 0, 0, 0, 0,  //
       "128x100", "128:100", "", 0, 0, 0, 0},
      // Pan and scan keeps a 4:3 window: 640x360 is 480 wide at 4:3, so 80 go on each side.
      {"pan of a wide source", "640x360", "320x240", "mpeg4", "pan", 0, 0, 0, 0,  //
       "320x240", "320:240", "", 0, 0, 80, 80},
      {"pan of a square source", "480x480", "320x240", "mpeg4", "pan", 0, 0, 0, 0,  //
       "320x240", "320:240", "", 60, 60, 0, 0},
      {"pan of a 4:3 source crops nothing", "clip.mp4", "320x240", "mpeg4", "pan", 0, 0, 0, 0,  //
       "320x240", "320:240", "", 0, 0, 0, 0},
      {"pan keeps a larger first-side crop, and 4:3 by cutting the other sides", "640x360", "320x240", "mpeg4",
       "pan", 6, 4, 100, 0, "320x240", "320:240", "", 16, 16, 100, 100},
      {"pan rounds the job's odd crop up to even", "480x480", "320x240", "mpeg4", "pan", 61, 0, 0, 0,  //
       "320x240", "320:240", "", 62, 62, 2, 2},
      {"pan with a crop that leaves nothing", "640x360", "320x240", "mpeg4", "pan", 0, 0, 400, 400,  //
       "320x240", "320:240", "", 0, 0, 0, 0},
      {"center extends with black", "640x360", "320x240", "mpeg4", "center", 0, 0, 0, 0,  //
       "320x240", "320:240", "scale=320:180,pad=320:240:0:30:black", 0, 0, 0, 0},
      {"center of a square source", "480x480", "320x240", "mpeg4", "center", 0, 0, 0, 0,  //
       "320x240", "320:240", "scale=240:240,pad=320:240:40:0:black", 0, 0, 0, 0},
      {"an unknown zoom sets nothing", "640x360", "320x240", "mpeg4", "Full", 0, 0, 0, 0,  //
       "", "", "", 0, 0, 0, 0},
  };
  // Every case writes its own profile, so the encoder and size of one case never reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteProfile("avi", {{"paraVideoEncoder", c.Encoder}, {"paraVideoSize", c.Size}});
    ASSERT_NO_FATAL_FAILURE(Build(c.Source, Job(c.Zoom, c.Top, c.Bottom, c.Left, c.Right)));
    EXPECT_EQ(output.FrameSize, c.FrameSize);
    EXPECT_EQ(output.AspectRatio, c.Aspect);
    EXPECT_EQ(output.VideoFilters, c.Filters);
    EXPECT_EQ(output.CropTop, c.OutTop);
    EXPECT_EQ(output.CropBottom, c.OutBottom);
    EXPECT_EQ(output.CropLeft, c.OutLeft);
    EXPECT_EQ(output.CropRight, c.OutRight);
    // None of these sizes, not even "as source" or "axb", may ask the frame-size question.
    EXPECT_EQ(questions, 0);
  }
}

// What each zoom mode builds is what the engine then makes: a 4:3 frame of square pixels, with black bands
// exactly where letter box and center put them and none where full screen and pan fill the frame.
TEST_F(OutputOptionBuilderTest, TheEngineMakesThePictureEachZoomDescribes) {
  // Which edges of the frame must be black: none, the rows above and below, or the columns left
  // and right.
  enum TBands { kNone, kAboveAndBelow, kLeftAndRight };
  struct Case {
    const char* Source;
    const char* Zoom;
    int Crop;  // the job's crop on every side
    TBands Bands;
  };
  // Both source shapes go through each zoom that puts bands, with and without a crop of 10 on
  // every side, and full screen and pan are checked to leave none.
  const Case cases[] = {
      {"640x360", "lbox", 0, kAboveAndBelow}, {"640x360", "lbox", 10, kAboveAndBelow},
      {"640x360", "center", 0, kAboveAndBelow}, {"480x480", "lbox", 0, kLeftAndRight},
      {"480x480", "lbox", 10, kLeftAndRight}, {"480x480", "center", 0, kLeftAndRight},
      {"640x360", "full", 0, kNone}, {"640x360", "full", 10, kNone},
      {"640x360", "pan", 0, kNone}, {"480x480", "pan", 0, kNone},
  };
  // One profile serves every case, and a bit rate is given so the encoder has a rate to work with.
  WriteProfile("avi", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x240"}, {"paraVideoBitRate", "800"}});
  // Counts the runs so each case writes its own output file.
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Source) + " " + c.Zoom + " crop " + std::to_string(c.Crop));
    ASSERT_NO_FATAL_FAILURE(Build(c.Source, Job(c.Zoom, c.Crop, c.Crop, c.Crop, c.Crop)));
    const std::string file = dir.File("zoom" + std::to_string(run++) + ".avi");
    TFFTranscoder transcoder;
    std::vector<TTerminateInfo> ends;
    // Every end of a task is collected, so after StartTask the first entry tells whether the run
    // finished without failing.
    transcoder.OnTerminate = [&](TCustomFFTranscoder*, const TTerminateInfo& info) { ends.push_back(info); };
    // Sound is switched off here, after the build, so the output carries only the picture that is
    // measured below.
    output.AudioCodec.clear();
    output.DisableAudio = true;
    const int task = transcoder.AddTask(SourcePath(c.Source), &input);
    ASSERT_GE(task, 0) << transcoder.LastErrorMessage();
    ASSERT_TRUE(transcoder.SetOutputFile(task, file, &output)) << transcoder.LastErrorMessage();
    // The test reads the end right after this call, so it relies on StartTask running the task to
    // its end before it returns.
    transcoder.StartTask(0);
    ASSERT_FALSE(ends.empty());
    ASSERT_TRUE(ends[0].Finished && !ends[0].Failed) << ends[0].ErrorMessage;

    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(file)) << probe.LastError();
    const AVCodecParameters* video = probe.FormatContext()->streams[probe.FirstVideoStream()]->codecpar;
    // Every zoom must give the full 320x240 frame; with square or unset sample aspect that frame
    // is 4:3.
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 240);
    EXPECT_TRUE(video->sample_aspect_ratio.num == video->sample_aspect_ratio.den ||
                video->sample_aspect_ratio.num == 0)
        << "sample aspect " << video->sample_aspect_ratio.num << ":" << video->sample_aspect_ratio.den;

    // The first picture as grey levels. A 16:9 source leaves 30 rows above and below its 320x180 picture, a
    // square one 40 columns beside its 240x240 picture; the test pattern is nowhere near black.
    const TToolRun grey = RunTool("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-frames:v", "1", "-f",
                                                      "rawvideo", "-pix_fmt", "gray", "-"});
    ASSERT_EQ(grey.Status, 0) << grey.Err;
    // Raw grey has one byte per pixel, so the decoded first picture is exactly 320 × 240 = 76800
    // bytes.
    ASSERT_EQ(grey.Out.size(), 320u * 240u);
    // Mean grey level over columns [left, right) and rows [top, bottom), read row by row from the
    // 320-wide buffer.
    auto mean = [&](int left, int top, int right, int bottom) {
      double sum = 0;
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) sum += static_cast<unsigned char>(grey.Out[y * 320 + x]);
      return sum / ((right - left) * (bottom - top));
    };
    // The middle window, columns 44 to 276 and rows 34 to 206, lies inside the picture for every
    // case, past both the 30-row and the 40-column bands.
    EXPECT_GT(mean(44, 34, 276, 206), 40) << "middle";
    // The edge windows stop 2 pixels short of the band: 28 rows of a 30-row band, and 38 columns
    // of a 40-column band, so scaling at the band's edge cannot lift the mean.
    const double above = mean(0, 0, 320, 28), below = mean(0, 212, 320, 240);
    const double leftSide = mean(0, 0, 38, 240), rightSide = mean(282, 0, 320, 240);
    // Each edge is marked black only when the case's bands lie on that edge; the other edges must
    // show the picture.
    for (const auto& [band, level, black] : {std::tuple{"above", above, c.Bands == kAboveAndBelow},
                                             std::tuple{"below", below, c.Bands == kAboveAndBelow},
                                             std::tuple{"left", leftSide, c.Bands == kLeftAndRight},
                                             std::tuple{"right", rightSide, c.Bands == kLeftAndRight}}) {
      // The thresholds leave a gap: a band must be below 20 and a picture edge above 30, so a
      // level in between fails either way.
      if (black) {
        EXPECT_LT(level, 20) << band;
      } else {
        EXPECT_GT(level, 30) << band;
      }
    }
  }
}

// A filter text already in the record is kept, with the builder's after it; an empty piece adds nothing.
TEST_F(OutputOptionBuilderTest, BuiltFiltersFollowThoseAlreadySet) {
  WriteProfile("avi", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x240"}});
  // Letter box appends its pad after the existing "hflip" with a comma between; full screen adds
  // no piece, and then no comma is added either.
  for (const auto& [zoom, expected] : {std::pair<QString, std::string>{"lbox", "hflip,pad=320:240:0:30"},
                                       std::pair<QString, std::string>{"full", "hflip"}}) {
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(SourcePath("640x360")));
    TOutputOptions out;
    TInputOptions in;
    out.VideoFilters = "hflip";
    // The answer callback is never used, since 320x240 is a usable size.
    Profiles::BuildOutputOptions(Job(zoom), Definition(), Choices(), probe, out, in, [] { return true; });
    EXPECT_EQ(out.VideoFilters, expected) << zoom.toStdString();
  }
}

// Everything else the builder decides, as the whole set of fields it may write. Each case starts from the
// record a video job with these base choices gives and states only what differs.
TEST_F(OutputOptionBuilderTest, ChoicesBecomeEngineOptions) {
  // The choices every case starts from; a case's own choices replace these keys or add new ones.
  const TChoices base = {
      {"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x240"}, {"paraAudioEncoder", "libmp3lame"}};
  // The whole record the base choices give for clip.mp4 at full screen; every field not set here
  // must stay as a fresh record has it.
  auto baseRecord = [](TOutputOptions& o) {
    o.VideoCodec = "mpeg4";
    o.VideoBitrate = 512000;
    o.FrameRate = "29.97";
    o.FrameSize = "320x240";
    o.AspectRatio = "320:240";
    o.CropTop = o.CropBottom = o.CropLeft = o.CropRight = 0;
    o.AudioCodec = "libmp3lame";
    o.AudioChannels = 2;
    o.AudioSampleRate = 44100;
    o.AudioBitrate = 128000;
    o.AudioVolume = 3;
  };
  // Expect edits a copy of the base record into what the builder must write for this case, so a
  // case states only its differences.
  struct Case {
    const char* Name;
    const char* Source;
    QString Format;
    TChoices Choices;  // over the base choices
    QString Zoom;
    std::function<void(TOutputOptions&, TInputOptions&)> Expect;  // applied after the base record
  };
  // Bit rates are typed in thousands: a video rate of "1200" becomes 1200000 and an audio rate of
  // "22.05" becomes 22050; zero or less, or a value past the engine's range, leaves the field
  // unset at -1. A disc target sets TargetType and TargetNorm, and a blank or empty video encoder
  // makes the job sound only.
  const Case cases[] = {
      {"defaults of a video job", "clip.mp4", "", {}, "full", [](TOutputOptions&, TInputOptions&) {}},
      {"x264 for an iPod", "clip.mp4", "ipod", {{"paraVideoEncoder", "libx264"}}, "full",
       [](TOutputOptions& o, TInputOptions&) {
         o.VideoCodec = "libx264", o.VideoPreset = "libx264-ipod", o.ForceFormat = "ipod";
       }},
      {"x264 for a PSP, keyword in capitals", "clip.mp4", "PSP", {{"paraVideoEncoder", "libx264"}}, "full",
       [](TOutputOptions& o, TInputOptions&) {
         o.VideoCodec = "libx264", o.VideoPreset = "libx264-psp", o.ForceFormat = "PSP";
       }},
      {"x264 for a PS3, which is no container", "clip.mp4", "ps3", {{"paraVideoEncoder", "libx264"}}, "full",
       [](TOutputOptions& o, TInputOptions&) { o.VideoCodec = "libx264", o.VideoPreset = "libx264-ps3"; }},
      {"x264 in mp4", "clip.mp4", "mp4", {{"paraVideoEncoder", "libx264"}}, "full",
       [](TOutputOptions& o, TInputOptions&) { o.VideoCodec = "libx264", o.VideoPreset = "libx264-mp4"; }},
      {"a container's own video codec", "clip.mp4", "mov", {{"paraVideoEncoder", "mov"}}, "full",
       [](TOutputOptions& o, TInputOptions&) { o.VideoCodec = "", o.ForceFormat = "mov"; }},
      {"codec names compare exactly", "clip.mp4", "", {{"paraVideoEncoder", "MPEG4"}}, "full",
       [](TOutputOptions& o, TInputOptions&) { o.VideoCodec = ""; }},
      {"wide PAL DVD before any zoom", "720x576", "pal-dvd",
       {{"paraVideoEncoder", "mpeg2video"}, {"paraVideoSize", "720x576"}}, "",
       [](TOutputOptions& o, TInputOptions&) {
         o.VideoCodec = "mpeg2video", o.TargetType = 3, o.TargetNorm = 1, o.AspectRatio = "16:9", o.FrameSize = "";
       }},
      {"the zoom's aspect replaces the disc's", "720x576", "pal-dvd",
       {{"paraVideoEncoder", "mpeg2video"}, {"paraVideoSize", "720x576"}}, "full",
       [](TOutputOptions& o, TInputOptions&) {
         o.VideoCodec = "mpeg2video", o.TargetType = 3, o.TargetNorm = 1, o.FrameSize = "720x576",
         o.AspectRatio = "720:576";
       }},
      {"NTSC DVD of another size is 4:3", "720x576", "NTSC-DVD", {{"paraVideoEncoder", "mpeg2video"}}, "",
       [](TOutputOptions& o, TInputOptions&) {
         o.VideoCodec = "mpeg2video", o.TargetType = 3, o.TargetNorm = 2, o.AspectRatio = "4:3", o.FrameSize = "";
       }},
      {"MPEG-2 turns a VCD into a DVD-style stream", "clip.mp4", "pal-vcd", {{"paraVideoEncoder", "mpeg2video"}},
       "full",
       [](TOutputOptions& o, TInputOptions&) { o.VideoCodec = "mpeg2video", o.TargetType = 3, o.TargetNorm = 1; }},
      {"super VCD", "clip.mp4", "ntsc-svcd", {}, "full",
       [](TOutputOptions& o, TInputOptions&) { o.TargetType = 2, o.TargetNorm = 2; }},
      {"a super VCD stays one with MPEG-2", "clip.mp4", "pal-svcd", {{"paraVideoEncoder", "mpeg2video"}}, "full",
       [](TOutputOptions& o, TInputOptions&) { o.VideoCodec = "mpeg2video", o.TargetType = 2, o.TargetNorm = 1; }},
      {"input without video", "audio.wav", "avi", {}, "full",
       [](TOutputOptions& o, TInputOptions&) {
         o.DisableVideo = true, o.ForceFormat = "", o.VideoBitrate = -1, o.FrameRate = "", o.FrameSize = "",
         o.AspectRatio = "", o.CropTop = o.CropBottom = o.CropLeft = o.CropRight = -1;
       }},
      {"the older AMR name", "clip.mp4", "3gp", {{"paraAudioEncoder", "libamr_nb"}}, "full",
       [](TOutputOptions& o, TInputOptions&) { o.AudioCodec = "libopencore_amrnb", o.ForceFormat = "3gp"; }},
      {"no audio encoder switches sound off", "clip.mp4", "", {{"paraAudioEncoder", ""}}, "full",
       [](TOutputOptions& o, TInputOptions&) { o.AudioCodec = "", o.DisableAudio = true; }},
      {"rates as typed", "clip.mp4", "",
       {{"paraVideoBitRate", "1200"}, {"paraFrameRate", "25"}, {"paraAudioBitRate", "22.05"},
        {"paraSampleRate", "22050"}, {"paraChannel", "1"}, {"paraVolume", "512"}},
       "full",
       [](TOutputOptions& o, TInputOptions&) {
         o.VideoBitrate = 1200000, o.FrameRate = "25", o.AudioBitrate = 22050, o.AudioSampleRate = 22050,
         o.AudioChannels = 1, o.AudioVolume = 512;
       }},
      {"as source leaves the engine's own", "clip.mp4", "",
       {{"paraFrameRate", "as source"}, {"paraAudioBitRate", "as source"}, {"paraSampleRate", "as source"},
        {"paraChannel", "as source"}, {"paraVolume", "256"}},
       "full",
       [](TOutputOptions& o, TInputOptions&) {
         o.FrameRate = "", o.AudioBitrate = -1, o.AudioSampleRate = -1, o.AudioChannels = -1, o.AudioVolume = -1;
       }},
      {"nothing or less sets nothing", "clip.mp4", "",
       {{"paraVideoBitRate", "0"}, {"paraFrameRate", "-5"}, {"paraAudioBitRate", "0"}, {"paraSampleRate", "-1"},
        {"paraChannel", "0"}},
       "full",
       [](TOutputOptions& o, TInputOptions&) {
         o.VideoBitrate = -1, o.FrameRate = "", o.AudioBitrate = -1, o.AudioSampleRate = -1, o.AudioChannels = -1;
       }},
      {"a bit rate past the engine's range sets nothing", "clip.mp4", "",
       {{"paraVideoBitRate", "9999999"}, {"paraAudioBitRate", "1e12"}}, "full",
       [](TOutputOptions& o, TInputOptions&) { o.VideoBitrate = -1, o.AudioBitrate = -1; }},
      {"sound only", "clip.mp4", "mov", {{"paraVideoEncoder", ""}, {"paraAudioEncoder", "vorbis"}}, "full",
       [](TOutputOptions& o, TInputOptions& i) {
         // Sound only starts from a fresh record instead of the base one, because no video field
         // may be written at all.
         o = TOutputOptions();
         o.AudioCodec = "vorbis", o.AudioChannels = 2, o.AudioSampleRate = 44100, o.AudioBitrate = 128000,
         o.AudioVolume = 3, o.DisableVideo = o.DisableSubtitle = true;
         i.ExtOptions = "vn=1";
       }},
      {"sound only keeps a disc target", "clip.mp4", "pal-vcd", {{"paraVideoEncoder", "  "}}, "lbox",
       [](TOutputOptions& o, TInputOptions& i) {
         // Even with a disc target and letter box, only the target, its 4:3 aspect and the audio
         // fields are written.
         o = TOutputOptions();
         o.TargetType = 1, o.TargetNorm = 1, o.AspectRatio = "4:3";
         o.AudioCodec = "libmp3lame", o.AudioChannels = 2, o.AudioSampleRate = 44100, o.AudioBitrate = 128000,
         o.AudioVolume = 3, o.DisableVideo = o.DisableSubtitle = true;
         i.ExtOptions = "vn=1";
       }},
  };
  // Each case rewrites the profile, so a key left out of one case is absent from the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TChoices choices = base;
    // A case's key replaces the base entry in place, otherwise it is appended; for example
    // "paraVideoEncoder" = "libx264" replaces "mpeg4" while keeping the base order.
    for (const auto& [key, value] : c.Choices) {
      bool replaced = false;
      for (auto& entry : choices)
        if (entry.first == key) entry.second = value, replaced = true;
      if (!replaced) choices.emplace_back(key, value);
    }
    WriteProfile(c.Format, choices);
    ASSERT_NO_FATAL_FAILURE(Build(c.Source, Job(c.Zoom)));
    TOutputOptions expected;
    TInputOptions expectedInput;
    baseRecord(expected);
    c.Expect(expected, expectedInput);
    // Comparing the two descriptions as whole strings reports every wrong field of a case at once.
    EXPECT_EQ(Describe(output, input), Describe(expected, expectedInput));
  }
}

// A profile nobody adjusted converts sound only, with the builder's own defaults.
TEST_F(OutputOptionBuilderTest, WithoutChoicesTheJobIsSoundOnly) {
  // Nothing is written to the choices file, so the builder works from its own defaults alone.
  WriteProfile("avi", {});
  ASSERT_NO_FATAL_FAILURE(Build("clip.mp4", Job("lbox")));
  EXPECT_EQ(output.AudioCodec, "libfaac");
  EXPECT_TRUE(output.DisableVideo && output.DisableSubtitle);
  EXPECT_EQ(output.ForceFormat, "");
  EXPECT_EQ(input.ExtOptions, "vn=1");
  EXPECT_EQ(output.AudioVolume, 3);
}

// The video bit rate "as source" (or not a number) is the stream's own.
TEST_F(OutputOptionBuilderTest, VideoBitRateAsSourceIsTheStreams) {
  // The clip is probed first so the expected rate is the one the probe itself reports for its
  // first video stream.
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(MediaPath("clip.mp4")));
  TVideoStreamInfo stream;
  ASSERT_TRUE(probe.GetVideoStreamInfo(probe.FirstVideoStream(), stream));
  // A stream without a rate would make the comparison meaningless, so the test stops here.
  ASSERT_GT(stream.BitRate, 0);
  // A word that is not a number, such as "fast", falls back to the stream's rate just as "as
  // source" does.
  for (const char* value : {"as source", "fast"}) {
    WriteProfile("", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x240"}, {"paraVideoBitRate", value}});
    ASSERT_NO_FATAL_FAILURE(Build("clip.mp4", Job("full")));
    EXPECT_EQ(output.VideoBitrate, stream.BitRate) << value;
  }
}

// A frame size without a usable "x" (or with a size of nothing) asks once: Yes takes 320x240, No the source's.
TEST_F(OutputOptionBuilderTest, AnUnusableFrameSizeAsks) {
  struct Case {
    const char* Size;
    bool Answer;
    const char* FrameSize;
  };
  // Yes always gives 320x240 and No the source's 640x360; "-320x240" and "0x240" are as unusable
  // as a size without an "x".
  const Case cases[] = {
      {"640", true, "320x240"},  {"640", false, "640x360"}, {"x240", true, "320x240"},
      {"640x", false, "640x360"}, {"0x240", true, "320x240"}, {"-320x240", false, "640x360"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Size) + (c.Answer ? " Yes" : " No"));
    WriteProfile("avi", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", c.Size}});
    ASSERT_NO_FATAL_FAILURE(Build("640x360", Job("full"), c.Answer));
    // Exactly one question per build, whatever the answer.
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(output.FrameSize, c.FrameSize);
  }
  // A missing size is no size either.
  WriteProfile("avi", {{"paraVideoEncoder", "mpeg4"}});
  // Only the count is checked here; the frame size that follows a missing size is not.
  ASSERT_NO_FATAL_FAILURE(Build("640x360", Job("full"), false));
  EXPECT_EQ(questions, 1);
}

// Without a question callback the frame-size question goes to the desktop as a Yes/No message; No
// keeps the source's 480x480.
TEST_F(OutputOptionBuilderTest, TheQuestionGoesThroughTheDesktop) {
  WriteProfile("avi", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "640"}});
  // The scripted answer the desktop gives to the first message.
  desktop.Answers = {TMsgResult::No};
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(SourcePath("480x480")));
  Profiles::BuildOutputOptions(Job("full"), Definition(), Choices(), probe, output, input);
  ASSERT_EQ(desktop.Messages.size(), 1u);
  EXPECT_EQ(desktop.Messages[0].Text, "Error output Video Size.Use the default size 320x240?");
  EXPECT_EQ(desktop.Messages[0].Caption, "Warning");
  EXPECT_EQ(desktop.Messages[0].Icon, TMsgIcon::Question);
  EXPECT_EQ(desktop.Messages[0].Buttons, TMsgButtons::YesNo);
  EXPECT_EQ(output.FrameSize, "480x480");
}

// A volume that is no whole number stops the job with the conversion error; what follows it stays unset.
TEST_F(OutputOptionBuilderTest, AVolumeThatIsNoNumberFails) {
  // Once with a video encoder and once sound only, since the two orders of steps differ.
  for (const char* encoder : {"mpeg4", ""}) {
    SCOPED_TRACE(encoder);
    WriteProfile("avi", {{"paraVideoEncoder", encoder}, {"paraVideoSize", "320x240"}, {"paraVolume", "100%"}});
    // The failed volume throws out of Build itself; reaching the next line means no error was
    // raised.
    try {
      Build("clip.mp4", Job("full"));
      ADD_FAILURE() << "no error";
    } catch (const FFmpegException& error) {
      // The error carries the engine's text for the value that would not convert.
      EXPECT_STREQ(error.what(), "'100%' is not a valid integer value");
    }
    // Build reset the records before the throw, so any field still set here was written before the
    // volume.
    EXPECT_EQ(output.AudioChannels, 2);
    // A video job sets the volume before the sample rate; a sound-only job last.
    EXPECT_EQ(output.AudioSampleRate, *encoder ? -1 : 44100);
    // "vn=1" is not yet written when the volume fails, even for the sound-only job.
    EXPECT_EQ(input.ExtOptions, "");
  }
}

// One row as the batch prepares it: source and trim in the input, the output path from the profile's
// extension, the zoom from the stored choices, and the trimmed length.
class TaskPreparationTest : public OutputOptionBuilderTest {};

// One row run through PrepareTask, which joins the output path, trim times and builder options
// into one task.
TEST_F(TaskPreparationTest, PreparesOneRow) {
  const QString outDir = QString::fromStdString(dir.File("out"));
  // The stored output folder that PrepareTask uses when no folder is given.
  WriteSetting("OutPutDir", outDir);
  // The zoom comes from the stored "parazoom" choice rather than from the job.
  WriteProfile("avi", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x240"}, {"parazoom", "pan"}});
  TlvFilesRecord job;
  job.SourceFile = QString::fromStdString(SourcePath("640x360"));
  job.TrimStart = 1000000;
  job.TrimLength = 1500000;
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(job.SourceFile.toStdString()));
  // The job is passed in without a zoom mode, and PrepareTask writes the stored one back into it.
  const TPreparedTask task = PrepareTask(job, kCode, formatFile, choicesFile, probe);
  // The name is the source's stem, "_(new)", and the profile's "avi" extension, in the stored
  // folder.
  EXPECT_EQ(task.OutputPath, outDir + "/640x360_(new).avi");
  EXPECT_EQ(task.Output.FileName, task.OutputPath.toStdString());
  EXPECT_EQ(task.Input.FileName, job.SourceFile.toStdString());
  EXPECT_EQ(task.Input.StartTime, 1000000);
  EXPECT_EQ(task.Output.RecordingTime, 1500000);
  EXPECT_EQ(job.ZoomMode, "pan");
  // Pan of 640x360 keeps a 4:3 window 480 wide, so 80 columns are cut on each side, as in the zoom
  // cases.
  EXPECT_EQ(task.Output.CropLeft, 80);
  EXPECT_FALSE(task.Output.CustomHook);
  // The output folder did not exist before and PrepareTask created it.
  EXPECT_TRUE(std::filesystem::is_directory(outDir.toStdString()));

  // Untrimmed: no start and no length; no stored zoom is letter box; a taken name moves on.
  WriteFileBytes(task.OutputPath.toStdString(), "taken");
  WriteProfile("avi", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x240"}});
  job.TrimStart = job.TrimLength = 0;
  const TPreparedTask plain = PrepareTask(job, kCode, formatFile, choicesFile, probe);
  // A taken name moves on to "_(new_1)".
  EXPECT_EQ(plain.OutputPath, outDir + "/640x360_(new_1).avi");
  // Zero trim times mean no start and no length.
  EXPECT_EQ(plain.Input.StartTime, kNoTime);
  EXPECT_EQ(plain.Output.RecordingTime, kNoTime);
  // Without a stored "parazoom" the zoom falls back to letter box, giving the 30-row pad of a
  // 640x360 source.
  EXPECT_EQ(job.ZoomMode, "lbox");
  EXPECT_EQ(plain.Output.VideoFilters, "pad=320:240:0:30");
  // Nothing was asked and no message shown.
  EXPECT_TRUE(desktop.Messages.empty());
}

// A definition whose "Format" is "null" gives a sound-only task with the video switched off in
// input and output.
TEST_F(TaskPreparationTest, ASoundOnlyProfileSkipsThePictures) {
  WriteSetting("OutPutDir", QString::fromStdString(dir.File("out")));
  std::filesystem::remove(formatFile.toStdString());
  // The definition is written by hand with only "Format"; it has no "FileExt" and no choices are
  // written.
  TIniFile(formatFile.toStdString()).WriteString("formatInfo" + std::to_string(kCode), "Format", "null");
  TlvFilesRecord job;
  job.SourceFile = QString::fromStdString(MediaPath("clip.mp4"));
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(job.SourceFile.toStdString()));
  const TPreparedTask task = PrepareTask(job, kCode, formatFile, choicesFile, probe);
  EXPECT_EQ(task.Input.ExtOptions, "vn=1");
  EXPECT_TRUE(task.Output.DisableVideo);
  // No "FileExt": mp4.
  EXPECT_EQ(task.OutputPath, QString::fromStdString(dir.File("out/clip_(new).mp4")));
}

// A folder given by the caller wins over the stored one; one that cannot be made is an error and changes no
// setting.
TEST_F(TaskPreparationTest, AGivenOutputFolder) {
  // A stored folder the test expects to stay unused.
  WriteSetting("OutPutDir", QString::fromStdString(dir.File("stored")));
  WriteProfile("avi", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x240"}});
  TlvFilesRecord job;
  job.SourceFile = QString::fromStdString(MediaPath("clip.mp4"));
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(job.SourceFile.toStdString()));
  // A folder two levels deep; PrepareTask must create both levels.
  const QString given = QString::fromStdString(dir.File("given/deeper"));
  EXPECT_EQ(PrepareTask(job, kCode, formatFile, choicesFile, probe, given).OutputPath, given + "/clip_(new).avi");
  // The stored folder was never made, so the given folder really replaced it.
  EXPECT_FALSE(std::filesystem::exists(dir.File("stored")));

  // A file where a folder is needed makes "blocker/out" impossible to create.
  WriteFileBytes(dir.File("blocker"), "a file where a folder should be");
  // The settings are saved byte for byte so the failure can be shown to change none of them.
  const std::string before = SettingsBytes();
  try {
    PrepareTask(job, kCode, formatFile, choicesFile, probe, QString::fromStdString(dir.File("blocker/out")));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    // rfind at position 0 is a starts-with check: the message must begin with the text and the
    // folder's path.
    EXPECT_EQ(std::string(error.what()).rfind("Cannot create output directory:" + dir.File("blocker/out"), 0), 0u)
        << error.what();
  }
  EXPECT_EQ(SettingsBytes(), before);
  // The failure reaches the caller only as the thrown error, with no desktop message.
  EXPECT_TRUE(desktop.Messages.empty());
}

}  // namespace
