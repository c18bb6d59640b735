/*
 * Exercises TIniFile against real files in a temporary folder. Each read parses the file as it is
 * on disk: names compare ignoring ASCII case, values are trimmed and unquoted, and comments and
 * malformed lines are skipped. Each write edits only its own line. It replaces the whole file,
 * keeps its permissions, line endings and symlink, and leaves only a .lock file beside it. Names
 * or values that would break the file throw EIniFileException, and so do failed writes. The last
 * tests fork processes, kill writers and race threads to show that concurrent writes lose no key
 * and that a killed writer never leaves a partial file.
 */
#include "Platform/IniFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace std::string_literals;
using TStrings = std::vector<std::string>;

// Each test gets a fresh folder and a TIniFile bound to settings.ini there. The file itself does
// not exist until a test writes it.
class IniFileTest : public ::testing::Test {
protected:
  TempDir dir_;
  std::string path_ = dir_.File("settings.ini");
  // Members initialize in declaration order, so dir_ must come before path_, and path_ before
  // ini_, since each uses the one above.
  TIniFile ini_{path_};

  // Returns the folder's names sorted, so tests can compare the exact contents and catch any
  // leftover temporary file.
  TStrings FolderEntries() const {
    TStrings names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Turns every LF into CRLF, so "a\nb" becomes "a\r\nb". Existing CRs are copied unchanged.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// Builds the exact message expected for a failed write: the path, then the strerror text of the
// errno value.
std::string ExpectedWriteError(const std::string& path, int error) {
  return "Unable to write to " + path + ": " + std::strerror(error);
}

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesTheDefault) {
  EXPECT_EQ(ini_.ReadString("General", "Language", "en"), "en");
  EXPECT_EQ(ini_.ReadInteger("General", "Priority", 7), 7);
  EXPECT_TRUE(ini_.ReadBool("General", "Shutdown", true));
  EXPECT_FALSE(ini_.SectionExists("General"));
  EXPECT_TRUE(ini_.ReadSections().empty());
  EXPECT_FALSE(std::filesystem::exists(path_)) << "reading must not create the file";

  // Keys above the first header belong to no section, not even the unnamed one.
  WriteFileBytes(path_, "Language=top\n[General]\nPriority=3\n");
  EXPECT_EQ(ini_.ReadString("General", "Language", "en"), "en");
  EXPECT_EQ(ini_.ReadString("Video", "Priority", "none"), "none");
  // An empty section name does not match the keys above the first header.
  EXPECT_EQ(ini_.ReadString("", "Language", "none"), "none");
  EXPECT_FALSE(ini_.ValueExists("General", "Language"));
  EXPECT_TRUE(ini_.ValueExists("General", "Priority"));
  // Only lines that are headers count as sections; the key above the header adds nothing.
  EXPECT_EQ(ini_.ReadSections(), TStrings{"General"});
}

TEST_F(IniFileTest, ReadIntegerTakesOnlyWholeDecimalNumbersInRange) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"12", 12},           {" 12 ", 12},        {"\" 12 \"", 12}, {"-3", -3},      {"+4", 4},
      {"12abc", -99},       {"", -99},           {"1.5", -99},     {"99999999999", -99},
      {"0x10", -99},        {"+-3", -99},        {"- 3", -99},     {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN}, {"2147483648", -99}, {"1 2", -99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("value \"") + c.text + "\"");
    WriteFileBytes(path_, std::string("[A]\nk=") + c.text + "\n");
    EXPECT_EQ(ini_.ReadInteger("A", "k", -99), c.expected);
    // ReadBool is expected to follow ReadInteger: for "12abc" the integer read gives the default
    // -99, and the bool read gives its default true, which matches -99 != 0.
    EXPECT_EQ(ini_.ReadBool("A", "k", true), c.expected != 0);
  }
}

