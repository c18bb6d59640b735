#include "UnicodeProtocol/StagedFolder.h"

#include "FFmpegLoader/Lav.h"
#include "Platform/Paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TEntry {
  std::string Name;
  struct stat Info;
};

// The folder's entries, the earliest written first: a playlist comes after the segments it lists.
std::vector<TEntry> EntriesByAge(const std::string& folder) {
  std::vector<TEntry> entries;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    TEntry one{entry.path().filename().string(), {}};
    if (lstat(entry.path().c_str(), &one.Info) == 0) entries.push_back(one);
  }
  std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
    const auto& x = a.Info.st_mtim;
    const auto& y = b.Info.st_mtim;
    if (x.tv_sec != y.tv_sec) return x.tv_sec < y.tv_sec;
    if (x.tv_nsec != y.tv_nsec) return x.tv_nsec < y.tv_nsec;
    return a.Name < b.Name;
  });
  return entries;
}

// Moves the files of folder `from` over their namesakes in `to`, folders the muxer made included.
int MoveFiles(const std::string& from, const std::string& to) {
  for (const TEntry& entry : EntriesByAge(from)) {
    const std::string source = from + "/" + entry.Name;
    const std::string target = ReplacementTarget(to + "/" + entry.Name);
    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    if (S_ISDIR(entry.Info.st_mode)) {
      if (exists && !S_ISDIR(old.st_mode)) return AVERROR(ENOTDIR);
      if (!exists) {
        if (rename(source.c_str(), target.c_str()) != 0) return AVERROR(errno);
      } else if (const int moved = MoveFiles(source, target); moved < 0) {
        return moved;
      }
      continue;
    }
    if (!S_ISREG(entry.Info.st_mode) || entry.Info.st_size == 0) continue;
    if (exists && !S_ISREG(old.st_mode)) return AVERROR(S_ISDIR(old.st_mode) ? EISDIR : EEXIST);
    // A replacement keeps the permissions of the file it replaces.
    if (exists) chmod(source.c_str(), old.st_mode & 07777);
    if (rename(source.c_str(), target.c_str()) != 0) return AVERROR(errno);
  }
  return 0;
}

}  // namespace

void TStagedFolder::Create(const std::string& target) {
  Discard();
  struct stat info;
  if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return;
  const size_t slash = target.rfind('/');
  folder_ = FolderOf(target);
  name_ = target.substr(slash == std::string::npos ? 0 : slash + 1);
  // Muxers read "%" in the whole path they are given as the place of a number or a time.
  std::string base = name_;
  std::replace(base.begin(), base.end(), '%', '_');
  // Where it fails, each file the muxer writes is staged on its own instead (MuxerFiles.h).
  CreatePart(folder_, base, true, part_);
}

bool TStagedFolder::Holds(const std::string& path) const {
  return Staged() && path.size() > part_.Path.size() && path.starts_with(part_.Path) &&
         path[part_.Path.size()] == '/';
}

int TStagedFolder::Commit() {
  const int result = Staged() ? MoveFiles(part_.Path, folder_) : 0;
  Discard();
  return result;
}

void TStagedFolder::Discard() {
  if (Staged()) {
    std::error_code ignored;
    fs::remove_all(part_.Path, ignored);
  }
  ReleasePart(part_);
}
