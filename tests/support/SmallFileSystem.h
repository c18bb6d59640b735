#pragma once
// A small file system of its own for tests of full disks and read-only media: a tmpfs mounted on a fresh
// folder, which only root may do. Unmounted (and its folder removed) when the object goes.
#include "support/TempDir.h"

#include <string>

class TSmallFileSystem {
public:
  // Mounts size bytes, read-only when asked. Mounted() tells whether it worked, Why() why not.
  explicit TSmallFileSystem(long size, bool readOnly = false);
  ~TSmallFileSystem();
  TSmallFileSystem(const TSmallFileSystem&) = delete;
  TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  std::string File(const std::string& name) const { return folder_.File(name); }
  const std::string& Path() const { return folder_.Path(); }

private:
  TempDir folder_;
  bool mounted_ = false;
  std::string why_;
};

// Skips the running test with the reason when fileSystem could not be mounted.
#define SKIP_UNLESS_MOUNTED(fileSystem)                                                                  \
  if (!(fileSystem).Mounted()) GTEST_SKIP() << "needs a small file system of its own: " << (fileSystem).Why()
