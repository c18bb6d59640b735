#pragma once
#include "shell/Desktop.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

// The desktop service for tests: answers from a script and records what the program asked for.
class TScriptedDesktop : public TDesktop {
public:
  struct TMessage {
    QString Text, Caption;
    TMsgIcon Icon;
    TMsgButtons Buttons;
  };

  TScriptedDesktop() { SetDesktop(this); }
  ~TScriptedDesktop() override { SetDesktop(nullptr); }

  // Answers to the next questions, in order; an empty script answers Ok or Yes.
  std::deque<TMsgResult> Answers;
  std::deque<QStringList> FileChoices;
  std::deque<QString> FolderChoices;
  QStringList OpticalDiscFolders;  // folders (and everything below them) that count as optical discs

  std::vector<TMessage> Messages;
  QStringList OpenedFolders;
  std::vector<bool> OpenedMaximised;
  QStringList OpenedUrls;
  int PowerOffs = 0;

  TMsgResult MessageBox(QWidget*, const QString& text, const QString& caption, TMsgIcon icon,
                        TMsgButtons buttons) override;
  QStringList ChooseOpenFiles(QWidget*, const QString&, const QString&) override;
  QString ChooseFolder(QWidget*) override;
  bool OpenFolder(const QString& path, bool maximised) override;
  bool OpenUrl(const QString& url) override;
  bool PowerOff() override;
  bool IsOnOpticalDisc(const QString& path) override;
};
