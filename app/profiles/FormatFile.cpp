/*
 * Reads a profile's section of the format file and writes the section in the settings file. Both
 * sections are named after the format code. Each read or write opens the INI file afresh and
 * touches one key, so nothing is cached between calls. With an empty file path, every read returns
 * its default.
 */
#include "profiles/FormatFile.h"

#include "Platform/IniFile.h"
#include "shell/Edition.h"

#include <utility>

namespace Profiles {

// Format code 305 gives "formatInfo305".
QString SectionName(int formatCode) { return QStringLiteral("formatInfo%1").arg(formatCode); }

QStringList SplitList(const QString& value) { return value.split(QLatin1Char(','), Qt::KeepEmptyParts); }

TProfileSection::TProfileSection(QString file, int formatCode) : file_(std::move(file)), code_(formatCode) {}

bool TProfileSection::Exists() const {
  // With no file path there is nothing to look in, so the section reads as missing.
  return !file_.isEmpty() && TIniFile(file_.toStdString()).SectionExists(SectionName(code_).toStdString());
}

QString TProfileSection::ReadString(const QString& key, const QString& defaultValue) const {
  if (file_.isEmpty()) return defaultValue;
  return QString::fromStdString(TIniFile(file_.toStdString())
                                    .ReadString(SectionName(code_).toStdString(), key.toStdString(),
                                                defaultValue.toStdString()));
}

int TProfileSection::ReadInteger(const QString& key, int defaultValue) const {
  if (file_.isEmpty()) return defaultValue;
  return TIniFile(file_.toStdString()).ReadInteger(SectionName(code_).toStdString(), key.toStdString(), defaultValue);
}

TProfileDefinition TProfileDefinition::Current(int formatCode) {
  // When there is no global object, the path is empty, so every read of the definition gives its
  // default.
  const TGlobalObject* global = GlobalObject();
  return TProfileDefinition(global ? global->FormatFile() : QString(), formatCode);
}

QString TProfileDefinition::ListValue(const QString& listKey) const { return ReadString(listKey, kNullList); }

// A missing key reads as kNullList and gives no items. A key that is present but empty splits into
// one empty item, not an empty list.
QStringList TProfileDefinition::ListItems(const QString& listKey) const {
  const QString value = ListValue(listKey);
  return value == kNullList ? QStringList() : SplitList(value);
}

// Reads the key "i" plus the list key, so "VideoSize" reads "iVideoSize".
int TProfileDefinition::DefaultIndex(const QString& listKey) const { return ReadInteger("i" + listKey, 0); }

QString TProfileDefinition::Format() const { return ReadString("Format", kNullList); }

QString TProfileDefinition::FileExt() const { return ReadString("FileExt", "mp4"); }

TProfileChoices TProfileChoices::Current(int formatCode) {
  // The choices come from the same global object as the definition but use its settings file.
  const TGlobalObject* global = GlobalObject();
  return TProfileChoices(global ? global->SettingsFile() : QString(), formatCode);
}

// Writes to the same section name the definition reads, but in the settings file.
void TProfileChoices::WriteString(const QString& key, const QString& value) const {
  TIniFile(file_.toStdString()).WriteString(SectionName(code_).toStdString(), key.toStdString(), value.toStdString());
}

void TProfileChoices::WriteInteger(const QString& key, int value) const {
  TIniFile(file_.toStdString()).WriteInteger(SectionName(code_).toStdString(), key.toStdString(), value);
}

}  // namespace Profiles
