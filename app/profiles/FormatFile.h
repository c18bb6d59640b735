#pragma once
#include <QString>
#include <QStringList>

#include <array>

// A profile is described by two sections of the same name: its definition in the edition's format file
// (read only; what the profile offers) and the user's choices in the settings file (what is chosen now).
namespace Profiles {

// "formatInfo" + the decimal format code, in both files.
QString SectionName(int formatCode);

// A list value that stands for "this profile offers no such list"; also what a missing key reads as.
inline const QString kNullList = QStringLiteral("null");
// A list item or stored choice that takes the value from the input; compared exactly.
inline const QString kAsSource = QStringLiteral("as source");

// Items of a list value: every "," ends an item, nothing is trimmed, so "a,,b," gives "a", "", "b", "".
QStringList SplitList(const QString& value);

// The nine list keys of a definition, in the order the option panel fills them. Each has an "i" twin
// holding its default item.
inline const std::array<QString, 9> kListKeys{"VideoSize",    "VideoBitRate", "FrameRate",
                                              "VideoEncoder", "AudioBitRate", "SampleRate",
                                              "AudioEncoder", "Channel",      "Volume"};

// One profile's section of an INI file, read one key at a time. With no file every read gives its default.
class TProfileSection {
public:
  TProfileSection(QString file, int formatCode);

  int FormatCode() const { return code_; }
  bool Exists() const;
  QString ReadString(const QString& key, const QString& defaultValue) const;
  int ReadInteger(const QString& key, int defaultValue) const;

protected:
  QString file_;
  int code_;
};

// A profile's definition in a format file.
class TProfileDefinition : public TProfileSection {
public:
  using TProfileSection::TProfileSection;
  // The definition in the edition object's format file.
  static TProfileDefinition Current(int formatCode);

  // The raw list value ("null" when missing) and its items (none for "null").
  QString ListValue(const QString& listKey) const;
  QStringList ListItems(const QString& listKey) const;
  // The default item of a list: "i" + the list key, 0 when missing.
  int DefaultIndex(const QString& listKey) const;
  // Container or disc target keyword, "null" when none.
  QString Format() const;
  // Extension of the output files, without the dot; "mp4" when missing.
  QString FileExt() const;
};

// A profile's choices in a settings file.
class TProfileChoices : public TProfileSection {
public:
  using TProfileSection::TProfileSection;
  // The choices in the edition object's settings file.
  static TProfileChoices Current(int formatCode);

  // Raise EIniFileException when the file cannot be written.
  void WriteString(const QString& key, const QString& value) const;
  void WriteInteger(const QString& key, int value) const;
};

}  // namespace Profiles
