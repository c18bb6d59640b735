#pragma once
// The desktop service of a program without windows: messages go to standard error, each question takes its
// default answer (Yes), and nothing is opened or chosen.
#include "shell/Desktop.h"

class TTerminalDesktop : public TDesktop {
public:
  TMsgResult MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgIcon icon,
                        TMsgButtons buttons) override;
  QStringList ChooseOpenFiles(QWidget*, const QString&, const QString&) override { return {}; }
  QString ChooseFolder(QWidget*) override { return {}; }
  bool OpenFolder(const QString&, bool) override { return false; }
  bool OpenUrl(const QString&) override { return false; }
  bool PowerOff() override { return false; }
  bool IsOnOpticalDisc(const QString&) override { return false; }
};
