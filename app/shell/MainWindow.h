#pragma once
#include <QMainWindow>
#include <QString>

class QPlainTextEdit;

// The main window. For now it stands with its log memo and loads the media libraries at creation.
class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  // libraryFolder: where to look for the media libraries first (the "LibAV" folder beside the executable).
  explicit TfrmMain(const QString& libraryFolder, QWidget* parent = nullptr);

  QPlainTextEdit* mmoLog = nullptr;

  // Loads the player's set of libraries when not loaded yet; a failure's text goes to mmoLog.
  bool LoadMediaLibraries();

private:
  QString libraryFolder_;
};

// The folder "LibAV" beside the executable.
QString DefaultLibraryFolder();
