// What a conversion carries over besides the streams, and the options that act on whole files: chapters,
// metadata maps, looped inputs and outputs, and the packet dump.
#include "FFmpeg/ConvertCheck.h"
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavOwners.h"
#include "support/TempDir.h"
#include "UnicodeProtocol/MediaIO.h"
#include "UnicodeProtocol/UnicodeName.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <vector>

namespace {

using TSettings = std::function<void(TCustomFFmpeg&)>;

class FileFeaturesTest : public ConversionTest {
protected:
  TempDir dir;

  // Opens the inputs with `before` applied ahead of the first, `between` ahead of the output, and runs
  // the task when the output could be set up. False (with the reason traced) when an open failed.
  bool Run(TCustomFFmpeg& engine, const std::vector<std::string>& inputs, const std::string& output,
           const TSettings& before = nullptr, const TSettings& between = nullptr) {
    if (before) before(engine);
    for (const std::string& input : inputs)
      if (!engine.OpenInput(input)) {
        openError = engine.LastError();
        return false;
      }
    if (between) between(engine);
    if (engine.OpenOutput(output, false) < 1) {
      openError = engine.LastError();
      return false;
    }
    engine.StartConvert(false);
    return true;
  }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  int LinesMatching(const std::regex& pattern) {
    std::lock_guard<std::mutex> lock(logMutex);
    return static_cast<int>(std::count_if(logged.begin(), logged.end(), [&](const TLoggedLine& line) {
      return std::regex_search(line.Text, pattern);
    }));
  }

