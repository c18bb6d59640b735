// The real program, run offscreen as its own process and ended by SIGTERM (what a session that ends or `kill`
// sends) while idle, during a batch and during playback: it closes in order, ends with status 0 without a
// sanitizer report, and leaves only playable outputs and its sources as they were.
#include "stress/PlayableOutput.h"
#include "support/EngineTest.h"
#include "support/ToolRun.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = 60s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The program beside its shipped files in a folder of the test, so that its settings file (kept beside the
// executable) is the test's own.
std::string InstallProgram(const TempDir& dir) {
  const fs::path built(KELVO_CONVERTER_PROGRAM);
  const fs::path folder = dir.File("program");
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(built.parent_path()))
    if (entry.path().extension() == ".ini" && entry.path().filename().string().find("format") != std::string::npos)
      fs::copy_file(entry.path(), folder / entry.path().filename());
  const fs::path program = folder / built.filename();
  std::error_code linked;
  fs::create_hard_link(built, program, linked);
  if (linked) fs::copy_file(built, program);
  return program.string();
}

struct TCloseCase {
  const char* Name;
  const char* Source;        // copied into the test's folder as the job
  const char* LastStep;      // the script's last line, after "add"
  const char* Reached;       // the program's output once that step took effect
  bool WaitForOutputBytes;   // the batch has written part of its file
};

void PrintTo(const TCloseCase& c, std::ostream* out) { *out << c.Name; }

class ProgramCloseTest : public EngineTest, public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(ProgramCloseTest, TerminationSignalClosesInOrder) {
  const TCloseCase& c = GetParam();
  TempDir dir;
  const std::string program = InstallProgram(dir);
  const std::string source = dir.File("source.mp4"), outDir = dir.File("out"), home = dir.File("home");
  fs::copy_file(MediaPath(c.Source), source);
  const std::string sourceBytes = ReadFileBytes(source);
  fs::create_directories(outDir);
  fs::create_directories(home);
  WriteFileBytes(dir.File("program/kelvovideoconverter.ini"), "[settings]\nOutPutDir=" + outDir + "\n");
  WriteFileBytes(dir.File("script"), "add " + source + "\n" + c.LastStep + "\n");

  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("KELVO_STARTUP_SCRIPT", dir.File("script").c_str(), 1);
  TToolProcess process(program, {});
  unsetenv("KELVO_STARTUP_SCRIPT");
  setenv("HOME", savedHome.c_str(), 1);
  ASSERT_TRUE(process.Started());

  ASSERT_TRUE(WaitFor([&] { return process.OutSoFar().find(c.Reached) != std::string::npos; }))
      << "the program never reached '" << c.Reached << "'; it wrote: " << process.ErrSoFar();
  if (c.WaitForOutputBytes)
    ASSERT_TRUE(WaitFor([&] {
      for (const auto& entry : fs::directory_iterator(outDir))
        if (entry.is_regular_file() && entry.file_size() > 0) return true;
      return false;
    })) << "the batch wrote nothing";
  else
    std::this_thread::sleep_for(300ms);  // playing or idle for a moment
  process.Signal(SIGTERM);
  ASSERT_TRUE(process.Ended(60s)) << "the program did not end after SIGTERM";
  const TToolRun run = process.Wait();

  EXPECT_EQ(run.Status, 0) << run.Err;
  for (const char* report : {"Sanitizer", "runtime error"})
    EXPECT_EQ(run.Err.find(report), std::string::npos) << run.Err;
  if (std::string(c.LastStep) == "start") {
    EXPECT_NE(run.Out.find("finished\n"), std::string::npos) << "the batch did not end in order: " << run.Out;
  }
  EXPECT_EQ(ReadFileBytes(source), sourceBytes) << "the source changed";
  int outputs = 0;
  for (const auto& entry : fs::directory_iterator(outDir)) {
    ++outputs;
    ExpectPlayableOutput(entry.path().string());
  }
  EXPECT_EQ(outputs, c.WaitForOutputBytes ? 1 : 0) << "only the stopped file is kept";
}

INSTANTIATE_TEST_SUITE_P(
    WhileBusy, ProgramCloseTest,
    ::testing::Values(TCloseCase{"Idle", "clip.mp4", "", "add", false},
                      TCloseCase{"DuringABatch", "bframes.mp4", "start", "start", true},
                      TCloseCase{"DuringPlayback", "clip.mp4", "play", "play", false}),
    [](const ::testing::TestParamInfo<TCloseCase>& info) { return std::string(info.param.Name); });

}  // namespace
