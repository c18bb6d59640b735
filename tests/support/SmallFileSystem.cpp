#include "support/SmallFileSystem.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TSmallFileSystem::TSmallFileSystem(long size, bool readOnly) {
  if (geteuid() != 0) {
    why_ = "mounting one takes root";
    return;
  }
  const std::string options = "size=" + std::to_string(size) + ",mode=0755";
  if (mount("tmpfs", folder_.Path().c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) != 0) {
    why_ = std::string("mount: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

TSmallFileSystem::~TSmallFileSystem() {
  // A process of the test that still holds a file there must not keep the mount alive.
  if (mounted_ && umount(folder_.Path().c_str()) != 0) umount2(folder_.Path().c_str(), MNT_DETACH);
}
