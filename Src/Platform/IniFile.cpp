/*
 * Reads and edits an INI file as a list of lines that keep their own line endings, so every line a
 * write does not touch goes back byte for byte. Each line is classified afresh on every pass as a
 * section header, a key or anything else, and names match case-insensitively. Each read loads the
 * whole file and takes the first match. Writes go through Update, which locks a side file,
 * re-reads, edits the lines and replaces the file through a synced temporary file and a rename.
 */
#include "Platform/IniFile.h"
#include "Platform/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

namespace {

constexpr const char* kBlanks = " \t";

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // Example: in "  ab\t" first is 2 and the last non-blank is 3, giving "ab"; an all-blank text
  // gives an empty view.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool IsQuoted(std::string_view text) {
  // Needs matching quotes at both ends and at least two characters, so a lone quote is kept as
  // text.
  return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
}

std::string Unquote(std::string_view value) {
  return std::string(IsQuoted(value) ? value.substr(1, value.size() - 2) : value);
}

// Quotes a value that the reader would otherwise trim or unquote, so it reads back exactly.
std::string Encode(const std::string& value) {
  // Example: " a" and 'x' in single quotes gain outer double quotes, which Unquote strips again;
  // an empty value is written as nothing, which also reads back empty.
  if (value.empty()) return value;
  const bool blankEdge = std::string_view(kBlanks).find_first_of(value.front()) != std::string_view::npos ||
                         std::string_view(kBlanks).find_first_of(value.back()) != std::string_view::npos;
  return blankEdge || IsQuoted(value) ? '"' + value + '"' : value;
}

std::optional<int> ParseInteger(std::string_view text) {
  // from_chars takes no leading '+', so one is dropped here. Trailing text, an out-of-range number
  // and an empty or sign-only text give no value: "+42" gives 42, "12abc" gives none.
  text = Trim(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;  // from_chars would take "+-3"
  }
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

struct TLine {
  std::string Text;  // without its line ending
  std::string Eol;   // "\n" or "\r\n"; empty only for a last line that has none
};

struct TDocument {
  std::vector<TLine> Lines;
  std::string Eol = "\n";  // ending given to added lines: the file's first one
};

// Splits at each LF and strips a CR just before it; a CR elsewhere stays in the text. Example:
// "a\r\nb" gives "a" ending "\r\n" and "b" with no ending. Empty input gives no lines.
TDocument Parse(const std::string& bytes) {
  TDocument doc;
  bool eolKnown = false;
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = bytes.find('\n', start);
    if (end == std::string::npos) {
      doc.Lines.push_back({bytes.substr(start), ""});
      break;
    }
    // end > start keeps the CR check inside this line; for an empty line end - 1 would be the
    // previous LF or lie before the buffer.
    const bool crlf = end > start && bytes[end - 1] == '\r';
    doc.Lines.push_back({bytes.substr(start, end - start - crlf), crlf ? "\r\n" : "\n"});
    if (!eolKnown) doc.Eol = doc.Lines.back().Eol;
    eolKnown = true;
    start = end + 1;
  }
  return doc;
}

std::string Serialize(const TDocument& doc) {
  std::string bytes;
  for (const TLine& line : doc.Lines) bytes += line.Text + line.Eol;
  return bytes;
}