  std::string openError;
};

struct TChapter {
  double Start, End;
  std::string Title;
};

std::vector<TChapter> ChaptersOf(const std::string& path) {
  std::vector<TChapter> chapters;
  TMediaInput input;
  if (input.Open(MediaFileName(path), nullptr, nullptr) < 0) return chapters;
  const AVFormatContext* context = input.Context();
  for (unsigned i = 0; i < context->nb_chapters; ++i) {
    const AVChapter* chapter = context->chapters[i];
    const AVDictionaryEntry* title = lav::av_dict_get(chapter->metadata, "title", nullptr, 0);
    chapters.push_back({chapter->start * av_q2d(chapter->time_base), chapter->end * av_q2d(chapter->time_base),
                        title ? title->value : ""});
  }
  return chapters;
}

std::string TitleOf(const std::string& path) {
  TMediaInput input;
  if (input.Open(MediaFileName(path), nullptr, nullptr) < 0) return "(unreadable)";
  const AVDictionaryEntry* title = lav::av_dict_get(input.Context()->metadata, "title", nullptr, 0);
  return title ? title->value : "";
}

// chapters.mkv has "Opening" over 0-1.5 s and "Closing" over 1.5-3 s. Its chapters come out on the output's
// time line: moved by the input's offset, cut at the start and the recording time, left out before the start.
TEST_F(FileFeaturesTest, ChaptersAreCopiedOntoTheOutputsTimeLine) {
  const auto option = [](const char* name, const char* value) {
    return [=](TCustomFFmpeg& e) { e.SetOption(name, value); };
  };
  struct TCase {
    const char* Name;
    const char* Output;
    TSettings Before, Between;
    std::vector<TChapter> Expected;
  } cases[] = {
      {"whole, mkv", "whole.mkv", nullptr, nullptr, {{0, 1.5, "Opening"}, {1.5, 3, "Closing"}}},
      {"whole, mp4", "whole.mp4", nullptr, nullptr, {{0, 1.5, "Opening"}, {1.5, 3, "Closing"}}},
      {"output start 1 s", "start.mkv", nullptr, option("ss", "1"), {{0, 0.5, "Opening"}, {0.5, 2, "Closing"}}},
      {"recording time 1 s", "short.mkv", nullptr, option("t", "1"), {{0, 1, "Opening"}}},
      {"input seek 2 s", "seek.mkv", option("ss", "2"), nullptr, {{0, 1, "Closing"}}},
      {"input offset 1 s", "later.mkv", option("itsoffset", "1"), nullptr, {{1, 2.5, "Opening"}, {2.5, 4, "Closing"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string output = dir.File(c.Output);
    TCustomFFmpeg engine;
    ASSERT_TRUE(Run(engine, {MediaPath("chapters.mkv")}, output, c.Before, c.Between)) << openError;
    ASSERT_FALSE(engine.Failed()) << engine.ErrorMessage();
    const std::vector<TChapter> chapters = ChaptersOf(output);
    ASSERT_EQ(chapters.size(), c.Expected.size());
    for (size_t i = 0; i < chapters.size(); ++i) {
      EXPECT_NEAR(chapters[i].Start, c.Expected[i].Start, 0.01) << i;
      EXPECT_NEAR(chapters[i].End, c.Expected[i].End, 0.01) << i;
      EXPECT_EQ(chapters[i].Title, c.Expected[i].Title) << i;
    }
  }
}

// The file-level metadata of an output comes from the first input unless a map names its input; a map
// naming a file that does not exist fails the task before anything is written.
TEST_F(FileFeaturesTest, MetadataMapsChooseWhoseTagsAnOutputGets) {
  struct TCase {
    const char* Name;
    const char* First;
    const char* Second;
    const char* Map;  // null: none
    const char* Title;  // null: the task fails with Error
    const char* Error;
  } cases[] = {
      {"first input's, untitled", "clip.mp4", "chapters.mkv", nullptr, "", nullptr},
      {"first input's, titled", "chapters.mkv", "clip.mp4", nullptr, "Two chapters", nullptr},
      {"mapped from the second", "clip.mp4", "chapters.mkv", "0:1", "Two chapters", nullptr},
      {"mapped from the untitled second", "chapters.mkv", "clip.mp4", "0:1", "", nullptr},
      {"no such output", "clip.mp4", "chapters.mkv", "1:0", nullptr, "Invalid output file index 1 map_meta_data(1,0)"},
      {"no such input", "clip.mp4", "chapters.mkv", "0:2", nullptr, "Invalid input file index 2 map_meta_data(0,2)"},
      {"negative input", "clip.mp4", "chapters.mkv", "0:-1", nullptr,
       "Invalid input file index -1 map_meta_data(0,-1)"},
  };
  int number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string output = dir.File("maps" + std::to_string(++number) + ".mkv");
    TCustomFFmpeg engine;
    const auto map = [&](TCustomFFmpeg& e) {
      e.SetOption("vframes", "5");
      if (c.Map) e.SetOption("map_meta_data", c.Map);
    };
    ASSERT_TRUE(Run(engine, {MediaPath(c.First), MediaPath(c.Second)}, output, nullptr, map)) << openError;
    if (!c.Title) {
      EXPECT_TRUE(engine.Failed());
      EXPECT_EQ(engine.ErrorMessage(), c.Error);
      EXPECT_FALSE(Exists(output));
      continue;
    }
    ASSERT_FALSE(engine.Failed()) << engine.ErrorMessage();
    EXPECT_EQ(TitleOf(output), c.Title);
  }
}

// Looping acts where the formats can loop and is refused with its reason elsewhere: an image sequence read
// with -f image2 starts again at its end, a GIF writes the loop count it was given, and a looped input needs
// a limit, or the task would never end.
TEST_F(FileFeaturesTest, LoopsActWhereTheFormatsLoopAndAreRefusedElsewhere) {
  const std::string sequence = MediaPath("seq%02d.png");
  {
    SCOPED_TRACE("image sequence, five pictures, twelve wanted");
    for (const bool loop : {false, true}) {
      const std::string output = dir.File(loop ? "looped.mkv" : "once.mkv");
      TCustomFFmpeg engine;
      const auto before = [&](TCustomFFmpeg& e) {
        e.SetOption("f", "image2");
        if (loop) e.SetOption("loop_input", "1");
      };
      ASSERT_TRUE(Run(engine, {sequence}, output, before, [](TCustomFFmpeg& e) { e.SetOption("vframes", "12"); }))
          << openError;
      ASSERT_FALSE(engine.Failed()) << engine.ErrorMessage();
      EXPECT_EQ(DecodeFile(output)["video"].Frames, loop ? 12 : 5);
    }
  }
  {
    SCOPED_TRACE("input format without a loop");
    TCustomFFmpeg engine;
    EXPECT_FALSE(Run(engine, {MediaPath("clip.mp4")}, dir.File("never.mkv"),
                     [](TCustomFFmpeg& e) { e.SetOption("loop_input", "1"); }));
    EXPECT_EQ(openError, MediaPath("clip.mp4") +
                             ": -loop_input: the mov,mp4,m4a,3gp,3g2,mj2 input format cannot loop; image sequences "
                             "loop when read with -f image2");
    // The option was for that input only.
    EXPECT_TRUE(engine.OpenInput(MediaPath("clip.mp4"))) << engine.LastError();
  }
  {
    SCOPED_TRACE("looped input without a limit");
    const std::string output = dir.File("endless.mkv");
    TCustomFFmpeg engine;
    const auto before = [](TCustomFFmpeg& e) {
      e.SetOption("f", "image2");
      e.SetOption("loop_input", "1");
    };
    ASSERT_TRUE(Run(engine, {sequence}, output, before)) << openError;
    EXPECT_TRUE(engine.Failed());
    EXPECT_EQ(engine.ErrorMessage(),
              "Input file #0 is read in a loop (-loop_input) and nothing ends the task: give -t, -vframes, -aframes "
              "or -fs");
    EXPECT_FALSE(Exists(output));
  }
  // The loop count sits in the application extension after "NETSCAPE2.0": sub-block size 3, id 1, count.
  const auto loopCount = [](const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    const size_t at = bytes.find("NETSCAPE2.0");
    if (at == std::string::npos || at + 16 > bytes.size()) return -1;
    return static_cast<unsigned char>(bytes[at + 13]) | static_cast<unsigned char>(bytes[at + 14]) << 8;
  };
  struct TGif {
    const char* Name;
    const char* Value;  // null: not set
    int Count;          // -1: no loop extension
  } gifs[] = {{"default", nullptr, 0}, {"three", "3", 3}, {"for ever", "0", 0}};
  for (const TGif& gif : gifs) {
    SCOPED_TRACE(gif.Name);
    const std::string output = dir.File(std::string(gif.Name) + ".gif");
    TCustomFFmpeg engine;
    const auto between = [&](TCustomFFmpeg& e) {
      e.SetOption("vframes", "3");
      if (gif.Value) e.SetOption("loop_output", gif.Value);
    };
    ASSERT_TRUE(Run(engine, {MediaPath("clip.mp4")}, output, nullptr, between)) << openError;
    ASSERT_FALSE(engine.Failed()) << engine.ErrorMessage();
    EXPECT_EQ(loopCount(output), gif.Count);
  }
  {
    SCOPED_TRACE("output format without a loop");
    TCustomFFmpeg engine;
    EXPECT_FALSE(Run(engine, {MediaPath("clip.mp4")}, dir.File("never.mp4"), nullptr,
                     [](TCustomFFmpeg& e) { e.SetOption("loop_output", "2"); }));
    EXPECT_EQ(openError, "-loop_output: the mp4 output format cannot loop");
    EXPECT_FALSE(Exists(dir.File("never.mp4")));
  }
  {
    SCOPED_TRACE("count a GIF cannot hold");
    TCustomFFmpeg engine;
    EXPECT_FALSE(Run(engine, {MediaPath("clip.mp4")}, dir.File("huge.gif"), nullptr,
                     [](TCustomFFmpeg& e) { e.SetOption("loop_output", "70000"); }));
    EXPECT_EQ(openError, "-loop_output: the gif output format takes no loop count of 70000");
  }
}

// "-dump" writes every packet read through the libraries' dump helper, "-hex" adds its payload; "-hex" alone
// only says that it does nothing.
TEST_F(FileFeaturesTest, DumpShowsEveryPacketReadAndHexItsBytes) {
  const std::regex packetHeader("^stream #[01]:$");
  const std::regex hexLine("^[0-9a-f]{8}  ?[0-9a-f]{2} ");
  const std::string input = MediaPath("clip.mp4");
  // The packets of the file, and the first one's first sixteen bytes as the dump writes them.
  std::string firstBytes;
  int packets = 0;
  {
    TMediaInput media;
    ASSERT_GE(media.Open(MediaFileName(input), nullptr, nullptr), 0);
    TPacketPtr packet(lav::av_packet_alloc());
    for (; lav::av_read_frame(media.Context(), packet.get()) >= 0; ++packets) {
      if (packets == 0) {
        ASSERT_GE(packet->size, 16);
        char text[8];
        for (int i = 0; i < 16; ++i) {
          std::snprintf(text, sizeof text, " %02x", packet->data[i]);
          firstBytes += text;
        }
      }
      lav::av_packet_unref(packet.get());
    }
  }
  ASSERT_GT(packets, 100);
  struct TCase {
    const char* Name;
    const char* Dump;
    const char* Hex;
    bool Dumped, Bytes, Warned;
  } cases[] = {
      {"neither", nullptr, nullptr, false, false, false},
      {"dump", "1", nullptr, true, false, false},
      {"dump off", "0", nullptr, false, false, false},
      {"dump and hex", "1", "1", true, true, false},
      {"hex alone", nullptr, "1", false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      std::lock_guard<std::mutex> lock(logMutex);
      logged.clear();
    }
    TCustomFFmpeg engine;
    const auto between = [&](TCustomFFmpeg& e) {
      e.SetOption("vcodec", "copy");
      e.SetOption("acodec", "copy");
      if (c.Dump) e.SetOption("dump", c.Dump);
      if (c.Hex) e.SetOption("hex", c.Hex);
    };
    ASSERT_TRUE(Run(engine, {input}, dir.File("dumped.mkv"), nullptr, between)) << openError;
    ASSERT_FALSE(engine.Failed()) << engine.ErrorMessage();
    EXPECT_EQ(LinesMatching(packetHeader), c.Dumped ? packets : 0);
    EXPECT_EQ(LinesMatching(std::regex("^  size=[0-9]+$")), c.Dumped ? packets : 0);
    EXPECT_EQ(LinesMatching(hexLine) > 0, c.Bytes);
    EXPECT_EQ(LinesMatching(std::regex("^00000000 " + firstBytes)) > 0, c.Bytes) << firstBytes;
    EXPECT_EQ(Logged(llWarning, "-hex shows the payload of the packets -dump shows; without -dump it does nothing") !=
                  nullptr,
              c.Warned);
  }
}

}  // namespace
