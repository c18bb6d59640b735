#pragma once
#include <QString>

// The settings file of the edition object, read and written one value at a time (nothing cached).
// Section "settings" unless another is named. A failed write raises EIniFileException.
namespace Settings {
inline const QString kSection = QStringLiteral("settings");

QString ReadString(const QString& key, const QString& defaultValue, const QString& section = kSection);
int ReadInteger(const QString& key, int defaultValue, const QString& section = kSection);
void WriteString(const QString& key, const QString& value, const QString& section = kSection);
void WriteInteger(const QString& key, int value, const QString& section = kSection);
bool ReadBool(const QString& key, bool defaultValue, const QString& section = kSection);
void WriteBool(const QString& key, bool value, const QString& section = kSection);
}  // namespace Settings

// The default output and snapshot folder, the home folder's "videoconverter", expanded.
QString DefaultOutputFolder();