void InsertLine(TDocument& doc, size_t at, std::string text) {
  TLine line{std::move(text), doc.Eol};
  // A line added after an unterminated last line takes over its missing ending, keeping the file's tail as it was.
  // A last line ending in a lone CR gets "\r\n", or "\n" would join that CR into an ending and cut it off its value.
  if (at == doc.Lines.size() && !doc.Lines.empty() && doc.Lines.back().Eol.empty()) {
    TLine& last = doc.Lines.back();
    last.Eol = !last.Text.empty() && last.Text.back() == '\r' ? "\r\n" : doc.Eol;
    line.Eol.clear();
  }
  doc.Lines.insert(doc.Lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

enum class TLineKind { Other, Section, Key };

struct TLineInfo {
  TLineKind Kind = TLineKind::Other;
  std::string_view Name;   // section or key name, trimmed
  std::string_view Value;  // trimmed, quotes still on
  size_t ValueStart = 0;   // where a new value replaces the old one, keeping the spacing after "="
};

// Comments start with ';' or '#'. A header needs a ']' and ignores text after it. Otherwise the
// first '=' splits the line, so a value may hold more '='. Example: in "key =  v" the '=' is at 4
// and ValueStart is 7; for "key=" ValueStart is the line's length, so a new value is appended.
TLineInfo Classify(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return {};
  if (trimmed.front() == '[') {
    const size_t close = trimmed.find(']');
    if (close == std::string_view::npos) return {};
    return {TLineKind::Section, Trim(trimmed.substr(1, close - 1)), {}, 0};
  }
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {};
  const std::string_view key = Trim(text.substr(0, equals));
  if (key.empty()) return {};
  const size_t valueStart = text.find_first_not_of(kBlanks, equals + 1);
  return {TLineKind::Key, key, Trim(text.substr(equals + 1)),
          valueStart == std::string_view::npos ? text.size() : valueStart};
}

// Calls visit(index, info) for every key line of the section, in every block headed by its name.
template <class Visit>
void ForEachKey(const TDocument& doc, std::string_view section, Visit visit) {
  bool inSection = false;
  for (size_t i = 0; i < doc.Lines.size(); ++i) {
    const TLineInfo info = Classify(doc.Lines[i].Text);
    // Any other header ends the block; lines before the first header belong to no section.
    if (info.Kind == TLineKind::Section) inSection = SameName(info.Name, section);
    else if (inSection && info.Kind == TLineKind::Key) visit(i, info);
  }
}

std::optional<size_t> FirstHeader(const TDocument& doc, std::string_view section) {
  for (size_t i = 0; i < doc.Lines.size(); ++i) {
    const TLineInfo info = Classify(doc.Lines[i].Text);
    if (info.Kind == TLineKind::Section && SameName(info.Name, section)) return i;
  }
  return std::nullopt;
}

void AddUnique(std::vector<std::string>& names, std::string_view name) {
  for (const std::string& known : names)
    if (SameName(known, name)) return;
  names.emplace_back(name);
}

// Closes on leaving scope; for the lock file that also releases the lock.
struct TFd {
  int Fd;
  ~TFd() {
    if (Fd >= 0) close(Fd);
  }
};

struct TFileState {
  std::string Bytes;
  mode_t Mode = 0644;
};

// 0 or an errno value. Anything but a regular file is refused, so a FIFO or device can never block a read.
int ReadWholeFile(const std::string& path, TFileState& state) {
  const TFd fd{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (fd.Fd < 0) return errno;
  struct stat info {};
  if (fstat(fd.Fd, &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  // The permission bits are kept so a replacement gets the same mode; a missing file leaves the
  // default 0644.
  state.Mode = info.st_mode & 0777;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd.Fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    state.Bytes.append(buffer, static_cast<size_t>(got));
  }
}

// Any read error, a missing file included, gives an empty document, so every lookup gives its
// default.
TDocument Load(const std::string& path) {
  TFileState state;
  return ReadWholeFile(path, state) == 0 ? Parse(state.Bytes) : TDocument{};
}

[[noreturn]] void ThrowWriteError(const std::string& path, int error) {
  throw EIniFileException("Unable to write to " + path + ": " + std::generic_category().message(error));
}

int WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    done += static_cast<size_t>(put);
  }
  return 0;
}

// Syncs the folder so the rename itself reaches the disk; failures are ignored. Example: "a.ini"
// gives ".", "/a.ini" gives "/", "/etc/a.ini" gives "/etc".
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const TFd fd{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (fd.Fd >= 0) fsync(fd.Fd);
}

// Writes the text to a temporary file, gives it the old mode, syncs and closes it, and only then
// renames it over the target. On any failure the temporary file is removed and the target keeps
// its old contents.
void ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode) {
  const std::string target = ReplacementTarget(path);
  std::string temp = target + ".XXXXXX";  // same folder, so rename() cannot cross file systems
  // mkostemp fills in the X's of temp in place and creates the file for its owner only, hence the
  // fchmod below.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) ThrowWriteError(path, errno);
  int error = WriteAll(fd, bytes);
  if (error == 0 && fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    ThrowWriteError(path, error);
  }
  SyncFolderOf(target);
}

// Read-modify-write under the lock; edit returns false when it changed nothing, and then nothing is written.
void Update(const std::string& path, const std::function<bool(TDocument&)>& edit) {
  // The lock sits on a separate file because the INI file is replaced by rename, and a lock on the
  // old inode would not hold off a writer that opens the new one. It is released when this TFd
  // closes.
  const TFd lock{open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)};
  if (lock.Fd < 0) ThrowWriteError(path, errno);
  while (flock(lock.Fd, LOCK_EX) != 0)
    if (errno != EINTR) ThrowWriteError(path, errno);
  TFileState state;
  const int error = ReadWholeFile(path, state);
  // A missing file is edited as an empty document and created by the write.
  if (error != 0 && error != ENOENT) ThrowWriteError(path, error);
  TDocument doc = Parse(state.Bytes);
  if (edit(doc)) ReplaceFile(path, Serialize(doc), state.Mode);
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Names that would not read back as themselves, or would break the line structure, are refused.
void CheckStorable(const std::string& path, std::string_view section, std::string_view key, std::string_view value) {
  // Example: a section holding ']' would end its header early, a key holding '=' would split at
  // the wrong place, and a key starting with ';' or '#' would read as a comment.
  const bool badSection = section.empty() || Trim(section) != section || HasLineBreak(section) ||
                          section.find(']') != std::string_view::npos;
  const bool badKey = key.empty() || Trim(key) != key || HasLineBreak(key) || key.find('=') != std::string_view::npos ||
                      key.front() == '[' || key.front() == ';' || key.front() == '#';
  if (badSection || badKey || HasLineBreak(value)) ThrowWriteError(path, EINVAL);
}

// The first matching key in file order wins, across every block of the section; the value is
// unquoted.
std::optional<std::string> Lookup(const std::string& path, std::string_view section, std::string_view key) {
  std::optional<std::string> found;
  ForEachKey(Load(path), section, [&](size_t, const TLineInfo& info) {
    if (!found && SameName(info.Name, key)) found = Unquote(info.Value);
  });
  return found;
}

}  // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  return Lookup(fileName_, section, key).value_or(defaultValue);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const {
  const std::optional<std::string> text = Lookup(fileName_, section, key);
  return text ? ParseInteger(*text).value_or(defaultValue) : defaultValue;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const std::string& section) const {
  return FirstHeader(Load(fileName_), section).has_value();
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  return Lookup(fileName_, section, key).has_value();
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  ForEachKey(Load(fileName_), section, [&](size_t, const TLineInfo& info) { AddUnique(keys, info.Name); });
  return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> sections;
  for (const TLine& line : Load(fileName_).Lines) {
    const TLineInfo info = Classify(line.Text);
    if (info.Kind == TLineKind::Section) AddUnique(sections, info.Name);
  }
  return sections;
}

