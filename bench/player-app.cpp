// Plays one file with the player into the real preview widget and reports what the presentation did.
//   kelvo-play-bench [--window] [--size WxH] FILE
// Without --window: a lone preview panel (the main window's size unless --size) plays FILE to its end, then
// "shown N dropped N late N painted N thinned N" is printed. With --window: the main window with FILE in its job list starts
// playing it in its preview and stays open (for screenshots).
#include "FFPlay/CustomPlayer.h"
#include "jobs/JobList.h"
#include "preview/VideoPanel.h"
#include "shell/ErrorDisplay.h"
#include "shell/MainWindow.h"
#include "shell/QtDesktop.h"
#include "shell/QtMainThread.h"

#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
  TKelvoApplication app(argc, argv);
  InstallQtMainThreadHooks();
  bool window = false;
  int width = 243, height = 171;
  QString file;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--window"))
      window = true;
    else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
      std::sscanf(argv[++i], "%dx%d", &width, &height);
    else
      file = QString::fromLocal8Bit(argv[i]);
  }
  if (file.isEmpty()) {
    std::fprintf(stderr, "usage: kelvo-play-bench [--window] [--size WxH] FILE\n");
    return 2;
  }
  QTemporaryDir home;
  if (window) {
    TMainWindowOptions options;
    options.SettingsFolder = home.path();
    auto* main = new TfrmMain(options);
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->show();
    main->JobList->AddPaths({file});
    main->PreviewPlay();
    return app.exec();
  }

  TVideoPanel panel;
  panel.setFixedSize(width, height);
  panel.show();
  TFFPlayer player;
  if (!player.LoadMediaLibraries("")) {
    std::fprintf(stderr, "%s\n", player.LastErrorMessage().c_str());
    return 1;
  }
  player.OnState = [&](TCustomPlayer*, TPlayState state) {
    if (state == psEnd) QTimer::singleShot(0, &app, [&] { app.quit(); });
  };
  if (!player.Open(file.toStdString(), &panel)) {
    std::fprintf(stderr, "%s\n", player.LastErrorMessage().c_str());
    return 1;
  }
  app.exec();
  const TCustomPlayer::TStatistics statistics = player.Statistics();
  player.Stop(true);
  std::printf("shown %d dropped %d late %d painted %d thinned %d\n", statistics.Shown, statistics.Dropped,
              statistics.Late, panel.PicturesShown(), statistics.Thinned);
  return 0;
}
