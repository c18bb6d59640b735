/*
 * Stands in for the desktop: each chooser takes the next scripted answer and returns an empty
 * value once its queue runs out. Message boxes are recorded and answered from the script, or with
 * Yes for Yes/No and Ok otherwise. Open and power-off requests are recorded and always report
 * success.
 */
#include "support/ScriptedDesktop.h"

TMsgResult TScriptedDesktop::MessageBox(QWidget*, const QString& text, const QString& caption, TMsgIcon icon,
                                        TMsgButtons buttons) {
  Messages.push_back({text, caption, icon, buttons});
  if (Answers.empty()) return buttons == TMsgButtons::YesNo ? TMsgResult::Yes : TMsgResult::Ok;
  const TMsgResult answer = Answers.front();
  Answers.pop_front();
  return answer;
}

QStringList TScriptedDesktop::ChooseOpenFiles(QWidget*, const QString&, const QString&) {
  if (FileChoices.empty()) return {};
  QStringList files = FileChoices.front();
  FileChoices.pop_front();
  return files;
}

QString TScriptedDesktop::ChooseFolder(QWidget*) {
  if (FolderChoices.empty()) return {};
  QString folder = FolderChoices.front();
  FolderChoices.pop_front();
  return folder;
}

bool TScriptedDesktop::OpenFolder(const QString& path, bool maximised) {
  OpenedFolders << path;
  OpenedMaximised.push_back(maximised);
  return true;
}

bool TScriptedDesktop::OpenUrl(const QString& url) {
  OpenedUrls << url;
  return true;
}

bool TScriptedDesktop::PowerOff() {
  ++PowerOffs;
  return true;
}

bool TScriptedDesktop::IsOnOpticalDisc(const QString& path) {
  for (const QString& disc : OpticalDiscFolders)
    if (path == disc || path.startsWith(disc + "/")) return true;
  return false;
}
