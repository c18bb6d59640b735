#pragma once
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path of a name inside the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// Writes bytes to a file, replacing it; fails the running test when it cannot.
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// A generated media clip (made by the "media" test fixture) by name; an absolute path stays as it is.
std::string MediaPath(const std::string& name);