TEST_F(IniFileTest, NamesCompareIgnoringCaseAndAWriteKeepsTheSpellingInTheFile) {
  // The two headers differ only in case, so they act as one section. ReadSections reports the
  // first spelling, and ReadSection lists the keys of both.
  WriteFileBytes(path_, "[Video]\nPriority=3\n[video]\nThreads=2\n");
  EXPECT_EQ(ini_.ReadInteger("VIDEO", "priority", 0), 3);
  EXPECT_EQ(ini_.ReadInteger("video", "THREADS", 0), 2);
  EXPECT_TRUE(ini_.SectionExists("vIdEo"));
  EXPECT_EQ(ini_.ReadSections(), TStrings{"Video"});
  EXPECT_EQ(ini_.ReadSection("VIDEO"), (TStrings{"Priority", "Threads"}));

  ini_.WriteInteger("VIDEO", "PRIORITY", 5);
  // The section and key keep the file's spelling; only the value changes.
  EXPECT_EQ(ReadFileBytes(path_), "[Video]\nPriority=5\n[video]\nThreads=2\n");
  // Only ASCII letters fold; other bytes must match exactly.
  EXPECT_FALSE(ini_.SectionExists("VIDE\xc3\x96"));
}

TEST_F(IniFileTest, ValuesAreTrimmedAndLoseOneMatchingPairOfQuotes) {
  const struct {
    const char* line;
    const char* expected;
  } cases[] = {
      {"k=  v  ", "v"},        {"\t k \t=\tv w\t", "v w"}, {"k=\"  v  \"", "  v  "}, {"k='x'", "x"},
      {"k=\"x'", "\"x'"},      {"k=\"\"", ""},             {"k=\"", "\""},           {"k=\"\"x\"\"", "\"x\""},
      {"k=a=b", "a=b"},        {"k=", ""},                 {"k=;not a comment", ";not a comment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFileBytes(path_, std::string("[A]\n") + c.line + "\n");
    EXPECT_EQ(ini_.ReadString("A", "k", "default"), c.expected);
  }
}

TEST_F(IniFileTest, CommentsAndMalformedLinesAreSkipped) {
  // Lines starting with ';' or '#', even after blanks, are skipped. So is a line without '=' and a
  // line with an empty key. '#' inside brackets is part of a section name.
  WriteFileBytes(path_,
                 "[A]\n"
                 ";k=semicolon\n"
                 "#k=hash\n"
                 "  ; k=indented\n"
                 "no equals sign\n"
                 "=orphan value\n"
                 "k=real\n"
                 "[unclosed\n"
                 "after=1\n"
                 "[#B]\n"
                 "x=2\n");
  EXPECT_EQ(ini_.ReadString("A", "k", ""), "real");
  // An unclosed header is not a header, so the keys after it stay in the section above.
  EXPECT_EQ(ini_.ReadSection("A"), (TStrings{"k", "after"}));
  EXPECT_EQ(ini_.ReadSections(), (TStrings{"A", "#B"}));
  EXPECT_FALSE(ini_.ValueExists("A", ""));
}

TEST_F(IniFileTest, WrittenValuesReadBackExactly) {
  // Reading trims values and strips one quote pair, so the write must store these values in a form
  // that reads back unchanged.
  for (const std::string value : {"plain", " leading", "trailing\t", "\"quoted\"", "'single'", "", "a=b", "\"", "#1"}) {
    SCOPED_TRACE("value [" + value + "]");
    ini_.WriteString("Strings", "k", value);
    EXPECT_EQ(ini_.ReadString("Strings", "k", "default"), value);
  }
  ini_.WriteBool("Flags", "On", true);
  ini_.WriteBool("Flags", "Off", false);
  ini_.WriteInteger("Numbers", "Min", INT_MIN);
  EXPECT_TRUE(ini_.ReadBool("Flags", "On", false));
  EXPECT_FALSE(ini_.ReadBool("Flags", "Off", true));
  // A true bool is stored as the text "1".
  EXPECT_EQ(ini_.ReadString("Flags", "On", ""), "1");
  EXPECT_EQ(ini_.ReadInteger("Numbers", "Min", 0), INT_MIN);
}

TEST_F(IniFileTest, NamesAndValuesThatWouldBreakTheFileAreRefused) {
  WriteFileBytes(path_, "[A]\nk=v\n");
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"A", "k", "two\nlines"}, {"A", "k", "cr\r"},     {"A", "x=y", "v"}, {"A", "", "v"},  {"A", " k", "v"},
      {"A", "[k", "v"},         {"A", ";k", "v"},      {"a]b", "k", "v"}, {"", "k", "v"},  {"A\nB", "k", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_THROW(ini_.WriteString(c.section, c.key, c.value), EIniFileException);
    // The refusal happens before anything touches the file.
    EXPECT_EQ(ReadFileBytes(path_), "[A]\nk=v\n");
  }
}

