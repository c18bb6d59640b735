/*
 * Checks the path helpers: the executable's folder, the default data folder under HOME, and the
 * joining of two path parts.
 */
#include "Platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(PathsTest, TheExecutableFolderHoldsThisTestProgram) {
  const std::string folder = ExecutableFolder();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "platform_tests"));
}

TEST(PathsTest, TheDefaultFolderIsTheHomeFoldersVideoconverterExpanded) {
  const char* saved = std::getenv("HOME");
  const std::string savedHome = saved ? saved : "";
  setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(DefaultFolder(), "/home/ann/videoconverter");
  // Even without HOME, the default folder is expected to end in /videoconverter and contain no
  // unexpanded '~'.
  unsetenv("HOME");
  EXPECT_EQ(DefaultFolder().find('~'), std::string::npos);
  // "/videoconverter" is 15 characters long, so this checks that the path ends exactly with it.
  EXPECT_EQ(DefaultFolder().rfind("/videoconverter"), DefaultFolder().size() - 15);
  if (saved) setenv("HOME", savedHome.c_str(), 1);
}

TEST(PathsTest, JoinPathPutsOneSlashBetween) {
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
}

}  // namespace
