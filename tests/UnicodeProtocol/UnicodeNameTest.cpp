/*
 * Tests when a path must be wrapped in the unicode:utf8: prefix so the libraries take it as a
 * plain file, how wrapped urls are shown again as the user's name, and how they are split back
 * into their path.
 */
#include "UnicodeProtocol/UnicodeName.h"

#include <gtest/gtest.h>

namespace {

// Plain ASCII paths pass unchanged, as does a colon that comes after a slash. Non-ASCII names, and
// names beginning with text before a colon such as ab:, C: or file:, are wrapped. The url prefixes
// listed as unwrapped pass unchanged even when they contain non-ASCII text.
TEST(UnicodeNameTest, NamesTheLibrariesWouldMisreadAreWrappedOthersPassUnchanged) {
  const struct {
    const char* Name;
    bool Wrapped;
  } cases[] = {
      {"/home/ann/videos/clip.mp4", false},
      {"clip.mp4", false},
      {"/home/ann/with space 'and' \"quotes\".mp4", false},
      {"-leading-dash.mp4", false},
      {"/home/ann/ab:c.mp4", false},  // a colon after a slash is part of the path
      {"/home/ann/日本.mp4", true},
      {"/tmp/🎬.mkv", true},
      {"ünï.avi", true},
      {"ab:c.mp4", true},  // would be read as protocol "ab"
      {"C:clip.mp4", true},
      {"file:/home/ann/clip.mp4", true},
      {"HTTP://host/clip.mp4", true},  // prefixes compare case-sensitively
      {"http://host/日本.mp4", false},
      {"pipe:0", false},
      {"udp://239.0.0.1:1234", false},
      {"rtp://host:5004", false},
      {"tcp://host:80", false},
      {"gopher://host/x", false},
      {"stream:x", false},
      {"unicode:utf8:/tmp/日本.mp4", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NeedsUnicodeName(c.Name), c.Wrapped) << c.Name;
    const std::string media = MediaFileName(c.Name);
    EXPECT_EQ(media, c.Wrapped ? std::string("unicode:utf8:") + c.Name : std::string(c.Name)) << c.Name;
    if (c.Wrapped) {
      // Every wrapped name must come back exactly as the name the user gave.
      EXPECT_EQ(DisplayFileName(media), c.Name) << c.Name;
    }
  }
}

TEST(UnicodeNameTest, DisplayNamesStripOnlyACompleteUnicodePrefix) {
  EXPECT_EQ(DisplayFileName("unicode:utf8:x"), "x");
  // The prefix alone is not stripped, so a display name is never empty.
  EXPECT_EQ(DisplayFileName("unicode:utf8:"), "unicode:utf8:");
  EXPECT_EQ(DisplayFileName("unicode:other"), "unicode:other");
  EXPECT_EQ(DisplayFileName("/plain/name.mp4"), "/plain/name.mp4");
}

TEST(UnicodeNameTest, NamesLongerThanAnyFixedBufferConvertWhole) {
  const std::string name = "/tmp/" + std::string(3000, 'x') + "日本.mp4";
  // The whole name, over 3000 bytes long, must survive being wrapped and unwrapped.
  EXPECT_EQ(MediaFileName(name), "unicode:utf8:" + name);
  EXPECT_EQ(DisplayFileName(MediaFileName(name)), name);
}

TEST(UnicodeNameTest, OurUrlsSplitAfterTheSecondColon) {
  std::string path;
  EXPECT_TRUE(SplitUnicodeUrl("unicode:utf8:/a/b:c.mp4", path));
  EXPECT_EQ(path, "/a/b:c.mp4");
  // A unicode: url with no second colon still splits, giving an empty path.
  EXPECT_TRUE(SplitUnicodeUrl("unicode:nothing", path));
  EXPECT_EQ(path, "");
  // Only a prefix at the very start of the url counts.
  EXPECT_FALSE(SplitUnicodeUrl("/a/unicode:utf8:x", path));
}

}  // namespace