// Each edit changes only its own line; everything else, line endings included, stays byte for byte.
TEST_F(IniFileTest, EditsKeepEveryOtherLineByteForByte) {
  const std::string original =
      "; Kelvo settings\n"
      "\n"
      "[General]\n"
      "  Language = en   \n"
      "Priority=3\n"
      "\n"
      "; about video\n"
      "[Video]\n"
      "Codec\t=\th264\n"
      "[Empty]\n"
      "\n";
  const struct {
    const char* name;
    std::function<void(TIniFile&)> edit;
    std::string expected;
  } cases[] = {
      {"replace keeps the spacing before the value", [](TIniFile& f) { f.WriteString("general", "language", "de"); },
       "; Kelvo settings\n\n[General]\n  Language = de\nPriority=3\n\n; about video\n[Video]\nCodec\t=\th264\n[Empty]\n\n"},
      {"new key goes after the last key, before blank lines and comments",
       [](TIniFile& f) { f.WriteInteger("General", "Threads", 4); },
       "; Kelvo settings\n\n[General]\n  Language = en   \nPriority=3\nThreads=4\n\n; about video\n[Video]\nCodec\t=\th264\n"
       "[Empty]\n\n"},
      {"new key in a section without keys goes under its header",
       [](TIniFile& f) { f.WriteBool("Empty", "On", true); },
       "; Kelvo settings\n\n[General]\n  Language = en   \nPriority=3\n\n; about video\n[Video]\nCodec\t=\th264\n[Empty]\n"
       "On=1\n\n"},
      {"new section goes at the end", [](TIniFile& f) { f.WriteString("Audio", "Volume", "80"); },
       "; Kelvo settings\n\n[General]\n  Language = en   \nPriority=3\n\n; about video\n[Video]\nCodec\t=\th264\n[Empty]\n"
       "\n[Audio]\nVolume=80\n"},
      {"delete key", [](TIniFile& f) { f.DeleteKey("GENERAL", "priority"); },
       "; Kelvo settings\n\n[General]\n  Language = en   \n\n; about video\n[Video]\nCodec\t=\th264\n[Empty]\n\n"},
      {"erase section takes its lines up to the next header", [](TIniFile& f) { f.EraseSection("general"); },
       "; Kelvo settings\n\n[Video]\nCodec\t=\th264\n[Empty]\n\n"},
      {"deleting what is not there changes nothing",
       [](TIniFile& f) {
         f.DeleteKey("General", "Missing");
         f.DeleteKey("Missing", "Priority");
         f.EraseSection("Missing");
       },
       original},
  };
  // Each case runs again with every LF turned into CRLF, so any edit that writes its own line
  // ending shows up as a difference.
  for (const bool crlf : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (crlf ? " (CRLF)" : " (LF)"));
      // Every case starts from the untouched original, so the edits do not pile up.
      WriteFileBytes(path_, crlf ? WithCrLf(original) : original);
      c.edit(ini_);
      EXPECT_EQ(ReadFileBytes(path_), crlf ? WithCrLf(c.expected) : c.expected);
    }
  }
}

