#include "shell/MainWindow.h"
#include "shell/QtMainThread.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  InstallQtMainThreadHooks();
  TfrmMain window(DefaultLibraryFolder());
  window.show();
  return app.exec();
}
