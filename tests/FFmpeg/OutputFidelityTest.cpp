// Outputs that need more than the input gives them: picture formats the encoders take, the program streams'
// mux rate and buffer sizes beside what Debian's ffmpeg writes for the same streams, and the log lines that
// explain a conversion.
#include "FFmpeg/ConvertCheck.h"
#include "FFmpeg/CustomFFmpeg.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using TOptions = std::vector<std::pair<std::string, std::string>>;

class OutputFidelityTest : public ConversionTest {
protected:
  TempDir dir;

  // Converts clip.mp4 with the options set between opening the input and the output.
  void Convert(TCustomFFmpeg& engine, const std::string& output, const TOptions& options) {
    ASSERT_TRUE(engine.OpenInput(MediaPath("clip.mp4"))) << engine.LastError();
    for (const auto& [name, value] : options) engine.SetOption(name, value);
    ASSERT_GE(engine.OpenOutput(output, false), 1) << engine.LastError();
    engine.StartConvert(false);
  }

  int CountLogged(const std::string& part) const {
    return static_cast<int>(std::count_if(logged.begin(), logged.end(), [&](const TLoggedLine& line) {
      return line.Text.find(part) != std::string::npos;
    }));
  }
};

struct TPictureFormatCase {
  const char* Name;
  const char* Output;
  TOptions Options;
  const char* PixelFormat;  // as ffprobe names the output's
  double Rate;              // pictures a second of the output
};

// The input's yuv420p goes to each encoder only when it takes it at the task's strictness: the JPEG encoders
// want full range, and DV's format follows its profile for the picture size (4:1:1 for NTSC).
TEST_F(OutputFidelityTest, EachEncoderGetsAPictureFormatItTakes) {
  const TOptions pal = {{"vcodec", "dvvideo"}, {"s", "720x576"}, {"acodec", "pcm_s16le"}, {"ar", "48000"}, {"ac", "2"}};
  TOptions ntsc = pal;
  ntsc[1].second = "720x480";
  ntsc.push_back({"r", "30000/1001"});
  const TPictureFormatCase cases[] = {
      {"mjpeg", "mjpeg.avi", {{"vcodec", "mjpeg"}}, "yuvj420p", 25},
      {"mjpeg, unofficial", "mjpeg-unofficial.avi", {{"vcodec", "mjpeg"}, {"strict", "unofficial"}}, "yuv420p", 25},
      {"ljpeg", "ljpeg.avi", {{"vcodec", "ljpeg"}}, "yuvj420p", 25},
      {"dv pal", "pal.dv", pal, "yuv420p", 25},
      {"dv ntsc", "ntsc.dv", ntsc, "yuv411p", 30000.0 / 1001},
  };
  for (const TPictureFormatCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string output = dir.File(c.Output);
    TCustomFFmpeg engine;
    Convert(engine, output, c.Options);
    ASSERT_FALSE(engine.Failed()) << engine.ErrorMessage();
    EXPECT_EQ(ProbeEntry(output, "v:0", "pix_fmt"), c.PixelFormat);
    auto streams = DecodeFile(output);
    EXPECT_EQ(streams["video"].Errors, 0);
    EXPECT_EQ(streams["video"].Frames, std::lround(3 * c.Rate));
    EXPECT_EQ(streams["audio"].Errors, 0);
    EXPECT_GT(streams["audio"].Samples, 0);
  }
}

}  // namespace
