#include "UnicodeProtocol/PartFiles.h"

#include "FFmpegLoader/Lav.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <filesystem>
#include <random>

namespace {

constexpr size_t kWordLength = 10;
constexpr char kEnding[] = ".part";
// Far longer than the moment between making a part and locking it.
constexpr time_t kNewPartSeconds = 60;

// Letters enough that two tasks, or two programs, writing beside one target never pick the same name.
std::string RandomWord() {
  thread_local std::mt19937_64 generator(std::random_device{}() ^ static_cast<uint64_t>(getpid()) << 32);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string word(kWordLength, ' ');
  for (char& c : word) c = kLetters[pick(generator)];
  return word;
}

bool IsPartName(const std::string& name) {
  const size_t ending = sizeof kEnding - 1;
  if (name.size() < 2 + 1 + kWordLength + ending || name[0] != '.' || !name.ends_with(kEnding)) return false;
  const size_t word = name.size() - ending - kWordLength;
  if (name[word - 1] != '.') return false;
  for (size_t i = word; i < word + kWordLength; ++i)
    if (!(name[i] >= 'a' && name[i] <= 'z') && !(name[i] >= '0' && name[i] <= '9')) return false;
  return true;
}

// Opens and locks a part made just now; on failure the part is removed again.
int LockNewPart(const std::string& path, bool isFolder, int fd) {
  if (isFolder) fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    rmdir(path.c_str());
    return AVERROR(error);
  }
  // A file system without locks gets parts nobody will ever take for stale.
  flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

void RemoveIfStale(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || info.st_uid != geteuid()) return;
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return;
  if (time(nullptr) - info.st_mtime < kNewPartSeconds) return;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened;
  const bool same = fstat(fd, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino;
  // Removed while holding the lock, so no writer can take the part up in between.
  if (same && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  close(fd);
}

}  // namespace

int CreatePart(const std::string& folder, const std::string& base, bool isFolder, TPart& part) {
  // Room for the dot, the word and the ending within one name's length.
  const std::string name = base.substr(0, NAME_MAX - 2 - kWordLength - (sizeof kEnding - 1));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = folder + "/." + name + "." + RandomWord() + kEnding;
    const int made = isFolder ? mkdir(candidate.c_str(), 0777)
                              : open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (made < 0 && errno == EEXIST) continue;
    if (made < 0) return AVERROR(errno);
    const int fd = LockNewPart(candidate, isFolder, made);
    if (fd < 0) return fd;
    part.Path = candidate;
    part.LockFd = fd;
    return 0;
  }
  return AVERROR(EEXIST);
}

void ReleasePart(TPart& part) {
  if (part.LockFd >= 0) close(part.LockFd);
  part = TPart{};
}

void RemoveStaleParts(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return;
  std::vector<std::string> parts;
  while (const dirent* entry = readdir(listing))
    if (IsPartName(entry->d_name)) parts.push_back(folder + "/" + entry->d_name);
  closedir(listing);
  for (const std::string& path : parts) RemoveIfStale(path);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
