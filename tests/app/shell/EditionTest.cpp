/*
 * Checks how an edition presents itself: the version text, the global object's setters, and the
 * splash picture. BuildVersionText puts the first number before the point and writes the other
 * three after it with no separators. The global object keeps its edition values when a setter gets
 * a value that is too short. The splash window uses only the picture named for its own edition
 * from the skin folder, and keeps its built-in one otherwise.
 */
#include "shell/Edition.h"

#include "shell/Splash.h"
#include "support/AppFixture.h"

#include <QImage>
#include <QLabel>

#include <filesystem>

namespace {

TEST(EditionTest, VersionTextJoinsTheLastThreeNumbersWithoutSeparators) {
  // For (3,3,0,0) the numbers after the first give "3"+"0"+"0", so the text is " 3.300 ".
  EXPECT_EQ(BuildVersionText(3, 3, 0, 0), " 3.300 ");
  // For (1,2,10,4) this gives "2"+"10"+"4", that is " 1.2104 ".
  EXPECT_EQ(BuildVersionText(1, 2, 10, 4), " 1.2104 ");
  EXPECT_EQ(BuildVersionText(), " 3.300 ");
}

TEST(EditionTest, SettersIgnoreValuesTooShortToMeanSomething) {
  TGlobalObject global;
  // Both folder arguments point at the same path, so the settings and format files resolve inside
  // it.
  global.FillFromEdition("/opt/kelvo", "/opt/kelvo");
  EXPECT_EQ(global.SettingsFile(), "/opt/kelvo/kelvovideoconverter.ini");
  EXPECT_EQ(global.FormatFile(), "/opt/kelvo/kelvovideoformat.ini");
  EXPECT_EQ(global.AppTitle(), "Kelvo Video Converter");
  EXPECT_EQ(global.VersionText(), " ver 1.70 ");
  // "a.i" is refused and the earlier value stays, while "b.ini" below is accepted.
  global.SetSettingsFile("a.i");
  global.SetFormatFile("");
  global.SetAppTitle("");
  // An empty product URL also leaves the edition's URL in place.
  global.SetProductURL("");
  EXPECT_EQ(global.SettingsFile(), "/opt/kelvo/kelvovideoconverter.ini");
  EXPECT_EQ(global.FormatFile(), "/opt/kelvo/kelvovideoformat.ini");
  EXPECT_EQ(global.AppTitle(), "Kelvo Video Converter");
  EXPECT_FALSE(global.ProductURL().isEmpty());
  global.SetSettingsFile("b.ini");
  EXPECT_EQ(global.SettingsFile(), "b.ini");
}

class SplashTest : public AppTest {};

TEST_F(SplashTest, TheEditionsOwnPictureReplacesTheBuiltInOneAndNoOther) {
  std::filesystem::create_directories(dir.File("skin"));
  QImage other(50, 40, QImage::Format_RGB32);
  other.fill(Qt::red);
  // Only the other edition's picture is present, so the cover must keep its built-in 399x239
  // image.
  ASSERT_TRUE(other.save(QString::fromStdString(dir.File("skin/divxcover.jpg")), "JPG"));
  {
    // Scoped so the first cover is gone before the second one reads the folder again.
    TfrmCover cover(QString::fromStdString(dir.Path()));
    EXPECT_EQ(cover.imgCover->pixmap().size(), QSize(399, 239)) << "the other edition's picture is not ours";
  }
  QImage own(120, 80, QImage::Format_RGB32);
  own.fill(Qt::blue);
  // With its own edition's picture present, the cover shows that 120x80 picture instead.
  ASSERT_TRUE(own.save(QString::fromStdString(dir.File("skin/videocover.jpg")), "JPG"));
  TfrmCover cover(QString::fromStdString(dir.Path()));
  EXPECT_EQ(cover.imgCover->pixmap().size(), QSize(120, 80));
}

}  // namespace
