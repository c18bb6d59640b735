#pragma once
#include <QString>

#include <cstdint>

// "HH:MM:SS.mmm" of a position in microseconds (hours not wrapped).
QString PositionText(int64_t microseconds);
// Whole seconds, rounded, as H:MM:SS (187 s read "0:03:07"); negative reads as 0.
QString LengthText(int64_t microseconds);
// What the time labels show when nothing plays.
inline QString ResetTimeText() { return QStringLiteral("00:00:00"); }
