/*
 * Starts the application in order: main-thread hooks first, then the splash, painted before the
 * main window is built, then signal handling and the startup script before the event loop runs.
 */
#include "Platform/Paths.h"
#include "shell/ErrorDisplay.h"
#include "shell/MainWindow.h"
#include "shell/QtMainThread.h"
#include "shell/SessionEnd.h"
#include "shell/Splash.h"
#include "shell/StartupScript.h"

int main(int argc, char* argv[]) {
  TKelvoApplication app(argc, argv);
  InstallQtMainThreadHooks();

  auto* cover = new TfrmCover(QString::fromStdString(ExecutableFolder()));  // deletes itself on close
  cover->ShowCentred();
  QApplication::processEvents();

  TfrmMain window;
  cover->SetMainWindow(&window);
  window.show();
  CloseOnTerminationSignals(window);
  RunStartupScript(window);
  return app.exec();
}
