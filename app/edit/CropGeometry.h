#pragma once
// The crop dialog's arithmetic between the kept rectangle over the preview, the four margins in preview pixels
// and the crops in source pixels. `picture` is the area the picture covers, in the dialog's coordinates.
#include <QRect>
#include <QSize>

struct TCropMargins {
  int Up = 0, Left = 0, Down = 0, Right = 0;
  bool operator==(const TCropMargins&) const = default;
};

// The area a source picture covers in a preview of the given size: fitted, then one pixel in on every side,
// so the rectangle's outline starts on the picture. Relative to the preview's top left.
QRect PictureAreaIn(QSize preview, QSize source);

// The rectangle that leaves the margins off the picture.
QRect RectangleOfMargins(const QRect& picture, const TCropMargins& margins);
// The margins a rectangle leaves; a side beyond the picture counts 0.
TCropMargins MarginsOfRectangle(const QRect& picture, const QRect& rectangle);

// Keeps a dragged rectangle on the picture. A side dragged past the picture's left edge goes back to the last
// left margin, one past the top goes to the top, and one past the right or bottom edge stops on it. A whole
// move keeps the size; a resize keeps the side opposite the one dragged.
QRect KeepOnPicture(const QRect& picture, const QRect& dragged, bool wholeMove, int lastLeftMargin);

// A margin in preview pixels as a crop in source pixels: scaled, rounded half to even, then down to even,
// as the encoders take even crops only.
int SourceCrop(int margin, int sourceSize, int previewSize);
