/*
 * Fills the axis whose picture-to-area ratio is larger. For example, a 640x480 picture in a
 * 389x210 area: b≈2.286 wins, the drawn width is 280, and the margin of 54.5 rounds to 54, giving
 * QRect(54, 0, 281, 210).
 */
#include "preview/PictureFit.h"

#include <cmath>

QRect FitPicture(QSize area, QSize picture) {
  const double a = double(picture.width()) / area.width();
  const double b = double(picture.height()) / area.height();
  // std::nearbyint in the default rounding mode rounds halves to even.
  if (a >= b) {
    const int margin = static_cast<int>(std::nearbyint((area.height() - picture.height() / a) / 2));
    return QRect(0, margin, area.width(), area.height() - 2 * margin);
  }
  const int margin = static_cast<int>(std::nearbyint((area.width() - picture.width() / b) / 2));
  return QRect(margin, 0, area.width() - 2 * margin, area.height());
}
