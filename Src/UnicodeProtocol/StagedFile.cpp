/*
 * Create resolves the target through ReplacementTarget and either writes it in place or makes a
 * locked hidden part beside it (PartFiles.h); Commit then renames a non-empty part over the
 * target, and Discard removes whatever was made. Both end in Reset, which drops the part's lock
 * and clears every field, so the object can be reused.
 */
#include "UnicodeProtocol/StagedFile.h"

#include "FFmpegLoader/Lav.h"
#include "Platform/Paths.h"
#include "UnicodeProtocol/PartFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool IsEmptyFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

}  // namespace

int TStagedFile::Create(const std::string& target) {
  Discard();
  target_ = writing_ = ReplacementTarget(target);
  struct stat info;
  const bool exists = stat(target_.c_str(), &info) == 0;
  // An existing device or pipe is written in place with created_ false, so neither Commit nor
  // Discard ever unlinks it.
  if (exists && !S_ISREG(info.st_mode)) return 0;
  if (exists && access(target_.c_str(), W_OK) != 0) return AVERROR(errno);

  const size_t slash = target_.rfind('/');
  const std::string base = target_.substr(slash == std::string::npos ? 0 : slash + 1);
  if (const int error = CreatePart(FolderOf(target_), base, false, part_); error < 0) {
    if (error != AVERROR(EACCES) && error != AVERROR(EPERM)) return error;
    // Without a part, writing_ stays the target itself.
    created_ = !exists;  // no new file may be made here, but the target itself may be writable
    return 0;
  }
  // The replacement keeps the permissions of the file it replaces.
  if (exists) fchmod(part_.LockFd, info.st_mode & 07777);
  writing_ = part_.Path;
  staged_ = true;
  return 0;
}

int TStagedFile::Commit() {
  int result = 0;
  if (staged_) {
    if (IsEmptyFile(writing_)) {
      unlink(writing_.c_str());
    } else if (rename(writing_.c_str(), target_.c_str()) != 0) {
      result = AVERROR(errno);
      // A failed rename still removes the part, so no new file remains.
      unlink(writing_.c_str());
    }
  } else if (created_ && IsEmptyFile(target_)) {
    unlink(target_.c_str());
  }
  Reset();
  return result;
}

void TStagedFile::Discard() {
  if (staged_) unlink(writing_.c_str());
  else if (created_) {
    struct stat info;
    // lstat keeps a symlink or folder now at the target's name from being unlinked.
    if (lstat(target_.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(target_.c_str());
  }
  Reset();
}

void TStagedFile::Reset() {
  ReleasePart(part_);
  target_.clear();
  writing_.clear();
  staged_ = created_ = false;
}
