// The fuzz targets' inputs kept in the repository, each fed to its target's entry function as libFuzzer
// would: the findings that were fixed (regressions/TARGET) and the hand-written seeds (seeds/TARGET); the
// media targets' seeds are made at fuzz time, so a generated clip stands in for them here.
// An entry function aborts on a broken promise, so a case that fails names itself in the abort message.
#include "FuzzEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TEntry = int (*)(const uint8_t*, size_t);

struct TTarget {
  const char* Name;
  TEntry Entry;
  bool Media;
};

const TTarget kTargets[] = {
    {"probe", FuzzProbe, true},          {"convert", FuzzConvert, true},
    {"player", FuzzPlayer, true},        {"inifile", FuzzIniFile, false},
    {"setoption", FuzzSetOption, false}, {"commandline", FuzzCommandLine, false},
#ifdef KELVO_FUZZ_FEED
    {"feed", FuzzFeed, false},
#endif
};

struct TInput {
  const TTarget* Target;
  fs::path File;
};

void PrintTo(const TInput& input, std::ostream* out) { *out << input.File; }

std::vector<TInput> KeptInputs() {
  std::vector<TInput> inputs;
  for (const TTarget& target : kTargets)
    for (const char* kind : {"regressions", "seeds"}) {
      const fs::path folder = fs::path(KELVO_FUZZ_INPUTS) / kind / target.Name;
      if (!fs::is_directory(folder)) continue;
      std::vector<fs::path> files;
      for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const fs::path& file : files) inputs.push_back({&target, file});
    }
  for (const TTarget& target : kTargets)
    if (target.Media) inputs.push_back({&target, fs::path(KELVO_TEST_MEDIA) / "clip.avi"});
  return inputs;
}

std::string CaseName(const testing::TestParamInfo<TInput>& info) {
  const fs::path& file = info.param.File;
  const std::string kind = file.parent_path() == KELVO_TEST_MEDIA ? "fixtures"
                                                                   : file.parent_path().parent_path().filename().string();
  std::string name = std::string(info.param.Target->Name) + "_" + kind + "_" + file.filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class FuzzReplay : public testing::TestWithParam<TInput> {};

TEST_P(FuzzReplay, TheEntryKeepsItsPromises) {
  std::ifstream in(GetParam().File, std::ios::binary);
  ASSERT_TRUE(in.good()) << "cannot read " << GetParam().File;
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::fprintf(stderr, "replaying %s\n", GetParam().File.c_str());
  EXPECT_EQ(GetParam().Target->Entry(bytes.data(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Kept, FuzzReplay, testing::ValuesIn(KeptInputs()), CaseName);

}  // namespace
