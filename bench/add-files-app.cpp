// Adds files to the main window's job list as the Add command does and reports how long the add took.
//   kelvo-add-files [--show] [--info] [--uncheck ROW] [FILE...]
// --show leaves the window open with the rows (the first selected); --info then opens the media
// information window of the selected row. Without files the window opens empty and Add asks as usual.
// Settings and output go to a temporary folder.
#include "shell/ErrorDisplay.h"
#include "shell/MainWindow.h"
#include "shell/QtDesktop.h"
#include "shell/QtMainThread.h"
#include "jobs/JobList.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>

namespace {
// The open-file dialog answers with the files of the command line.
class TListDesktop : public TQtDesktop {
public:
  QStringList Files;
  QStringList ChooseOpenFiles(QWidget* parent, const QString& caption, const QString& filter) override {
    return Files.isEmpty() ? TQtDesktop::ChooseOpenFiles(parent, caption, filter) : Files;
  }
};
}  // namespace

int main(int argc, char* argv[]) {
  TKelvoApplication app(argc, argv);
  InstallQtMainThreadHooks();
  bool show = false, info = false;
  int uncheck = -1;
  TListDesktop desktop;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--show")) show = true;
    else if (!std::strcmp(argv[i], "--info")) info = show = true;
    else if (!std::strcmp(argv[i], "--uncheck") && i + 1 < argc) uncheck = std::atoi(argv[++i]);
    else desktop.Files << QString::fromLocal8Bit(argv[i]);
  }
  SetDesktop(&desktop);
  QTemporaryDir home;
  TMainWindowOptions options;
  options.SettingsFolder = home.path();
  TfrmMain window(options);
  window.edDirectory->setText(home.path() + "/out");

  if (desktop.Files.isEmpty()) {
    window.show();
    return app.exec();
  }
  QElapsedTimer clock;
  clock.start();
  window.AddFiles();
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  std::printf("added %d rows of %d files in %.3f s\n", window.JobList->Count(), static_cast<int>(desktop.Files.size()),
              seconds);
  std::fflush(stdout);
  if (!show) return 0;

  if (QTreeWidgetItem* row = window.lvFiles->topLevelItem(uncheck)) row->setCheckState(0, Qt::Unchecked);
  window.show();
  if (info) QTimer::singleShot(300, &window, [&window] { window.ShowMediaInformation(); });
  const int result = app.exec();
  SetDesktop(nullptr);
  return result;
}
