#pragma once
// A local output file written under a temporary name in its target's folder and renamed over the target
// only when it is complete, so that a conversion that fails, or a full disk, never costs the file it would
// have replaced, and a broken file never stands under the target's name. Targets that are not regular files
// (devices, pipes) and folders where no new file can be made are written in place, as before.
#include "UnicodeProtocol/PartFiles.h"

#include <string>

class TStagedFile {
public:
  TStagedFile() = default;
  ~TStagedFile() { Discard(); }
  TStagedFile(const TStagedFile&) = delete;
  TStagedFile& operator=(const TStagedFile&) = delete;

  // Prepares writing target (a local path): makes the temporary file, empty. 0 or a negative error code
  // (an existing target that may not be written gives its access error).
  int Create(const std::string& target);
  // The file to open for writing: the temporary one, or the target itself when written in place.
  const std::string& WritingPath() const { return writing_; }
  bool Staged() const { return staged_; }
  // Puts what was written in place of the target. A file that stayed empty is removed instead and the
  // target left as it was. 0, or a negative error code with nothing new left behind.
  int Commit();
  // Removes what was made for the target (the temporary file, or a target that did not exist before);
  // the target is left as it was.
  void Discard();

private:
  void Reset();

  std::string target_;
  std::string writing_;
  TPart part_;  // the temporary file, locked while it is written
  bool staged_ = false;   // writing_ is a temporary name
  bool created_ = false;  // written in place, and the target did not exist before
};
