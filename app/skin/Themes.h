#pragma once
#include <QStringList>

// The seven colour themes, numbered in the order of the Skin menu. Theme 0 is the design theme.
constexpr int kThemeCount = 7;
QStringList ThemeNames();  // "Default", "Gray", "Orange", "Purple", "Red", "Green", "Light blue"

// Applies a theme to the whole application (every window and dialog takes it); an index outside 0..6
// applies theme 0.
void ApplyTheme(int index);
int CurrentTheme();
