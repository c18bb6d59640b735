#pragma once
#include <QRect>
#include <QSize>

// Where a picture is drawn in an area: stretched to the area's full width or full height, whichever keeps
// it inside, and centred on the other axis. The two margins round half to even.
QRect FitPicture(QSize area, QSize picture);
