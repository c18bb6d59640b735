/*
 * Pure arithmetic for the crop dialog: it converts margins and rectangles both ways over a picture
 * area, pulls dragged rectangles back onto that area, and turns preview margins into even source
 * crops.
 */
#include "edit/CropGeometry.h"

#include "preview/PictureFit.h"

#include <algorithm>
#include <cmath>

QRect PictureAreaIn(QSize preview, QSize source) {
  return FitPicture(preview, source).adjusted(1, 1, -1, -1);
}

QRect RectangleOfMargins(const QRect& picture, const TCropMargins& margins) {
  return QRect(picture.x() + margins.Left, picture.y() + margins.Up, picture.width() - margins.Left - margins.Right,
               picture.height() - margins.Up - margins.Down);
}

TCropMargins MarginsOfRectangle(const QRect& picture, const QRect& rectangle) {
  // QRect's right() and bottom() are the last pixel; sides here are one past it.
  const int pictureEnd = picture.x() + picture.width(), pictureFoot = picture.y() + picture.height();
  // The braces follow TCropMargins' field order: Up, Left, Down, Right.
  return {std::max(0, rectangle.y() - picture.y()), std::max(0, rectangle.x() - picture.x()),
          std::max(0, pictureFoot - rectangle.y() - rectangle.height()),
          std::max(0, pictureEnd - rectangle.x() - rectangle.width())};
}

QRect KeepOnPicture(const QRect& picture, const QRect& dragged, bool wholeMove, int lastLeftMargin) {
  int left = dragged.x(), top = dragged.y();
  int end = left + dragged.width(), foot = top + dragged.height();
  const int pictureEnd = picture.x() + picture.width(), pictureFoot = picture.y() + picture.height();
  if (left < picture.x()) {
    left = picture.x() + lastLeftMargin;
    if (wholeMove) end = left + dragged.width();
  }
  if (top < picture.y()) {
    top = picture.y();
    if (wholeMove) foot = top + dragged.height();
  }
  // Example: the picture ends at 500 and a whole move goes to x 450 with width 100, so end is 550;
  // left becomes 400 and end 500. A resize instead keeps left at 450 and width 50.
  if (end > pictureEnd) {
    if (wholeMove) left -= end - pictureEnd;
    end = pictureEnd;
  }
  if (foot > pictureFoot) {
    if (wholeMove) top -= foot - pictureFoot;
    foot = pictureFoot;
  }
  return QRect(left, top, end - left, foot - top);
}

int SourceCrop(int margin, int sourceSize, int previewSize) {
  double scaled = margin;
  // Example: margin 15 with source 1920 over preview 640 scales by 3 to 45 and ends as 44. Equal
  // or zero sizes skip the scaling, yet 7 still ends as 6.
  if (sourceSize > 0 && previewSize > 0 && sourceSize != previewSize)
    scaled = std::nearbyint(margin * (static_cast<double>(sourceSize) / previewSize));
  return 2 * (static_cast<int>(scaled) / 2);
}
