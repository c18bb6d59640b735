#pragma once
#include "shell/Desktop.h"

class TfmDirectory;

// The desktop service on Qt: real message boxes, dialogs, the file manager and the browser.
class TQtDesktop : public TDesktop {
public:
  ~TQtDesktop() override;
  TMsgResult MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgIcon icon,
                        TMsgButtons buttons) override;
  QStringList ChooseOpenFiles(QWidget* parent, const QString& caption, const QString& filter) override;
  QString ChooseFolder(QWidget* parent) override;
  bool OpenFolder(const QString& path, bool maximised) override;
  bool OpenUrl(const QString& url) override;
  bool PowerOff() override;
  bool IsOnOpticalDisc(const QString& path) override;

private:
  TfmDirectory* chooser_ = nullptr;  // created on first use, kept for the rest of the run
};

// File-system test behind IsOnOpticalDisc, shared with the scripted double's default answer.
bool IsOpticalDiscFileSystem(const QString& path);
