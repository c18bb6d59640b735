// Damaged, bogus and awkwardly named inputs, and outputs that cannot be written, through the whole window: the
// job list's add, the information window's probe, the preview player and a batch. Each gives a clear message or
// a clean skip, nothing hangs, no output is left that is empty or cut short, and no source changes.
#include "FFTranscoder/FFTranscoder.h"
#include "FFmpeg/ConvertCheck.h"
#include "jobs/FileInfoWindow.h"
#include "jobs/JobList.h"
#include "preview/PreviewPanel.h"
#include "preview/VideoPanel.h"
#include "shell/MainWindow.h"
#include "support/AppFixture.h"
#include "support/SmallFileSystem.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

enum class TOutcome {
  NotAdded,   // the job list leaves the file out
  Skipped,    // added, then left out of the batch with a message
  Failed,     // its task ran and failed: the row says so, no file stays
  Converted,  // a whole output that decodes
};

const char* OutcomeName(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::NotAdded: return "not added";
    case TOutcome::Skipped: return "skipped";
    case TOutcome::Failed: return "failed";
    case TOutcome::Converted: return "converted";
  }
  return "?";
}

// An AVI whose headers claim a 30000 x 30000 picture over the clip's 320 x 240 stream; raw, the picture's size
// is the headers' word alone.
std::string HugePictureAvi(bool raw) {
  std::string bytes = ReadFileBytes(MediaPath("clip.avi"));
  const auto put = [&bytes](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  const size_t main = bytes.find("avih"), stream = bytes.find("vids"), format = bytes.find("strf");
  EXPECT_TRUE(main != std::string::npos && stream != std::string::npos && format != std::string::npos);
  put(main + 8 + 32, 30000);  // width and height of the main header
  put(main + 8 + 36, 30000);
  put(format + 8 + 4, 30000);  // and of the video stream's picture header
  put(format + 8 + 8, 30000);
  if (raw) {
    put(stream + 4, 0);  // the stream's handler and the picture's compression: none
    put(format + 8 + 16, 0);
  }
  return bytes;
}

std::string RandomBytes(size_t size) {
  std::mt19937 generator(21);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

std::string Head(const std::string& clip, int percent) {
  const std::string bytes = ReadFileBytes(MediaPath(clip));
  return bytes.substr(0, bytes.size() * static_cast<size_t>(percent) / 100);
}

// Every name in a folder, hidden ones included, so that a temporary file left behind shows.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

class BadInputTest : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    fs::create_directories(dir.File("src"));
    UseShippedFormatFile();
  }

  struct TCase {
    std::string Name;         // the source's file name
    std::string Bytes;        // what it holds
    TOutcome Expected;
    std::string OutputFolder = {};  // empty: a fresh writable folder
    bool RemovedAfterAdd = false;
    bool Pipe = false;  // a named pipe that nobody writes to, in place of the file
    std::string Reason = {};  // what a message or the failed row's tip says, in part
  };

  // One case from the add to the end of its batch, in a window of its own.
  void Run(const TCase& c) {
    SCOPED_TRACE(c.Name + " (" + OutcomeName(c.Expected) + ")");
    const std::string source = dir.File("src/" + c.Name);
    if (c.Pipe) {
      ASSERT_EQ(mkfifo(source.c_str(), 0644), 0) << std::strerror(errno);
    } else {
      WriteFileBytes(source, c.Bytes);
    }
    const std::string outputFolder =
        c.OutputFolder.empty() ? dir.File("out-" + std::to_string(++cases_)) : c.OutputFolder;
    fs::create_directories(outputFolder);
    WriteSetting("OutPutDir", QString::fromStdString(outputFolder));
    const std::vector<std::string> outputsBefore = Listing(outputFolder);

    auto window = MakeMainWindow();
    window->show();
    window->CCAVC->SetProgressInterval(100);
    desktop.Messages.clear();
    desktop.FileChoices.push_back({QString::fromStdString(source)});
    window->btnAdd->click();
    const bool added = window->JobList->Count() == 1;
    EXPECT_EQ(added, c.Expected != TOutcome::NotAdded);
    EXPECT_TRUE(desktop.Messages.empty()) << "the add leaves out what it cannot read without a word";
    if (c.RemovedAfterAdd) fs::remove(source);

    if (added) {
      Probe(source);
      Preview(*window, source, c.Reason);
      Convert(*window, source, c.Expected, c.Reason);
    }
    std::vector<std::string> outputs = Listing(outputFolder);
    if (c.Expected == TOutcome::Converted) {
      ASSERT_EQ(outputs.size(), outputsBefore.size() + 1);
      for (const std::string& name : outputsBefore) std::erase(outputs, name);
      ExpectWholeOutput(outputFolder + "/" + outputs.front());
    } else {
      EXPECT_EQ(outputs, outputsBefore) << "a file that did not convert leaves nothing behind";
    }
    if (!c.RemovedAfterAdd && !c.Pipe) {
      EXPECT_EQ(ReadFileBytes(source), c.Bytes) << "the source never changes";
    }
  }

  // The messages since the last look, each of which must be a warning that names the file and says why.
  size_t Warnings(const std::string& source, const std::string& reason) {
    for (const auto& message : desktop.Messages) {
      EXPECT_TRUE(message.Text.contains(QString::fromStdString(source))) << message.Text.toStdString();
      EXPECT_TRUE(message.Text.contains(QString::fromStdString(reason))) << message.Text.toStdString();
      EXPECT_EQ(message.Caption, "Warning");
    }
    const size_t count = desktop.Messages.size();
    desktop.Messages.clear();
    return count;
  }

  // The information window on the row's file: one that has gone leaves every field empty.
  void Probe(const std::string& source) {
    TfrmFileInfo info(QString::fromStdString(dir.File("LibAV")));
    TlvFilesRecord job;
    job.SourceFile = QString::fromStdString(source);
    info.PrepareShow(&job);
    const bool there = fs::exists(source);
    EXPECT_EQ(info.lblSourceName->text().isEmpty(), !there);
    EXPECT_EQ(info.edtFormat->text().isEmpty(), !there);
  }

  // Plays the row until the player shows a picture or ends, then stops it: a file that cannot be played says
  // so at once, and the panel is ready for the next file either way.
  void Preview(TfrmMain& window, const std::string& source, const std::string& reason) {
    desktop.Messages.clear();
    window.imgbtnPlay->click();
    if (Warnings(source, reason) == 0) {
      EXPECT_TRUE(WaitUntil([&] { return window.pan1->PicturesShown() > 0 || window.Preview->PreviewStopped(); }, 8000))
          << "nothing plays and nothing says why";
      window.imgbtnStop->click();
    }
    EXPECT_TRUE(window.Preview->PreviewStopped());
    EXPECT_TRUE(window.imgbtnPlay->isEnabled());
    EXPECT_FALSE(window.imgbtnStop->isEnabled());
  }

  void Convert(TfrmMain& window, const std::string& source, TOutcome expected, const std::string& reason) {
    window.StartBatch();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.btnStart->isEnabled(); }, 60'000)) << "the batch never ended";
    EXPECT_EQ(window.CCAVC->TaskCount(), 0);
    const QTreeWidgetItem* row = window.lvFiles->topLevelItem(0);
    const QString progress = row->text(TJobList::colProgress);
    const size_t messages = Warnings(source, reason);
    switch (expected) {
      case TOutcome::Skipped:
        EXPECT_EQ(progress, "");
        EXPECT_EQ(messages, 1u);
        break;
      case TOutcome::Failed:
        EXPECT_EQ(progress, "Failed");
        EXPECT_FALSE(row->toolTip(TJobList::colProgress).isEmpty()) << "the reason is the row's tip";
        EXPECT_TRUE(row->toolTip(TJobList::colProgress).contains(QString::fromStdString(reason)))
            << row->toolTip(TJobList::colProgress).toStdString();
        EXPECT_EQ(messages, 0u);
        break;
      case TOutcome::Converted:
        EXPECT_EQ(progress, "100%");
        EXPECT_EQ(messages, 0u);
        break;
      case TOutcome::NotAdded: break;
    }
  }

  // An output that passes for finished: not empty, every stream decodes to its end without an error, and the
  // picture lasts as long as the file says it does.
  static void ExpectWholeOutput(const std::string& path) {
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_GT(fs::file_size(path), 1000u);
    const auto streams = DecodeFile(path);
    ASSERT_TRUE(streams.count("video")) << path;
    for (const auto& [type, stream] : streams) {
      EXPECT_EQ(stream.Errors, 0) << type;
      EXPECT_GT(stream.Frames, 0) << type;
    }
    const std::string duration = ProbeEntry(path, "", "duration");
    ASSERT_FALSE(duration.empty()) << "a second reader does not take it";
    const TDecodedStream& video = streams.at("video");
    EXPECT_NEAR(video.EndSeconds - std::max(video.StartSeconds, 0.0), std::stod(duration), 0.25);
  }

  int cases_ = 0;
};

