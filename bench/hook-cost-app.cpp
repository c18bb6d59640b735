// Converts one file through the main window's batch, alternately as a row without edits and as the same row with
// a text and a picture watermark and every colour effect, and prints each conversion's wall and CPU time.
//   kelvo-hook-cost [--runs N] FILE
// Settings, the watermark picture and the outputs live in a temporary folder; outputs are removed after each run.
#include "jobs/Batch.h"
#include "jobs/JobList.h"
#include "jobs/ProgressWindow.h"
#include "shell/ErrorDisplay.h"
#include "shell/MainWindow.h"
#include "shell/QtDesktop.h"
#include "shell/QtMainThread.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {
// Nothing opens: the output folder is not shown and a message goes to the terminal.
class TQuietDesktop : public TQtDesktop {
public:
  QStringList Files;
  TMsgResult MessageBox(QWidget*, const QString& text, const QString&, TMsgIcon, TMsgButtons) override {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return TMsgResult::Ok;
  }
  QStringList ChooseOpenFiles(QWidget*, const QString&, const QString&) override { return Files; }
  bool OpenFolder(const QString&, bool) override { return true; }
};

// User and system time of every thread of the process so far.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void AddEdits(TlvFilesRecord& job, const QString& picture) {
  job.MarkText = "Kelvo Video Converter";
  job.MarkFont.Font = QFont("DejaVu Sans", 1, QFont::Bold);
  job.MarkFont.Font.setPixelSize(36);
  job.MarkFont.Color = Qt::red;
  job.TextLeft = 128;
  job.TextTop = 72;
  job.MarkImage = picture;
  job.ImageLeft = 900;
  job.ImageTop = 500;
  job.ImageAlpha = 168;
  job.TransparentStyle = 1;
  job.Brightness = 320;
  job.Contrast = 20;
  job.Saturation = 300;
  job.Exposure = 40;
  job.ProcessText = true;
}
}  // namespace

int main(int argc, char* argv[]) {
  TKelvoApplication app(argc, argv);
  InstallQtMainThreadHooks();
  int runs = 3;
  TQuietDesktop desktop;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else desktop.Files << QString::fromLocal8Bit(argv[i]);
  }
  if (desktop.Files.size() != 1) {
    std::fprintf(stderr, "usage: kelvo-hook-cost [--runs N] FILE\n");
    return 2;
  }
  SetDesktop(&desktop);
  QTemporaryDir home;
  const QString picture = home.filePath("mark.bmp");
  QImage mark(240, 120, QImage::Format_RGB32);
  mark.fill(QColor(40, 90, 200));
  QPainter(&mark).fillRect(20, 20, 200, 80, QColor(250, 240, 120));
  mark.save(picture, "BMP");

  TMainWindowOptions options;
  options.SettingsFolder = home.path();
  TfrmMain window(options);
  const QString out = home.filePath("out");
  QDir().mkpath(out);
  window.edDirectory->setText(out);
  window.AddFiles();
  if (window.JobList->Count() != 1) {
    std::fprintf(stderr, "the file could not be added\n");
    return 1;
  }
  window.show();
  TlvFilesRecord& job = *window.JobList->Record(0);
  const TlvFilesRecord plain = job;
  for (int run = 0; run < runs; ++run)
    for (bool edited : {false, true}) {
      job = plain;
      if (edited) AddEdits(job, picture);
      QElapsedTimer clock;
      clock.start();
      const double cpuBefore = CpuSeconds();
      window.StartBatch();
      const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
      const double cpu = CpuSeconds() - cpuBefore;
      if (window.lvFiles->topLevelItem(0)->text(TJobList::colProgress) != "100%") {
        std::fprintf(stderr, "the conversion did not finish\n");
        return 1;
      }
      std::printf("%s %.3f s cpu %.3f s\n", edited ? "edited" : "plain", seconds, cpu);
      std::fflush(stdout);
      if (TfrmProgress* progress = window.Batch->ProgressWindow()) progress->ckOpen->setChecked(false);
      for (const QFileInfo& file : QDir(out).entryInfoList(QDir::Files)) QFile::remove(file.filePath());
    }
  SetDesktop(nullptr);
  return 0;
}
