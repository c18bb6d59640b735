/*
 * Builds each application test's surroundings: one application object per process, a HOME inside
 * the test's temporary folder, theme 0, and a global object filled from that folder and installed
 * for dialogs. TearDown undoes this in reverse. The settings helpers all resolve the edition's
 * settings file inside the temporary folder.
 */
#include "support/AppFixture.h"

#include "Platform/IniFile.h"
#include "Platform/MainThread.h"
#include "Platform/Paths.h"
#include "shell/ErrorDisplay.h"
#include "shell/QtMainThread.h"
#include "skin/Themes.h"

#include <QElapsedTimer>
#include <QTest>

#include <cstdlib>
#include <filesystem>

void EnsureApplication() {
  // argc and argv are static because the application object keeps referring to them for its whole
  // lifetime.
  static int argc = 1;
  static char arg0[] = "app_tests";
  static char* argv[] = {arg0, nullptr};
  static TKelvoApplication* app = nullptr;
  // The object is created once and never deleted, so every later test reuses it.
  if (!app) {
    app = new TKelvoApplication(argc, argv);
    // The hooks are installed together with the object, so Synchronize and WaitServing work in
    // every test.
    InstallQtMainThreadHooks();
  }
}

QString Media(const char* name) { return QString(KELVO_TEST_MEDIA) + "/" + name; }

// Polls every 10 ms with qWait, which keeps processing events; it gives up only after the
// predicate has failed with more than the given time elapsed.
bool WaitUntil(const std::function<bool()>& predicate, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!predicate()) {
    if (timer.elapsed() > milliseconds) return false;
    QTest::qWait(10);
  }
  return true;
}

void AppTest::SetUp() {
  const char* home = std::getenv("HOME");
  // An unset HOME is restored as an empty value, not removed.
  savedHome = home ? home : "";
  std::filesystem::create_directories(dir.File("home"));
  setenv("HOME", dir.File("home").c_str(), 1);
  EnsureApplication();
  ApplyTheme(0);
  global = std::make_unique<TGlobalObject>();
  global->FillFromEdition(QString::fromStdString(dir.Path()), QString::fromStdString(dir.Path()));
  SetGlobalObject(global.get());
}

void AppTest::TearDown() {
  // The global object is cleared only if it is still this test's, so one installed elsewhere is
  // left alone.
  if (GlobalObject() == global.get()) SetGlobalObject(nullptr);
  global.reset();
  setenv("HOME", savedHome.c_str(), 1);
}

QString AppTest::SettingsFile() const {
  return QString::fromStdString(dir.File(Edition().SettingsFileName.toStdString()));
}

std::string AppTest::SettingsBytes() const { return ReadFileBytes(SettingsFile().toStdString()); }

void AppTest::WriteSetting(const QString& key, const QString& value, const QString& section) {
  // Each call opens and writes the file anew, creating it if it does not exist.
  TIniFile(SettingsFile().toStdString()).WriteString(section.toStdString(), key.toStdString(), value.toStdString());
}

void AppTest::UseShippedFormatFile() const {
  std::filesystem::copy_file(JoinPath(ExecutableFolder(), Edition().FormatFileName.toStdString()),
                             global->FormatFile().toStdString(), std::filesystem::copy_options::overwrite_existing);
}

std::unique_ptr<TfrmMain> AppTest::MakeMainWindow() const {
  TMainWindowOptions options;
  options.SettingsFolder = QString::fromStdString(dir.Path());
  options.FormatFolder = QString::fromStdString(dir.Path());
  options.LibraryFolder = QString::fromStdString(dir.File("LibAV"));
  // Nothing listens on port 1: the feed check falls back at once instead of reaching out.
  options.FeedURL = "http://127.0.0.1:1/kelvo/kelvonet.xml";
  return std::make_unique<TfrmMain>(options);
}

std::unique_ptr<TfrmMain> AppTest::ShowActiveMainWindow() const {
  auto window = MakeMainWindow();
  window->show();
  window->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  return window;
}
