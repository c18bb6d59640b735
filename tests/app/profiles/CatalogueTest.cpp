/*
 * Checks the format catalogues of the two editions: how many categories and profiles each holds,
 * the caption found for a format code, the profile chosen on first run, and that codes are unique
 * and ascending.
 */
#include "profiles/Catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// A catalogue iterates as categories, each holding a Profiles list, so the total is summed over
// all of them.
int ProfileCount(const TCatalogue& catalogue) {
  int count = 0;
  for (const auto& category : catalogue) count += static_cast<int>(category.Profiles.size());
  return count;
}

TEST(CatalogueTest, EachEditionHasItsCategoriesAndProfiles) {
  EXPECT_EQ(VideoCatalogue().size(), 28u);
  EXPECT_EQ(ProfileCount(VideoCatalogue()), 121);
  EXPECT_EQ(DivxCatalogue().size(), 6u);
  EXPECT_EQ(ProfileCount(DivxCatalogue()), 23);
  // The tests link the video edition.
  EXPECT_EQ(&EditionCatalogue(), &VideoCatalogue());
}

TEST(CatalogueTest, FormatCodesNameTheirProfiles) {
  struct Case {
    const TCatalogue* catalogue;
    int code;
    const char* caption;
  };
  // Codes with no profile, such as 2707 beside the valid 2706, 2800 and -1, give an empty caption
  // instead of failing.
  const Case cases[] = {
      {&VideoCatalogue(), 0, "iPod Video MPEG-4 (*.mp4)"},
      {&VideoCatalogue(), 102, "iPhone MPEG-4 Movie (*.mp4)"},
      {&VideoCatalogue(), 403, "PSP H.264/AVC Video (*.mp4)"},
      {&VideoCatalogue(), 2600, "MPEG-1 Video (*.mpg)"},
      {&VideoCatalogue(), 2706, "AC-3 Audio Codec (*.ac3)"},
      {&VideoCatalogue(), 2707, ""},
      {&VideoCatalogue(), 2800, ""},
      {&VideoCatalogue(), -1, ""},
      {&DivxCatalogue(), 101, "3GPP2 -mpeg4 -3rd Generation Partnership Project2 (*.3g2)"},
      {&DivxCatalogue(), 400, "MPEG-1 Video (*.mpg)"},
      {&DivxCatalogue(), 506, "AC-3 Audio Codec (*.ac3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProfileCaption(*c.catalogue, c.code), c.caption) << c.code;
}

TEST(CatalogueTest, TheFirstRunProfileExistsInEachEdition) {
  // The first-run code differs between editions: 1 for video and 0 for Divx.
  EXPECT_EQ(FirstRunFormatCode(VideoCatalogue()), 1);
  EXPECT_EQ(FirstRunFormatCode(DivxCatalogue()), 0);
  EXPECT_EQ(ProfileCaption(DivxCatalogue(), 0), "Divx Video Format (*.avi)");
}

// Being sorted, with a set as large as the list, means the codes rise strictly and none repeats;
// the count also matches the profiles, so each profile has one code.
TEST(CatalogueTest, CodesAreUniqueAndInCatalogueOrder) {
  for (const TCatalogue* catalogue : {&VideoCatalogue(), &DivxCatalogue()}) {
    const auto codes = FormatCodes(*catalogue);
    EXPECT_EQ(static_cast<int>(codes.size()), ProfileCount(*catalogue));
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    EXPECT_EQ(std::set<int>(codes.begin(), codes.end()).size(), codes.size());
  }
}

}  // namespace
