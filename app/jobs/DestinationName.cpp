/*
 * Works out where a job's output goes. BuildDestinationName picks the caller's folder or the
 * stored "OutPutDir" one and makes sure it exists through UsableFolder and CreateFolder. It then
 * tries "_(new)" and numbered variants until NameTaken finds no entry. UsableFolder swaps a folder
 * it cannot create for the default output folder and stores that instead, while a folder the
 * caller gives raises std::runtime_error before that swap can happen.
 */
#include "jobs/DestinationName.h"

#include "shell/Desktop.h"
#include "shell/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {
// A dangling link counts too: writing through it would create a file somewhere else.
bool NameTaken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}
}  // namespace

bool CreateFolder(const QString& folder, QString* reason) {
  std::error_code error;
  const std::filesystem::path path(folder.toStdString());
  // An existing folder is not an error here; failures land in error instead of throwing.
  std::filesystem::create_directories(path, error);
  // create_directories reports success without creating anything when a file holds the name.
  if (!error && !std::filesystem::is_directory(path, error) && !error)
    error = std::make_error_code(std::errc::not_a_directory);
  if (!error) return true;
  if (reason) *reason = QString::fromStdString(error.message());
  return false;
}

QString UsableFolder(const QString& folder, const QString& settingKey, QWidget* parent) {
  if (QFileInfo(folder).isDir() || CreateFolder(folder)) return folder;
  const QString fallback = DefaultOutputFolder();
  Desktop().MessageBox(parent,
                       "Cannot create output directory:" + folder + ".It will create default directory " + fallback +
                           "!",
                       "Warning", TMsgIcon::Warning, TMsgButtons::Ok);
  CreateFolder(fallback);
  Settings::WriteString(settingKey, fallback);
  return fallback;
}

QString BuildDestinationName(const QString& sourcePath, const QString& tail, QWidget* parent,
                             const QString& givenFolder) {
  QString folder = givenFolder.isEmpty() ? Settings::ReadString("OutPutDir", DefaultOutputFolder()) : givenFolder;
  QString reason;
  // Only a caller's folder is checked here; a stored folder that fails is left for UsableFolder to
  // replace.
  if (!givenFolder.isEmpty() && !QFileInfo(folder).isDir() && !CreateFolder(folder, &reason))
    throw std::runtime_error(("Cannot create output directory:" + folder + " (" + reason + ")").toStdString());
  folder = UsableFolder(folder, "OutPutDir", parent);
  if (!folder.endsWith('/')) folder += '/';

  const QString base = folder + QFileInfo(sourcePath).completeBaseName();
  QString candidate = base + "_(new)" + tail;
  // With "a_(new).mp4" and "a_(new_1).mp4" taken, the loop ends on "a_(new_2).mp4".
  for (int n = 1; NameTaken(candidate); ++n) candidate = base + QStringLiteral("_(new_%1)").arg(n) + tail;
  return candidate;
}
