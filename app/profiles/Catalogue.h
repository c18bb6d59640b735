#pragma once
#include <QString>
#include <QStringList>

#include <vector>

// One device category of the output profile catalogue; a profile's position in Profiles counts from 0.
struct TProfileCategory {
  QString Caption;
  QStringList Profiles;
};
using TCatalogue = std::vector<TProfileCategory>;

// The catalogue is fixed in the program; each edition has its own.
const TCatalogue& VideoCatalogue();
const TCatalogue& DivxCatalogue();
// The catalogue of the edition compiled into this program.
const TCatalogue& EditionCatalogue();

// A profile is known everywhere only by its format code: category index × 100 + position.
constexpr int FormatCodeOf(int category, int position) { return category * 100 + position; }
constexpr int CategoryOf(int formatCode) { return formatCode / 100; }
constexpr int PositionOf(int formatCode) { return formatCode % 100; }

// The caption of a format code in a catalogue; empty when no profile has that code.
QString ProfileCaption(const TCatalogue& catalogue, int formatCode);
// The profile in effect before the user chose one: code 1 where the catalogue has it, else its first profile
// (the DivX catalogue's first category holds a single profile).
int FirstRunFormatCode(const TCatalogue& catalogue);
// Every format code of a catalogue, in catalogue order.
std::vector<int> FormatCodes(const TCatalogue& catalogue);