TEST_F(BadInputTest, DamagedAndBogusSourcesAreLeftOutOrFailCleanly) {
  const TCase cases[] = {
      {"zero.mp4", "", TOutcome::NotAdded},
      {"text.mp4", "This is a text file, not a video.\n", TOutcome::NotAdded},
      {"random.avi", RandomBytes(65536), TOutcome::NotAdded},
      {"cut1.mkv", Head("clip.mkv", 1), TOutcome::NotAdded},
      {"cut50.mkv", Head("clip.mkv", 50), TOutcome::Converted},
      {"cut99.mkv", Head("clip.mkv", 99), TOutcome::Converted},
      {"cut50.mp4", Head("clip.mp4", 50), TOutcome::NotAdded},
      {"cut99.mp4", Head("clip.mp4", 99), TOutcome::NotAdded},
      {"huge.avi", HugePictureAvi(false), TOutcome::Converted},
      {"hugeraw.avi", HugePictureAvi(true), TOutcome::Failed},
      {"gone.mp4", ReadFileBytes(MediaPath("clip.mp4")), TOutcome::Skipped, {}, true, false, "No such file or directory"},
      {"pipe.mp4", "", TOutcome::NotAdded, {}, false, true},
  };
  for (const TCase& c : cases) Run(c);
}

