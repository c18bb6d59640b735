#include "UnicodeProtocol/MuxerFiles.h"

#include "UnicodeProtocol/MediaIO.h"
#include "UnicodeProtocol/UnicodeName.h"

namespace {

// Options of muxers that name files of their own besides the muxer's main name.
constexpr const char* kFileOptions[] = {"segment_list", "hls_segment_filename"};

}  // namespace

void TMuxerFiles::MoveNamedFiles(AVDictionary** options, const std::string& target) const {
  if (!folder_.Staged() || !options) return;
  for (const char* name : kFileOptions) {
    const AVDictionaryEntry* entry = lav::av_dict_get(*options, name, nullptr, 0);
    const std::string path = entry ? LocalPathOf(entry->value) : "";
    if (path.empty() || FolderOf(path) != FolderOf(target)) continue;
    const std::string moved = FolderOf(folder_.WritingPath()) + "/" + path.substr(path.rfind('/') + 1);
    lav::av_dict_set(options, name, MediaFileName(moved).c_str(), 0);
  }
}

int TMuxerFiles::PathToOpen(const std::string& path, int flags, std::string& opened) {
  opened = path;
  if (folder_.Holds(path)) return 0;
  auto found = files_.find(path);
  if (found == files_.end()) {
    if (!(flags & AVIO_FLAG_WRITE)) return 0;
    auto file = std::make_unique<TStagedFile>();
    if (const int error = file->Create(path); error < 0) return error;
    found = files_.emplace(path, std::move(file)).first;
  }
  opened = found->second->WritingPath();
  return 0;
}

int TMuxerFiles::Commit() {
  int result = 0;
  // Files elsewhere first: a playlist among the muxer's own files may list them.
  for (auto& [path, file] : files_)
    if (const int error = file->Commit(); error < 0 && result == 0) result = error;
  files_.clear();
  if (const int error = folder_.Commit(); error < 0 && result == 0) result = error;
  return result;
}

void TMuxerFiles::Discard() {
  files_.clear();  // each one removes its temporary file
  folder_.Discard();
}