// Only the first line with the key is rewritten; later duplicates stay. A missing key goes after
// the section's last key line, in whichever block that is, or right after its first header when it
// has no keys. A missing section is appended at the end with the key.
void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  CheckStorable(fileName_, section, key, value);
  const std::string encoded = Encode(value);
  Update(fileName_, [&](TDocument& doc) {
    std::optional<size_t> existing, lastKey;
    size_t valueStart = 0;
    ForEachKey(doc, section, [&](size_t i, const TLineInfo& info) {
      if (!existing && SameName(info.Name, key)) {
        existing = i;
        valueStart = info.ValueStart;
      }
      lastKey = i;
    });
    if (existing) {
      // Replacing from ValueStart keeps the key and the spacing before the value.
      doc.Lines[*existing].Text.replace(valueStart, std::string::npos, encoded);
    } else if (const std::optional<size_t> header = FirstHeader(doc, section)) {
      InsertLine(doc, (lastKey ? *lastKey : *header) + 1, key + "=" + encoded);
    } else {
      InsertLine(doc, doc.Lines.size(), "[" + section + "]");
      InsertLine(doc, doc.Lines.size(), key + "=" + encoded);
    }
    // Always true, so the file is rewritten even when the value is unchanged.
    return true;
  });
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

// Removes the key's lines in every block of the section, erasing from the end so earlier indices
// stay valid; an absent key writes nothing.
void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  Update(fileName_, [&](TDocument& doc) {
    std::vector<size_t> doomed;
    ForEachKey(doc, section, [&](size_t i, const TLineInfo& info) {
      if (SameName(info.Name, key)) doomed.push_back(i);
    });
    for (auto i = doomed.rbegin(); i != doomed.rend(); ++i)
      doc.Lines.erase(doc.Lines.begin() + static_cast<std::ptrdiff_t>(*i));
    return !doomed.empty();
  });
}

// Drops each block of the section: its header, keys, comments and blank lines, up to the next
// header of another name. Lines before any header are kept, and nothing is written when no line
// was dropped.
void TIniFile::EraseSection(const std::string& section) {
  Update(fileName_, [&](TDocument& doc) {
    const size_t before = doc.Lines.size();
    std::vector<TLine> kept;
    bool inSection = false;
    for (TLine& line : doc.Lines) {
      const TLineInfo info = Classify(line.Text);
      if (info.Kind == TLineKind::Section) inSection = SameName(info.Name, section);
      if (!inSection) kept.push_back(std::move(line));
    }
    doc.Lines = std::move(kept);
    return doc.Lines.size() != before;
  });
}
