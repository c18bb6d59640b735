#pragma once
// The files a muxer opens by itself through its context's io_open, staged so that a failed output leaves no
// new file and no old one changed: those under the output's own name (a picture sequence, segments, a
// playlist) in a hidden folder (StagedFolder.h); any other it writes (a segment sent elsewhere by an
// option) under a temporary name of its own (StagedFile.h), the same one whenever the muxer opens it again.
#include "FFmpegLoader/Lav.h"
#include "UnicodeProtocol/StagedFile.h"
#include "UnicodeProtocol/StagedFolder.h"

#include <map>
#include <memory>
#include <string>

class TMuxerFiles {
public:
  // Stages the muxer's own name, target (a local path).
  void Create(const std::string& target) { folder_.Create(target); }
  // Points the muxer options that name more of its files beside target (a segment list, the segments of a
  // playlist) into the hidden folder too, so that what the muxer renames there is found.
  void MoveNamedFiles(AVDictionary** options, const std::string& target) const;
  // The path the muxer is told instead of target, or target itself when it is written in place.
  std::string MuxerPath(const std::string& target) const { return folder_.Staged() ? folder_.WritingPath() : target; }
  // The path to open when the muxer opens path with AVIO_FLAG_* flags: path itself, or the temporary file
  // that stands in for it. 0 or a negative error code.
  int PathToOpen(const std::string& path, int flags, std::string& opened);
  // Puts every staged file in place of its target. 0 or the first negative error code.
  int Commit();
  // Removes everything staged; the targets stay as they were.
  void Discard();

private:
  TStagedFolder folder_;
  std::map<std::string, std::unique_ptr<TStagedFile>> files_;  // by the path the muxer asked for
};
