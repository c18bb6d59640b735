#pragma once
#include "shell/Edition.h"
#include "shell/MainWindow.h"
#include "support/ScriptedDesktop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <memory>

// The process's application object (offscreen in tests), created on first use.
void EnsureApplication();
// A generated test clip's path.
QString Media(const char* name);
// Runs the event loop until the predicate holds; false when it still does not after the time given.
bool WaitUntil(const std::function<bool()>& predicate, int milliseconds = 20000);

// Every application test: its own HOME and settings folder, a scripted desktop, and an edition object whose
// settings file lives in the temporary folder. Windows under test are created by the test itself.
class AppTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Settings file of this test (may not exist yet).
  QString SettingsFile() const;
  // The settings file's bytes; empty when it does not exist.
  std::string SettingsBytes() const;
  void WriteSetting(const QString& key, const QString& value, const QString& section = "settings");
  // Puts the edition's shipped format file where this test's main window reads it, for conversions with the
  // shipped profiles.
  void UseShippedFormatFile() const;
  // A main window whose settings, format files and library folder are this test's.
  std::unique_ptr<TfrmMain> MakeMainWindow() const;
  // The same, shown and active, so that keys and focus changes reach it.
  std::unique_ptr<TfrmMain> ShowActiveMainWindow() const;

  TempDir dir;
  TScriptedDesktop desktop;
  std::unique_ptr<TGlobalObject> global;  // for dialogs tested without a main window
  std::string savedHome;
};
