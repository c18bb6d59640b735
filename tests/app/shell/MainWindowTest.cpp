#include "shell/MainWindow.h"

#include "FFmpegLoader/FFmpegLoader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>

#include <filesystem>

namespace {

int argc = 1;
char arg0[] = "app_tests";
char* argv[] = {arg0, nullptr};

TEST(MainWindowTest, LoadsThePlayersLibrariesAtCreation) {
  QApplication app(argc, argv);
  TempDir dir;
  TfrmMain window(QString::fromStdString(dir.File("LibAV")));
  EXPECT_EQ(window.windowTitle(), "Kelvo Video Converter");
  EXPECT_TRUE(FFLoader().AreLoaded(kPlayerLibraries)) << FFLoader().LastError();
  EXPECT_TRUE(window.mmoLog->toPlainText().isEmpty());
}

TEST(MainWindowTest, ALoadFailureGoesToTheLogMemo) {
  QApplication app(argc, argv);
  TempDir dir;
  std::filesystem::create_directories(dir.File("LibAV"));
  const std::string bogus = dir.File("LibAV/libavformat.so.59");
  WriteFileBytes(bogus, "not a library");
  TfrmMain window(QString::fromStdString(dir.File("LibAV")));
  EXPECT_FALSE(FFLoader().AreLoaded(kPlayerLibraries));
  const QString log = window.mmoLog->toPlainText();
  EXPECT_TRUE(log.startsWith(QString::fromStdString("Load library " + bogus + " error: "))) << log.toStdString();
  EXPECT_EQ(window.findChild<QPlainTextEdit*>("mmoLog"), window.mmoLog);
}

}  // namespace
