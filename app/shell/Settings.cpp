/*
 * Routes every Settings read and write to the settings file named by the global object, converting
 * keys and values between QString and std::string. File() builds a fresh TIniFile for each call,
 * so every value is read from or written to the file itself and nothing is kept between calls.
 */
#include "shell/Settings.h"

#include "Platform/IniFile.h"
#include "Platform/Paths.h"
#include "shell/Edition.h"

namespace {
TIniFile File() {
  const TGlobalObject* global = GlobalObject();
  return TIniFile(global ? global->SettingsFile().toStdString() : std::string());
}
}  // namespace

namespace Settings {

QString ReadString(const QString& key, const QString& defaultValue, const QString& section) {
  return QString::fromStdString(File().ReadString(section.toStdString(), key.toStdString(), defaultValue.toStdString()));
}

int ReadInteger(const QString& key, int defaultValue, const QString& section) {
  return File().ReadInteger(section.toStdString(), key.toStdString(), defaultValue);
}

void WriteString(const QString& key, const QString& value, const QString& section) {
  File().WriteString(section.toStdString(), key.toStdString(), value.toStdString());
}

void WriteInteger(const QString& key, int value, const QString& section) {
  File().WriteInteger(section.toStdString(), key.toStdString(), value);
}

bool ReadBool(const QString& key, bool defaultValue, const QString& section) {
  return File().ReadBool(section.toStdString(), key.toStdString(), defaultValue);
}

void WriteBool(const QString& key, bool value, const QString& section) {
  File().WriteBool(section.toStdString(), key.toStdString(), value);
}

}  // namespace Settings

// Wraps the platform's DefaultFolder; Preferences falls back on it for the snapshot folder.
QString DefaultOutputFolder() { return QString::fromStdString(DefaultFolder()); }
