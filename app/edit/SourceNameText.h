#pragma once
#include <QString>

// Labels and captions of the edit dialogs keep a long path's start and its extension, which say most.
// At most 50 characters: as it is; longer: its first 44 characters + ".." + extension + "  ".
QString ShortSourceName(const QString& path);
// "Water Mark  " + the path when shorter than 56 characters, else its first 50 + ".." + extension + "  ".
QString WaterMarkCaption(const QString& path);
