/*
 * Fills the edition object and keeps the one global pointer to it, formats version text and picks
 * the folder for the settings file. Each setter keeps the current value when given one that is too
 * short, so FillFromEdition leaves a field alone if the edition supplies nothing for it.
 */
#include "shell/Edition.h"

#include "Platform/Paths.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {
// Set only through SetGlobalObject; not owned here.
TGlobalObject* theGlobalObject = nullptr;
}

void TGlobalObject::SetSettingsFile(const QString& value) {
  // A value of three characters or fewer, such as "a.b", leaves the path unchanged.
  if (value.size() > 3) settingsFile_ = value;
}
void TGlobalObject::SetFormatFile(const QString& value) {
  if (value.size() > 3) formatFile_ = value;
}
void TGlobalObject::SetAppTitle(const QString& value) {
  if (!value.isEmpty()) appTitle_ = value;
}
void TGlobalObject::SetVersionText(const QString& value) {
  if (!value.isEmpty()) versionText_ = value;
}
void TGlobalObject::SetProductURL(const QString& value) {
  if (!value.isEmpty()) productURL_ = value;
}
void TGlobalObject::SetHelpURL(const QString& value) {
  if (!value.isEmpty()) helpURL_ = value;
}
void TGlobalObject::SetDownloadURL(const QString& value) {
  if (!value.isEmpty()) downloadURL_ = value;
}

void TGlobalObject::FillFromEdition(const QString& settingsFolder, const QString& formatFolder) {
  const TEditionValues& edition = Edition();
  // QDir::filePath joins the folder and the edition's file name.
  SetSettingsFile(QDir(settingsFolder).filePath(edition.SettingsFileName));
  SetFormatFile(QDir(formatFolder).filePath(edition.FormatFileName));
  SetAppTitle(edition.AppTitle);
  SetVersionText(edition.VersionText);
  SetProductURL(edition.ProductURL);
  SetHelpURL(edition.HelpURL);
  SetDownloadURL(edition.DownloadURL);
}

TGlobalObject* GlobalObject() { return theGlobalObject; }
void SetGlobalObject(TGlobalObject* object) { theGlobalObject = object; }

QString BuildVersionText(int major, int minor, int release, int build) {
  // Release and build follow the minor number with no separator between them.
  return QString(" %1.%2%3%4 ").arg(major).arg(minor).arg(release).arg(build);
}

QString BuildVersionText() {
  return BuildVersionText(KELVO_VERSION_MAJOR, KELVO_VERSION_MINOR, KELVO_VERSION_RELEASE, KELVO_VERSION_BUILD);
}

QString DefaultSettingsFolder() {
  const QString beside = QString::fromStdString(ExecutableFolder());
  // Writable executable folder: settings live beside the executable.
  if (access(beside.toLocal8Bit().constData(), W_OK) == 0) return beside;
  const QString fallback = QDir::home().filePath(".config/kelvo");
  // Creates the fallback folder and its parents when missing; the result of mkpath is not checked.
  QDir().mkpath(fallback);
  return fallback;
}
