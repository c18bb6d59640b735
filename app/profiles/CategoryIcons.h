#pragma once
#include "profiles/Catalogue.h"

#include <QPixmap>

#include <vector>

// The pictures of the profile list, drawn by the program itself: one 20×20 icon per category, in catalogue
// order, and the 16×16 glyph that shows whether a category is expanded.
constexpr int kCategoryIconSize = 20;
constexpr int kExpandGlyphSize = 16;

std::vector<QPixmap> CategoryIcons(const TCatalogue& catalogue);
QPixmap ExpandGlyph(bool expanded);