TEST_F(IniFileTest, AddedLinesFollowTheFileEndingAndItsMissingLastNewline) {
  const struct {
    const char* original;
    const char* section;
    const char* expected;
  } cases[] = {
      {"", "A", "[A]\nk=v\n"},
      {"[A]\nx=1", "A", "[A]\nx=1\nk=v"},
      {"[A]\nx=1", "B", "[A]\nx=1\n[B]\nk=v"},
      {"[A]\r\nx=1", "B", "[A]\r\nx=1\r\n[B]\r\nk=v"},
      {"; first line sets the style\r\n[A]\nx=1\n", "A", "; first line sets the style\r\n[A]\nx=1\nk=v\r\n"},
      // The value of x ends in that CR, and keeps it.
      {"[A]\nx=1\r", "B", "[A]\nx=1\r\r\n[B]\nk=v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.original);
    WriteFileBytes(path_, c.original);
    ini_.WriteString(c.section, "k", "v");
    EXPECT_EQ(ReadFileBytes(path_), c.expected);
  }
  // With no file at all, the write creates one with LF endings and a final newline.
  std::filesystem::remove(path_);
  ini_.WriteString("New", "k", "v");
  EXPECT_EQ(ReadFileBytes(path_), "[New]\nk=v\n");
}

TEST_F(IniFileTest, WriteReplacesTheFileKeepingItsPermissionsAndLeavesOnlyTheLockBeside) {
  // Each mode must survive the write, so the file's permission bits are kept when its content is
  // replaced.
  for (const mode_t mode : {0600, 0640, 0755}) {
    SCOPED_TRACE(mode);
    WriteFileBytes(path_, "[A]\nk=1\n");
    ASSERT_EQ(chmod(path_.c_str(), mode), 0);
    ini_.WriteString("A", "k", "2");
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, mode);
  }
  // After three writes, only the lock file remains beside the settings; no temporary file is left
  // behind.
  EXPECT_EQ(FolderEntries(), (TStrings{"settings.ini", "settings.ini.lock"}));
}

TEST_F(IniFileTest, WriteThroughASymbolicLinkUpdatesItsTargetAndKeepsTheLink) {
  WriteFileBytes(dir_.File("real.ini"), "[A]\nk=1\n");
  std::filesystem::create_symlink("real.ini", path_);
  ini_.WriteString("A", "k", "2");
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  // The target gets the new content, and the link itself is not replaced by a regular file.
  EXPECT_EQ(ReadFileBytes(dir_.File("real.ini")), "[A]\nk=2\n");
}

TEST_F(IniFileTest, EachCallSeesTheFileAsItIsNow) {
  // Two objects on one path, plus a direct file write: every call reads the disk anew, and none
  // uses cached content.
  TIniFile other(path_);
  ini_.WriteString("A", "k", "1");
  EXPECT_EQ(other.ReadString("A", "k", ""), "1");
  other.WriteString("A", "k", "2");
  EXPECT_EQ(ini_.ReadString("A", "k", ""), "2");
  WriteFileBytes(path_, "[A]\nk=3\n");
  EXPECT_EQ(ini_.ReadString("A", "k", ""), "3");
  ini_.WriteString("A", "j", "4");
  // The write starts from the externally written k=3, not from any earlier state.
  EXPECT_EQ(ReadFileBytes(path_), "[A]\nk=3\nj=4\n");
}

