#pragma once
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A write that could not be completed; the file is left as it was.
class EIniFileException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An INI file read and written one value at a time. Each call opens the file, does its work and closes it,
// so another process's change is seen by the next call and objects can be used from any thread.
// Section and key names compare case-insensitively (ASCII). A missing file, section or key reads as the
// default. Writes keep every other line as it was and replace the file atomically, under an advisory lock
// on "<path>.lock" so that concurrent writers, in this process or another, never lose each other's keys.
class TIniFile {
public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
  // The default too when the value is not a whole decimal number within int's range.
  int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
  // Non-zero integer is true.
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // Key names of the section in file order, each once.
  std::vector<std::string> ReadSection(const std::string& section) const;
  // Section names in file order, each once.
  std::vector<std::string> ReadSections() const;

  // A value that would not read back as written (surrounding spaces or quotes) is written quoted.
  // A name or value that cannot be stored on one line (line breaks, "=" or "]" in a name, an empty name)
  // is refused with EIniFileException, as is any failure to write.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);
  void DeleteKey(const std::string& section, const std::string& key);
  void EraseSection(const std::string& section);

private:
  std::string fileName_;
};