TEST_F(BadInputTest, NamesWithSpacesQuotesScriptsAndALeadingDashConvert) {
  const std::string clip = ReadFileBytes(MediaPath("clip.mp4"));
  for (const char* name : {"with  two spaces.mp4", "it's \"quoted\".mp4", "日本語の動画.mp4", "🎬 clip 🎞.mp4", "-dash.mp4",
                           "--y.mp4"})
    Run({name, clip, TOutcome::Converted});
}

// The output folder cannot take the file: one that is not writable is refused before the task starts, one that
// fills up part of the way through fails the task; neither leaves a file there.
TEST_F(BadInputTest, AnOutputFolderThatCannotTakeTheFileFailsItsTask) {
  const std::string clip = ReadFileBytes(MediaPath("clip.mp4"));
  TSmallFileSystem readOnly(64 * 1024, true);
  TSmallFileSystem full(96 * 1024);
  std::string locked, why;
  if (readOnly.Mounted()) {
    locked = readOnly.Path();
    why = "Read-only file system";
  } else if (geteuid() != 0) {
    locked = dir.File("locked");
    fs::create_directories(locked);
    chmod(locked.c_str(), 0555);
    why = "Permission denied";
  }
  if (!locked.empty()) Run({"locked.mp4", clip, TOutcome::Skipped, locked, false, false, why});
  else std::printf("not-writable case skipped: %s\n", readOnly.Why().c_str());
  SKIP_UNLESS_MOUNTED(full);
  Run({"full.mp4", clip, TOutcome::Failed, full.Path(), false, false, "No space left on device"});
}

}  // namespace
