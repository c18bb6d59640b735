#pragma once
#include "FFmpegLoader/LibraryKeys.h"

#include <cfenv>
#include <string>
#include <vector>

// Opens the media libraries at run time and binds the entry points of the lav:: table.
//
// Libraries come from the library folder when it holds them (by full path, with the FFmpeg libraries they
// depend on opened from the same folder first, so one copy of each is in the process), otherwise by soname
// through the system's search. A folder that holds any FFmpeg library must hold every one a load needs:
// a missing one fails the load, naming its full path in the folder, rather than coming from the system.
// A set of libraries becomes usable only as a whole: when one fails, the set is unloaded again and
// LastError says why.
class TFFmpegLoader {
public:
  struct TLibraryStatus {
    std::string FileName;  // when not empty, replaces the built file name unchanged
    void* Handle = nullptr;
    bool Bound = false;
    std::vector<void*> DependencyHandles;  // libraries opened from the folder before this one
  };

  TFFmpegLoader();
  ~TFFmpegLoader();
  TFFmpegLoader(const TFFmpegLoader&) = delete;
  TFFmpegLoader& operator=(const TFFmpegLoader&) = delete;

  void SetLibraryFolder(const std::string& folder) { libraryFolder_ = folder; }
  const std::string& LibraryFolder() const { return libraryFolder_; }
  const std::string& LastError() const { return lastError_; }

  TLibraryStatus& Status(TLibraryKey key) { return status_[static_cast<int>(key)]; }
  const TLibraryStatus& Status(TLibraryKey key) const { return status_[static_cast<int>(key)]; }

  // The status record's FileName when set, otherwise the key's soname (e.g. "libavcodec.so.59").
  std::string LibraryFileName(TLibraryKey key) const;

  bool LoadLibrary(TLibraryKey key);
  void UnloadLibrary(TLibraryKey key);
  bool IsLoaded(TLibraryKey key) const;

  // An empty set is a programming error and raises EAssertionFailed.
  bool Load(TLibrarySet set);
  void Unload(TLibrarySet set);
  bool AreLoaded(TLibrarySet set) const;

  // Called after a library's entry points are bound for the first time (the engine's log installs its
  // callback into avutil this way, so the loader needs to know nothing of the log).
  using TBoundHook = void (*)(TLibraryKey key);
  void SetOnBound(TBoundHook hook) { onBound_ = hook; }

private:
  void* OpenModule(const std::string& folder, const std::string& file, TLibraryStatus& status);
  static void Bind(TLibraryKey key, void* handle, const std::string& fileName);
  static void Unbind(TLibraryKey key);

  std::string libraryFolder_;
  std::string lastError_;
  TLibraryStatus status_[kLibraryKeyCount];
  std::fenv_t savedFloatingPointEnvironment_;
  TBoundHook onBound_ = nullptr;
};

// The process's one loader, created on first use.
TFFmpegLoader& FFLoader();
