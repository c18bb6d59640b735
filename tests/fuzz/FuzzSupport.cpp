/*
 * Gives the fuzz entries one scratch folder per process, made by mkdtemp on first use and removed
 * by an exit handler, plus helpers that write and clear files in it, split bytes at NULs, load the
 * media libraries once and abort with a message. Every helper that touches files goes through
 * ScratchFolder, so the first such call creates the folder.
 */
#include "FuzzSupport.h"

#include "FFmpegLoader/FFmpegLoader.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/MainThread.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace {

std::string MakeScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "kelvo-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) FuzzFailure("cannot create a scratch folder");
  // The handler is registered once, since the static in ScratchFolder runs this function a single
  // time; errors during removal at exit are ignored.
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(ScratchFolder(), ignored);
  });
  return pattern;
}

}  // namespace

const std::string& ScratchFolder() {
  // Never destroyed: the removal at exit still needs the name.
  static const std::string* folder = new std::string(MakeScratchFolder());
  return *folder;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchFolder() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out.good()) FuzzFailure("cannot write " + path);
  return path;
}

void ClearScratchFolder() {
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(ScratchFolder(), ignored))
    fs::remove_all(entry.path(), ignored);
}

std::vector<std::string> NulSeparatedWords(const uint8_t* data, size_t size) {
  // Starting with one empty word makes empty input yield one empty word and n NULs yield n+1
  // words; for example "a\0\0b" gives "a", "" and "b".
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) words.emplace_back();
    else words.back().push_back(static_cast<char>(data[i]));
  }
  return words;
}

void LoadMediaLibrariesQuietly() {
  static std::once_flag once;
  std::call_once(once, [] {
    InitMainThread();
    if (!FFLoader().Load(kPlayerLibraries)) FuzzFailure("media libraries: " + FFLoader().LastError());
    FFLogger().SetLogLevel(llQuiet);
  });
}

void FuzzFailure(const std::string& message) {
  std::fprintf(stderr, "fuzz: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}
