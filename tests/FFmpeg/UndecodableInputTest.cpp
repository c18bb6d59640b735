// Inputs whose packets arrive but never decode: the task fails naming the file and the stream (and the
// demuxer's warning of protected content, when it gave one) and leaves no output behind.
#include "FFmpeg/ConvertCheck.h"
#include "FFmpeg/CustomFFmpeg.h"
#include "support/TempDir.h"

#include <unistd.h>

#include <functional>
#include <regex>

namespace {

class UndecodableInputTest : public ConversionTest {
protected:
  TempDir dir;
};

// undecodable.mkv: a good picture over mp2 sound whose every packet is scrambled. drm.wma: such sound alone in
// ASF, its header declaring the content encrypted.
TEST_F(UndecodableInputTest, AStreamOfWhichNothingDecodesFailsTheTaskAndLeavesNoOutput) {
  struct TCase {
    const char* Name;
    const char* Input;
    const char* Output;
    std::function<void(TCustomFFmpeg&)> Settings;
    const char* Error;  // pattern after "<input>: "; null: the task finishes
    int Pictures;       // pictures of a finished output
  } cases[] = {
      {"protected sound to mp3", "drm.wma", "drm.mp3", nullptr,
       "input stream #0\\.0 \\(Audio\\) could not be decoded: none of its [1-9][0-9]* packets gave a frame; the demuxer "
       "warned: DRM protected stream detected, decoding will likely fail!",
       0},
      {"scrambled sound beside a good picture", "undecodable.mkv", "sound.mkv", nullptr,
       "input stream #0\\.1 \\(Audio\\) could not be decoded: none of its [1-9][0-9]* packets gave a frame", 0},
      {"the good picture alone", "undecodable.mkv", "picture.mkv", [](TCustomFFmpeg& e) { e.SetOption("an", "1"); },
       nullptr, 75},
      {"the scrambled sound copied, not decoded", "undecodable.mkv", "copied.mkv",
       [](TCustomFFmpeg& e) { e.SetOption("acodec", "copy"); }, nullptr, 75},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string input = MediaPath(c.Input);
    const std::string output = dir.File(c.Output);
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInput(input)) << engine.LastError();
    if (c.Settings) c.Settings(engine);
    ASSERT_GE(engine.OpenOutput(output, false), 1) << engine.LastError();
    engine.StartConvert(false);
    if (!c.Error) {
      EXPECT_FALSE(engine.Failed()) << engine.ErrorMessage();
      EXPECT_TRUE(engine.Finished());
      EXPECT_EQ(DecodeFile(output)["video"].Frames, c.Pictures);
      continue;
    }
    EXPECT_TRUE(engine.Failed());
    EXPECT_FALSE(engine.Finished());
    EXPECT_TRUE(std::regex_match(engine.ErrorMessage(), std::regex(std::regex_replace(
                                                            input, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                                                            ": " + c.Error)))
        << engine.ErrorMessage();
    EXPECT_NE(access(output.c_str(), F_OK), 0) << "an output was left behind";
  }
}

}  // namespace
