#include "preview/VideoPanel.h"

#include <QMetaObject>
#include <QPainter>

TVideoPanel::TVideoPanel(QWidget* parent) : QFrame(parent) {
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  scaler_.SetFastScaling(true);
  widthCache_ = width();
  heightCache_ = height();
}

void TVideoPanel::ClientSize(int& width, int& height) {
  std::lock_guard lock(mutex_);
  width = widthCache_;
  height = heightCache_;
}

void TVideoPanel::ShowPicture(const TYuvPicture& picture, const TDisplayRect& target, int areaWidth,
                              int areaHeight) {
  if (target.Width <= 0 || target.Height <= 0) return;
  // Only the planes are read: a view of the picture as the converter takes it.
  AVFrame view{};
  view.width = picture.Width;
  view.height = picture.Height;
  view.format = AV_PIX_FMT_YUV420P;
  for (int plane = 0; plane < 3; ++plane) {
    view.data[plane] = const_cast<uint8_t*>(picture.Planes[plane]);
    view.linesize[plane] = picture.Pitches[plane];
  }
  {
    std::lock_guard lock(mutex_);
    if (!scaler_.FrameToBitmap(&view, target.Width, target.Height)) return;
    image_.Assign(*scaler_.Bitmap());
    target_ = target;
    areaWidth_ = areaWidth;
    areaHeight_ = areaHeight;
    ++shown_;
  }
  RequestPaint();
}

void TVideoPanel::ShowBitmap(const TBitmap& bitmap) {
  {
    std::lock_guard lock(mutex_);
    image_.Assign(bitmap);
    target_ = {0, 0, bitmap.Width(), bitmap.Height()};
    areaWidth_ = bitmap.Width();
    areaHeight_ = bitmap.Height();
    ++shown_;
  }
  RequestPaint();
}

void TVideoPanel::Clear() {
  {
    std::lock_guard lock(mutex_);
    image_.SetSize(0, 0);
  }
  update();
}

int TVideoPanel::PicturesShown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

void TVideoPanel::RequestPaint() {
  // Called on the player's thread: the repaint itself is queued to the widget's thread. By name, so that the
  // queued call is made and read inside Qt alone: a functor of ours, allocated here and read on the other
  // thread, crosses over a lock that ThreadSanitizer cannot see in the uninstrumented Qt.
  QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
}

void TVideoPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  std::lock_guard lock(mutex_);
  widthCache_ = width();
  heightCache_ = height();
  if (image_.Empty() || areaWidth_ <= 0 || areaHeight_ <= 0) return;
  const QImage picture(image_.Bits(), image_.Width(), image_.Height(), image_.Stride(), QImage::Format_BGR888);
  QPainter painter(this);
  // The player lays pictures out in its display area; the area fills the panel.
  const double sx = static_cast<double>(width()) / areaWidth_, sy = static_cast<double>(height()) / areaHeight_;
  const QRectF where(target_.Left * sx, target_.Top * sy, target_.Width * sx, target_.Height * sy);
  painter.drawImage(where, picture);
}