// A fixed seed gives the same bytes on every run, so failures can be repeated.
std::string Junk(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

TEST_F(IniFileTest, ArbitraryBytesReadSanely) {
  const std::string longValue(1 << 20, 'x');
  const struct {
    const char* name;
    std::string bytes;
    std::string expectedK;  // value of [A] k
  } cases[] = {
      {"NUL bytes", "\0\0\n[A]\nk=a\0b\n\0=\0\n"s, "a\0b"s},
      {"invalid UTF-8", "\xff\xfe\n[A]\n\xc3\x28=\x80\nk=\xed\xa0\x80\n", "\xed\xa0\x80"},
      {"1 MB line", "[A]\nk=" + longValue + "\n", longValue},
      {"1 MB header without close", "[" + longValue + "\n[A]\nk=1", "1"},
      {"bracket alone", "[\n[A]\nk=1\n[", "1"},
      {"equals alone", "=\n[A]\n=\nk=1\n=", "1"},
      {"lone CRs", "[A]\r\r\nk=1\r", "1\r"},
      {"binary junk", Junk(1 << 16), "default"},
      {"junk then a section", Junk(4096) + "\n[A]\nk=1\n", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path_, c.bytes);
    EXPECT_EQ(ini_.ReadString("A", "k", "default"), c.expectedK);
    // These results are not checked; the calls only have to return without crashing or hanging.
    ini_.ReadSections();
    ini_.ReadSection("A");
    ini_.ReadInteger("A", "k", 0);
    // A write after the junk must leave the junk exactly as it was.
    ini_.WriteString("Added", "k", "v");
    const std::string after = ReadFileBytes(path_);
    // Everything the write adds comes after the original bytes, which stay as they were.
    EXPECT_EQ(after.substr(0, c.bytes.size()), c.bytes);
    EXPECT_EQ(ini_.ReadString("Added", "k", ""), "v");
  }
}

TEST_F(IniFileTest, ANonRegularFileReadsAsMissingWithoutBlocking) {
  // Opening a FIFO for reading would block until a writer appears, so the read must see it as
  // missing and return the default.
  ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0);
  EXPECT_EQ(ini_.ReadString("A", "k", "default"), "default");
  std::filesystem::remove(path_);
  std::filesystem::create_directory(path_);
  EXPECT_EQ(ini_.ReadString("A", "k", "default"), "default");
  // A directory at the path cannot be replaced, so the write throws.
  EXPECT_THROW(ini_.WriteString("A", "k", "v"), EIniFileException);
}

TEST_F(IniFileTest, WriteIntoAFolderThatCannotExistThrows) {
  WriteFileBytes(dir_.File("plain"), "a regular file");
  // The parent path is a regular file, so creating anything inside it fails with ENOTDIR.
  TIniFile inside(dir_.File("plain") + "/settings.ini");
  try {
    inside.WriteString("A", "k", "v");
    FAIL() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), ExpectedWriteError(inside.FileName(), ENOTDIR));
  }
  // The failed write left no lock or temporary file behind.
  EXPECT_EQ(FolderEntries(), TStrings{"plain"});
}

TEST_F(IniFileTest, WriteIntoAReadOnlyFolderThrowsAndChangesNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ini_.WriteString("A", "k", "1");  // the lock file now exists, so the failure comes from the temporary file
  // The folder is now read-only, so creating the temporary file fails with EACCES.
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0555), 0);
  try {
    ini_.WriteString("A", "k", "2");
    ADD_FAILURE() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), ExpectedWriteError(path_, EACCES));
  }
  // Gives the folder back its write permission before the checks below.
  chmod(dir_.Path().c_str(), 0755);
  EXPECT_EQ(ReadFileBytes(path_), "[A]\nk=1\n");
  EXPECT_EQ(FolderEntries(), (TStrings{"settings.ini", "settings.ini.lock"}));
}

