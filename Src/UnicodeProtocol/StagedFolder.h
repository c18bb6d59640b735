#pragma once
// The files a muxer makes by itself (the pictures of a sequence, segments and their playlist) are written
// in a hidden folder beside their targets, under the names the muxer picks, and moved over their targets
// only when the output is complete. The muxer works on real files in there, so what it renames or deletes
// by itself (a playlist written as "x.m3u8.tmp" first) behaves as it would beside the targets.
#include "UnicodeProtocol/PartFiles.h"

#include <string>

class TStagedFolder {
public:
  TStagedFolder() = default;
  ~TStagedFolder() { Discard(); }
  TStagedFolder(const TStagedFolder&) = delete;
  TStagedFolder& operator=(const TStagedFolder&) = delete;

  // Makes the hidden folder for target (a local path, maybe a name pattern). Where none can be made, and
  // for a target that is a device or a pipe, nothing is staged (Staged() false): the muxer writes in place.
  void Create(const std::string& target);
  bool Staged() const { return !part_.Path.empty(); }
  // The target's name inside the hidden folder: where the muxer is told to write.
  std::string WritingPath() const { return part_.Path + "/" + name_; }
  // Whether path is something inside the hidden folder.
  bool Holds(const std::string& path) const;
  // Moves what the muxer left in the hidden folder over its namesakes beside the target, the earliest
  // written first, and removes the folder. Empty files are dropped. 0 or the first negative error code.
  int Commit();
  // Removes the hidden folder with everything in it.
  void Discard();

private:
  TPart part_;
  std::string folder_;  // the target's folder
  std::string name_;    // the target's name
};
