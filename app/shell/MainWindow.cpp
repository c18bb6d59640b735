#include "shell/MainWindow.h"

#include "FFmpegLoader/FFmpegLoader.h"
#include "Platform/Paths.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TfrmMain::TfrmMain(const QString& libraryFolder, QWidget* parent)
    : QMainWindow(parent), libraryFolder_(libraryFolder) {
  setObjectName("frmMain");
  setWindowTitle("Kelvo Video Converter");
  resize(800, 600);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* heading = new QLabel("Kelvo Video Converter", central);
  QFont font = heading->font();
  font.setPointSize(font.pointSize() + 6);
  font.setBold(true);
  heading->setFont(font);
  layout->addWidget(heading);
  mmoLog = new QPlainTextEdit(central);
  mmoLog->setObjectName("mmoLog");
  mmoLog->setReadOnly(true);
  layout->addWidget(mmoLog, 1);
  setCentralWidget(central);

  LoadMediaLibraries();
}

bool TfrmMain::LoadMediaLibraries() {
  TFFmpegLoader& loader = FFLoader();
  if (loader.AreLoaded(kPlayerLibraries)) return true;
  loader.SetLibraryFolder(libraryFolder_.toStdString());
  if (loader.Load(kPlayerLibraries)) return true;
  mmoLog->appendPlainText(QString::fromStdString(loader.LastError()));
  return false;
}

QString DefaultLibraryFolder() { return QString::fromStdString(JoinPath(ExecutableFolder(), "LibAV")); }