// A write that fails halfway through the temporary file (here: over the file size limit) must remove it and
// leave the original alone. Run in a child so the limit does not reach the test process.
TEST_F(IniFileTest, WriteFailingMidwayLeavesNoTemporaryFileAndTheOriginalIntact) {
  // This write creates the file and lock beforehand, so the child's failure can only come from the
  // large write.
  ini_.WriteString("A", "k", "1");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Without this, going over the size limit would kill the child with SIGXFSZ, and the write
    // would never see the EFBIG error.
    signal(SIGXFSZ, SIG_IGN);
    // The 100000-byte value cannot fit under a 4096-byte limit, so the write fails partway
    // through.
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      ini_.WriteString("A", "big", std::string(100000, 'x'));
    } catch (const EIniFileException& e) {
      // _exit ends the child without running the test framework's or atexit handlers, which belong
      // to the parent.
      _exit(std::string(e.what()) == ExpectedWriteError(path_, EFBIG) ? 0 : 2);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no exception, 2: wrong message";
  EXPECT_EQ(ReadFileBytes(path_), "[A]\nk=1\n");
  EXPECT_EQ(FolderEntries(), (TStrings{"settings.ini", "settings.ini.lock"}));
}

// True when every write went through.
bool WriteKeys(const std::string& path, const std::string& prefix, int count) {
  try {
    TIniFile ini(path);
    // Each value is i*3+1, which is never -1, so it can never match the default that ExpectAllKeys
    // reads.
    for (int i = 0; i < count; ++i) ini.WriteInteger("Keys", prefix + std::to_string(i), i * 3 + 1);
    return true;
  } catch (...) {
    return false;
  }
}

void ExpectAllKeys(const TIniFile& ini, const TStrings& prefixes, int count) {
  std::set<std::string> names;
  for (const std::string& name : ini.ReadSection("Keys")) names.insert(name);
  // The count rules out stray or duplicate names; the loop below checks each value.
  EXPECT_EQ(names.size(), prefixes.size() * static_cast<size_t>(count));
  for (const std::string& prefix : prefixes)
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(ini.ReadInteger("Keys", prefix + std::to_string(i), -1), i * 3 + 1) << prefix << i;
}

TEST_F(IniFileTest, TwoProcessesWritingAtOnceLoseNoKey) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // Both processes write through their own TIniFile on the same path. A lost update in the
  // read-modify-replace cycle would drop keys the other side wrote.
  if (child == 0) _exit(WriteKeys(path_, "child", 1000) ? 0 : 1);
  const bool parentWrote = WriteKeys(path_, "parent", 1000);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(parentWrote);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's writes failed";
  ExpectAllKeys(ini_, {"child", "parent"}, 1000);
}

TEST_F(IniFileTest, AWriterKilledAtAnyMomentLeavesTheWholeFile) {
  // These 40 keys exist before any kill, so every version of the file a writer could leave must
  // still hold them.
  for (int i = 0; i < 40; ++i) ini_.WriteInteger("Base", "k" + std::to_string(i), i);
  // A fixed seed makes the kill timings the same on every run.
  std::mt19937 random(20261213);
  for (int round = 0; round < 60; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TIniFile ini(path_);
      // The loop never ends, so the child stops only when it is killed, possibly in the middle of
      // a write.
      for (int i = 0;; ++i) ini.WriteInteger("Keys", "round" + std::to_string(round), i);
    }
    // A random pause of up to 30 ms lands the kill at a different point of the write cycle in each
    // round.
    usleep(std::uniform_int_distribution<useconds_t>(0, 30000)(random));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Whichever version of the file the kill left, it is a whole one: every key written before is there.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(ini_.ReadInteger("Base", "k" + std::to_string(i), -1), i) << "round " << round;
    // A truncated file would likely end in the middle of a line, so a final newline is a sign that
    // the whole file was left.
    ASSERT_EQ(ReadFileBytes(path_).back(), '\n') << "round " << round;
  }
}

TEST_F(IniFileTest, TwoThreadsWritingAtOnceLoseNoKey) {
  bool firstWrote = false;
  // Both writers run in one process, so their writes must also exclude each other across threads,
  // not only across processes.
  std::thread first([&] { firstWrote = WriteKeys(path_, "first", 200); });
  const bool secondWrote = WriteKeys(path_, "second", 200);
  first.join();
  ASSERT_TRUE(firstWrote && secondWrote);
  ExpectAllKeys(ini_, {"first", "second"}, 200);
}

}  // namespace
