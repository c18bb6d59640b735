#include "FuzzEntries.h"
#include "FuzzSupport.h"

#include "FFmpeg/CustomFFmpeg.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

struct TOutputKind {
  const char* Name;
  std::vector<std::pair<const char*, const char*>> Options;
};

// Re-encoded small, copied as it is, and sound alone: the three ways the batch writes an output.
const TOutputKind kOutputKinds[] = {
    {"out.avi", {{"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"s", "64x48"}, {"ar", "22050"}}},
    {"out.mkv", {{"vcodec", "copy"}, {"acodec", "copy"}}},
    {"out.wav", {{"vn", ""}, {"acodec", "pcm_s16le"}}},
};

// Stops the engine when the run takes longer than a short conversion may.
class TWatchdog {
public:
  explicit TWatchdog(TCustomFFmpeg& engine) : thread_([this, &engine] {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, std::chrono::seconds(8), [this] { return done_; })) engine.RequestStop();
  }) {}
  ~TWatchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a run leaves in the output folder: a failed one nothing, any other one a file with something in it,
// and never a staged file that was not put in place.
void CheckOutputFolder(const std::string& folder, const std::string& output, bool failed) {
  struct stat info {};
  const bool exists = stat(output.c_str(), &info) == 0;
  if (failed && exists) FuzzFailure("a failed conversion left its output");
  if (!failed && (!exists || info.st_size == 0)) FuzzFailure("a conversion that did not fail left no output");
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path() != output) FuzzFailure("left behind: " + entry.path().string());
}

}  // namespace

int FuzzConvert(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  LoadMediaLibrariesQuietly();
  const TOutputKind& kind = kOutputKinds[data[size - 1] % std::size(kOutputKinds)];
  ClearScratchFolder();
  const std::string input = WriteScratchFile("input", data, size - 1);
  const std::string folder = ScratchFolder() + "/out";
  std::filesystem::create_directory(folder);
  const std::string output = folder + "/" + kind.Name;

  TCustomFFmpeg engine;
  engine.SetOption("t", "1");
  if (!engine.OpenInput(input)) return 0;
  for (const auto& [name, value] : kind.Options) engine.SetOption(name, value);
  if (engine.OpenOutput(output, false) < 1) return 0;
  {
    TWatchdog watchdog(engine);
    engine.StartConvert(false);
  }
  if (!engine.Terminated()) FuzzFailure("a run that did not end");
  CheckOutputFolder(folder, output, engine.Failed());
  if (FileBytes(input) != std::string(reinterpret_cast<const char*>(data), size - 1))
    FuzzFailure("the source file changed");
  return 0;
}
