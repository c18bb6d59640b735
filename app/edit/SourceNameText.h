#pragma once
#include <QString>

// A path of at most `longest` characters as it is; a longer one as its first `keep` characters + ".." +
// extension + "  ".
QString ShortenedPath(const QString& path, int longest, int keep);

// Labels and captions of the edit dialogs keep a long path's start and its extension, which say most.
// At most 50 characters: as it is; longer: its first 44 characters + ".." + extension + "  ".
QString ShortSourceName(const QString& path);
// "Water Mark  " + the path when shorter than 56 characters, else its first 50 + ".." + extension + "  ".
QString WaterMarkCaption(const QString& path);
