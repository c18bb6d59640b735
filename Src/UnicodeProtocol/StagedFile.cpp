#include "UnicodeProtocol/StagedFile.h"

#include "FFmpegLoader/Lav.h"
#include "Platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>

namespace {

// Letters enough that two tasks, or two programs, writing beside one target never pick the same name.
std::string RandomWord() {
  thread_local std::mt19937_64 generator(std::random_device{}() ^ static_cast<uint64_t>(getpid()) << 32);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string word(10, ' ');
  for (char& c : word) c = kLetters[pick(generator)];
  return word;
}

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
  if (exists && !S_ISREG(info.st_mode)) return 0;
  if (exists && access(target_.c_str(), W_OK) != 0) return AVERROR(errno);

  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash);
  // Room for the dot, the random word and the ending within one name's length.
  const std::string base = target_.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, NAME_MAX - 20);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = folder + "/." + base + "." + RandomWord() + ".part";
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      if (errno != EACCES && errno != EPERM) return AVERROR(errno);
      created_ = !exists;  // no new file may be made here, but the target itself may be writable
      return 0;
    }
    // The replacement keeps the permissions of the file it replaces.
    if (exists) fchmod(fd, info.st_mode & 07777);
    close(fd);
    writing_ = candidate;
    staged_ = true;
    return 0;
  }
  return AVERROR(EEXIST);
}

int TStagedFile::Commit() {
  int result = 0;
  if (staged_) {
    if (IsEmptyFile(writing_)) {
      unlink(writing_.c_str());
    } else if (rename(writing_.c_str(), target_.c_str()) != 0) {
      result = AVERROR(errno);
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
    if (lstat(target_.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(target_.c_str());
  }
  Reset();
}

void TStagedFile::Reset() {
  target_.clear();
  writing_.clear();
  staged_ = created_ = false;
}
