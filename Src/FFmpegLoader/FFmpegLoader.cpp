#include "FFmpegLoader/FFmpegLoader.h"

#include "FFmpegLoader/CodecLock.h"
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavBinding.h"
#include "Platform/Assert.h"
#include "Platform/Format.h"

extern "C" {
#include <libswresample/version.h>
}

#include <dlfcn.h>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#define KELVO_STRINGIFY_(x) #x
#define KELVO_STRINGIFY(x) KELVO_STRINGIFY_(x)

namespace {

struct TLibraryItem {
  const char* Name;
  int Version;  // the soname's major version, -1 when the name carries none
};

// One row per key, in key order.
const TLibraryItem kLibraryItems[kLibraryKeyCount] = {
    {"libavcodec.so", LIBAVCODEC_VERSION_MAJOR},   {"libavdevice.so", LIBAVDEVICE_VERSION_MAJOR},
    {"libavfilter.so", LIBAVFILTER_VERSION_MAJOR}, {"libavformat.so", LIBAVFORMAT_VERSION_MAJOR},
    {"libavutil.so", LIBAVUTIL_VERSION_MAJOR},     {"libswscale.so", LIBSWSCALE_VERSION_MAJOR},
    {"libc.so.6", -1},                             {"libSDL2-2.0.so.0", -1},
};

// FFmpeg libraries that a library folder may hold, in the order they depend on each other.
const char* const kFolderChain[] = {
    "libavutil.so." KELVO_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." KELVO_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libavcodec.so." KELVO_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." KELVO_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswscale.so." KELVO_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavfilter.so." KELVO_STRINGIFY(LIBAVFILTER_VERSION_MAJOR),
};
enum : unsigned { cAvutil = 1, cSwresample = 2, cAvcodec = 4, cAvformat = 8, cSwscale = 16, cAvfilter = 32 };
const char* const kAvdevice = "libavdevice.so." KELVO_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR);

bool IsMediaLibrary(TLibraryKey key) { return key != TLibraryKey::msvcrt && key != TLibraryKey::SDL; }

// Which members of the chain each key's library needs before it.
unsigned FolderDependencies(TLibraryKey key) {
  switch (key) {
    case TLibraryKey::avcodec: return cAvutil | cSwresample;
    case TLibraryKey::avformat: return cAvutil | cSwresample | cAvcodec;
    case TLibraryKey::swscale: return cAvutil;
    case TLibraryKey::avfilter: return cAvutil | cSwresample | cAvcodec | cAvformat | cSwscale;
    case TLibraryKey::avdevice: return cAvutil | cSwresample | cAvcodec | cAvformat | cSwscale | cAvfilter;
    default: return 0;
  }
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Why a library the folder should hold is not there, in the system's words.
std::string AbsenceReason(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return strerror(errno);
  return S_ISDIR(info.st_mode) ? strerror(EISDIR) : "not a regular file";
}

// A folder holding any of the media libraries is meant to supply them all: filling its gaps from the
// system would mix two builds in one process.
bool HoldsMediaLibraries(const std::string& folder) {
  for (const char* name : kFolderChain)
    if (IsRegularFile(folder + name)) return true;
  return IsRegularFile(folder + kAvdevice);
}

// RTLD_NODELETE keeps a library mapped after its last close: pointers into it (a log callback the library
// holds, sanitizer stack traces) stay valid, and unloading only forgets the handle and the bindings.
void* OpenLibrary(const std::string& name) { return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); }

std::string LastDlError() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

}  // namespace

TFFmpegLoader::TFFmpegLoader() {
  // Keep floating-point exceptions masked while the libraries run (on x86-64 they already are).
  feholdexcept(&savedFloatingPointEnvironment_);
  CodecMutex();
}

TFFmpegLoader::~TFFmpegLoader() {
  // Wait until no codec open or close is in progress before the process goes on tearing down.
  { std::lock_guard wait(CodecMutex()); }
  fesetenv(&savedFloatingPointEnvironment_);
}

std::string TFFmpegLoader::LibraryFileName(TLibraryKey key) const {
  const TLibraryStatus& status = Status(key);
  if (!status.FileName.empty()) return status.FileName;
  const TLibraryItem& item = kLibraryItems[static_cast<int>(key)];
  if (item.Version < 0) return item.Name;
  return std::string(item.Name) + "." + std::to_string(item.Version);
}

