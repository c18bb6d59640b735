/*
 * Reads the script file named by the environment variable and, once the event loop turns, runs its
 * lines against the main window, reporting progress on standard output.
 */
#include "shell/StartupScript.h"

#include "jobs/JobList.h"
#include "shell/MainWindow.h"

#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

void Say(const QString& line) {
  std::fputs((line + "\n").toUtf8().constData(), stdout);
  std::fflush(stdout);
}

void RunLines(TfrmMain& window, const QStringList& lines) {
  for (const QString& line : lines) {
    if (!window.isVisible()) return;  // a signal closed the window during a batch
    // The first word is the step and everything after the first space is the argument, spaces
    // kept: "add /v/a b.avi" adds "/v/a b.avi".
    const QString step = line.section(' ', 0, 0);
    const QString argument = line.section(' ', 1);
    if (step == "add") {
      window.JobList->AddPaths({argument});
      Say(line);
    } else if (step == "start") {
      Say(line);
      window.StartBatch();
      Say("finished");
    } else if (step == "play") {
      window.PreviewPlay();
      Say(line);
    } else if (!step.isEmpty()) {
      std::fprintf(stderr, "startup script: unknown step '%s'\n", line.toUtf8().constData());
    }
  }
}

}  // namespace

void RunStartupScript(TfrmMain& window) {
  const QString path = qEnvironmentVariable("KELVO_STARTUP_SCRIPT");
  if (path.isEmpty()) return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "startup script: cannot read %s\n", path.toUtf8().constData());
    return;
  }
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  // The lines are captured by copy because the file and the list are local to this function.
  QTimer::singleShot(0, &window, [&window, lines] { RunLines(window, lines); });
}
