/*
 * Checks TIniFile against one edit: the bytes before the first NUL become the file, every value is
 * read through the section and key listings, one write, key deletion or section erase is applied,
 * and the values read afterwards must equal the earlier ones changed only as that edit predicts.
 * Sections and keys are compared in ASCII lower case, so names that differ only by case count as
 * one.
 */
#include "FuzzEntries.h"
#include "FuzzSupport.h"

#include "Platform/IniFile.h"

#include <fstream>
#include <iterator>
#include <map>

namespace {

std::string Folded(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

using TValues = std::map<std::pair<std::string, std::string>, std::string>;  // by folded section and key

// Every value the file holds, as the program reads them.
TValues ReadAll(const TIniFile& ini) {
  TValues values;
  for (const std::string& section : ini.ReadSections()) {
    if (!ini.SectionExists(section)) FuzzFailure("a listed section does not exist: " + section);
    for (const std::string& key : ini.ReadSection(section)) {
      if (!ini.ValueExists(section, key)) FuzzFailure("a listed key does not exist: " + key);
      // Keys that fold to the same pair overwrite one another here, the later one winning.
      values[{Folded(section), Folded(key)}] = ini.ReadString(section, key, "");
      ini.ReadInteger(section, key, 7);
      ini.ReadBool(section, key, true);
    }
  }
  return values;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

enum TEdit { eWrite, eDelete, eErase };

// What the edit must leave of the values read before it.
TValues Expected(TValues values, TEdit edit, const std::string& section, const std::string& key,
                 const std::string& value) {
  const std::string s = Folded(section), k = Folded(key);
  if (edit == eWrite) values[{s, k}] = value;
  if (edit == eDelete) values.erase({s, k});
  // Erase drops every value whose folded section matches, whatever its key.
  if (edit == eErase) std::erase_if(values, [&](const auto& entry) { return entry.first.first == s; });
  return values;
}

void Edit(TIniFile& ini, TEdit edit, const std::string& section, const std::string& key, const std::string& value) {
  if (edit == eWrite) ini.WriteString(section, key, value);
  if (edit == eDelete) ini.DeleteKey(section, key);
  if (edit == eErase) ini.EraseSection(section);
}

}  // namespace

int FuzzIniFile(const uint8_t* data, size_t size) {
  std::vector<std::string> words = NulSeparatedWords(data, size);
  const std::string content = words[0];
  // Only content.size() bytes are written, so the file ends before the first NUL.
  const std::string path = WriteScratchFile("settings.ini", data, content.size());
  TIniFile ini(path);
  const TValues before = ReadAll(ini);

  // Without words of its own the input edits the first value the file holds, or a new one.
  words.resize(std::max<size_t>(words.size(), 5));
  // An empty edit word gives eWrite; otherwise its byte modulo 3 picks, so 'd' (100) gives 1,
  // eDelete.
  const TEdit edit = static_cast<TEdit>(words[1].empty() ? 0 : static_cast<uint8_t>(words[1][0]) % 3);
  std::string section = words[2], key = words[3];
  if (section.empty() && key.empty()) {
    // The map's first entry is the lowest folded section and key; an empty file gets Fuzz and Key
    // instead.
    section = before.empty() ? "Fuzz" : before.begin()->first.first;
    key = before.empty() ? "Key" : before.begin()->first.second;
  }
  const std::string& value = words[4];
  try {
    Edit(ini, edit, section, key, value);
  } catch (const EIniFileException&) {
    if (FileBytes(path) != content) FuzzFailure("a refused edit changed the file");
    return 0;
  }
  if (ReadAll(ini) != Expected(before, edit, section, key, value)) FuzzFailure("an edit changed other values");
  // A default that is not empty lets a missing key differ from an empty written value.
  if (edit == eWrite && ini.ReadString(section, key, "\x01") != value) FuzzFailure("a written value reads back differently");
  if (edit == eDelete && ini.ValueExists(section, key)) FuzzFailure("a deleted key is still there");
  if (edit == eErase && ini.SectionExists(section)) FuzzFailure("an erased section is still there");
  return 0;
}