void* TFFmpegLoader::OpenModule(const std::string& folder, const std::string& file, TLibraryStatus& status) {
  const TLibraryKey key = static_cast<TLibraryKey>(&status - status_);
  const bool fromFolder = !folder.empty() && IsMediaLibrary(key) && HoldsMediaLibraries(folder);
  if (!fromFolder) {
    const bool inFolder = !folder.empty() && IsRegularFile(folder + file);
    return OpenLibrary(inFolder ? folder + file : file);
  }
  const unsigned dependencies = FolderDependencies(key);
  for (unsigned i = 0; i < std::size(kFolderChain); ++i) {
    if (!(dependencies & (1u << i))) continue;
    const std::string path = folder + kFolderChain[i];
    if (!IsRegularFile(path)) {
      lastError_ = Format("Load library %s error: %s", path.c_str(), AbsenceReason(path).c_str());
      return nullptr;
    }
    void* handle = OpenLibrary(path);
    if (!handle) {
      lastError_ = Format("Load library %s error: %s", path.c_str(), LastDlError().c_str());
      return nullptr;
    }
    status.DependencyHandles.push_back(handle);
  }
  const std::string path = folder + file;
  if (!IsRegularFile(path)) {
    lastError_ = Format("Load library %s error: %s", path.c_str(), AbsenceReason(path).c_str());
    return nullptr;
  }
  return OpenLibrary(path);
}

bool TFFmpegLoader::LoadLibrary(TLibraryKey key) {
  TLibraryStatus& status = Status(key);
  if (!status.Handle) {
    const std::string name = LibraryFileName(key);
    const size_t slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    if (folder.empty() && !libraryFolder_.empty())
      folder = libraryFolder_.back() == '/' ? libraryFolder_ : libraryFolder_ + "/";
    lastError_.clear();
    status.Handle = OpenModule(folder, file, status);
    if (!status.Handle) {
      if (lastError_.empty())
        lastError_ = Format("Load library %s error: %s", (folder + file).c_str(), LastDlError().c_str());
      UnloadLibrary(key);
      return false;
    }
  }
  const bool newlyBound = !status.Bound;
  if (!status.Bound) {
    try {
      Bind(key, status.Handle, LibraryFileName(key));
      status.Bound = true;
    } catch (const std::exception& error) {
      lastError_ = error.what();
    }
  }
  if (!status.Bound) {
    UnloadLibrary(key);
    return false;
  }
  if (newlyBound && onBound_) onBound_(key);
  return true;
}

void TFFmpegLoader::Bind(TLibraryKey key, void* handle, const std::string& fileName) {
  for (const TLavEntry& entry : LavEntriesOf(key)) {
    dlerror();
    void* symbol = dlsym(handle, entry.Name);
    if (!symbol) {
      const std::string reason = LastDlError();
      Unbind(key);
      throw std::runtime_error(Format(entry.IsVariable ? "Load variable %s@%s error: %s"
                                                       : "Load function %s@%s error: %s",
                                      entry.Name, fileName.c_str(), reason.c_str()));
    }
    entry.Store(symbol);
  }
  // Nothing needs registering in this library generation: codecs, formats and filters are known once bound.
}

void TFFmpegLoader::Unbind(TLibraryKey key) {
  for (const TLavEntry& entry : LavEntriesOf(key)) entry.Store(nullptr);
}

void TFFmpegLoader::UnloadLibrary(TLibraryKey key) {
  TLibraryStatus& status = Status(key);
  if (status.Bound) {
    Unbind(key);
    status.Bound = false;
  }
  if (status.Handle) {
    dlclose(status.Handle);
    status.Handle = nullptr;
  }
  for (auto it = status.DependencyHandles.rbegin(); it != status.DependencyHandles.rend(); ++it) dlclose(*it);
  status.DependencyHandles.clear();
}

bool TFFmpegLoader::IsLoaded(TLibraryKey key) const {
  const TLibraryStatus& status = Status(key);
  return status.Handle && status.Bound;
}

bool TFFmpegLoader::Load(TLibrarySet set) {
  KELVO_ASSERT(set != 0, "Assertion failure");
  for (int i = 0; i < kLibraryKeyCount; ++i) {
    const auto key = static_cast<TLibraryKey>(i);
    if (!SetHas(set, key)) continue;
    if (!LoadLibrary(key)) {
      Unload(set);
      return false;
    }
  }
  return true;
}

void TFFmpegLoader::Unload(TLibrarySet set) {
  KELVO_ASSERT(set != 0, "Assertion failure");
  for (int i = 0; i < kLibraryKeyCount; ++i)
    if (SetHas(set, static_cast<TLibraryKey>(i))) UnloadLibrary(static_cast<TLibraryKey>(i));
}

bool TFFmpegLoader::AreLoaded(TLibrarySet set) const {
  KELVO_ASSERT(set != 0, "Assertion failure");
  for (int i = 0; i < kLibraryKeyCount; ++i)
    if (SetHas(set, static_cast<TLibraryKey>(i)) && !IsLoaded(static_cast<TLibraryKey>(i))) return false;
  return true;
}

TFFmpegLoader& FFLoader() {
  static TFFmpegLoader loader;
  return loader;
}
