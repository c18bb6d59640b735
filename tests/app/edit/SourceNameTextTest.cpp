/*
 * Checks how source paths are shortened for display: ShortSourceName keeps a 50-character path
 * whole and cuts a longer one to its first 44 characters plus an ending built from the extension,
 * while WaterMarkCaption prefixes "Water Mark  " and cuts from 56 characters to the first 50.
 */
#include "edit/SourceNameText.h"

#include <gtest/gtest.h>

namespace {

// Builds a path of exactly `length` characters: "/v", a run of 'x', then "/clip" and the
// extension; for example 50 with ".avi" gives 2 + 39 + 9 characters.
QString PathOf(int length, const QString& extension) {
  const QString tail = QStringLiteral("/clip") + extension;
  return QStringLiteral("/v") + QString(length - 2 - tail.size(), QLatin1Char('x')) + tail;
}

TEST(SourceNameText, LongPathsKeepTheirStartAndExtension) {
  const QString fifty = PathOf(50, ".avi");
  ASSERT_EQ(fifty.size(), 50);
  EXPECT_EQ(ShortSourceName(fifty), fifty);
  const QString fiftyOne = PathOf(51, ".avi");
  EXPECT_EQ(ShortSourceName(fiftyOne), fiftyOne.left(44) + "...avi  ");
  EXPECT_EQ(ShortSourceName(PathOf(80, "")), PathOf(80, "").left(44) + "..  ");
}

TEST(SourceNameText, WaterMarkCaptionShortensFrom56Characters) {
  const QString short55 = PathOf(55, ".mp4");
  EXPECT_EQ(WaterMarkCaption(short55), "Water Mark  " + short55);
  const QString long56 = PathOf(56, ".mp4");
  EXPECT_EQ(WaterMarkCaption(long56), "Water Mark  " + long56.left(50) + "...mp4  ");
}

}  // namespace
