/*
 * Implements the rubber-band rectangle. A hit test maps a point to one of eight grips, the inside
 * or nothing. A left press records that hit together with the bounds and the press point in parent
 * coordinates. Each later move rebuilds the bounds from those saved values plus the whole offset
 * since the press, so small steps never add up to drift. Release ends the drag and emits Changed
 * only when the bounds differ from those at the press, and a control set with SetAcControl is
 * refitted after every move and resize.
 */
#include "edit/RectTracker.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int kAcMargin = 5;

// The widget itself moves while it is dragged, so an offset measured in its own coordinates would
// change under the mouse; parent coordinates stay fixed.
QPoint InParent(const QWidget* widget, const QMouseEvent* event) {
  return widget->mapToParent(event->position().toPoint());
}
}  // namespace

TRectTracker::TRectTracker(QWidget* parent) : QWidget(parent) {
  setMinimumSize(kMinimumSize, kMinimumSize);
  resize(65, 65);
  setMouseTracking(true);
}

QRect TRectTracker::Grip(THit hit) const {
  const int w = width(), h = height();
  // A middle grip starts at ⌈size / 2⌉ − 3.
  const int middleX = (w + 1) / 2 - 3, middleY = (h + 1) / 2 - 3;
  // The far grips sit flush with the right and bottom edges; a width of 65 puts them at columns
  // 60..64.
  const int farX = w - kGrip, farY = h - kGrip;
  switch (hit) {
    case htTopLeft: return QRect(0, 0, kGrip, kGrip);
    case htBottomRight: return QRect(farX, farY, kGrip, kGrip);
    case htBottomLeft: return QRect(0, farY, kGrip, kGrip);
    case htTopRight: return QRect(farX, 0, kGrip, kGrip);
    case htLeft: return QRect(0, middleY, kGrip, kGrip);
    case htRight: return QRect(farX, middleY, kGrip, kGrip);
    case htTop: return QRect(middleX, 0, kGrip, kGrip);
    case htBottom: return QRect(middleX, farY, kGrip, kGrip);
    default: return {};
  }
}

TRectTracker::THit TRectTracker::HitTest(QPoint point) const {
  // Corners are tried first, so they win where grips overlap. At 10 × 10 the top middle grip
  // covers 2..6 and the top right grip 5..9, so a point at column 5 on the top edge resizes from
  // the corner.
  for (THit hit : {htTopLeft, htBottomRight, htBottomLeft, htTopRight, htLeft, htRight, htTop, htBottom})
    if (Grip(hit).contains(point)) return hit;
  // A point in the two-pixel border that misses every grip gives htNone, which means an arrow
  // cursor and no drag.
  if (rect().adjusted(kInset, kInset, -kInset, -kInset).contains(point)) return htInside;
  return htNone;
}

Qt::CursorShape TRectTracker::CursorFor(THit hit) {
  switch (hit) {
    case htLeft:
    case htRight: return Qt::SizeHorCursor;
    case htTop:
    case htBottom: return Qt::SizeVerCursor;
    case htTopRight:
    case htBottomLeft: return Qt::SizeBDiagCursor;
    case htTopLeft:
    case htBottomRight: return Qt::SizeFDiagCursor;
    case htInside: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

void TRectTracker::SetAcControl(QWidget* control) {
  acControl_ = control;
  // The new geometry fires the move and resize events, and their FitAcControl gives the control
  // back exactly the geometry it had, because the two margins cancel.
  if (control) setGeometry(control->geometry().adjusted(-kAcMargin, -kAcMargin, kAcMargin, kAcMargin));
}

void TRectTracker::FitAcControl() {
  if (acControl_) acControl_->setGeometry(geometry().adjusted(kAcMargin, kAcMargin, -kAcMargin, -kAcMargin));
}

void TRectTracker::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  FitAcControl();
}

void TRectTracker::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitAcControl();
}

void TRectTracker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Pen or not-screen: the dots show on light and dark pictures alike.
  painter.setCompositionMode(QPainter::RasterOp_SourceOrNotDestination);
  painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
  painter.setBrush(Qt::NoBrush);
  // A one-pixel pen draws a rectangle one pixel wider and taller than asked, hence the extra −1,
  // which keeps the outline kInset from every side.
  painter.drawRect(rect().adjusted(kInset, kInset, -kInset - 1, -kInset - 1));
  // The grips are drawn in plain solid black, not with the raster operation used for the dots.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  for (THit hit : {htTopLeft, htBottomRight, htBottomLeft, htTopRight, htLeft, htRight, htTop, htBottom})
    painter.fillRect(Grip(hit), Qt::black);
}

void TRectTracker::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A press that hits nothing leaves drag_ at htNone, so the following moves only update the
    // cursor.
    drag_ = HitTest(event->position().toPoint());
    start_ = geometry();
    press_ = InParent(this, event);
  }
  // Emitted for every button, not only the left one.
  emit MousePressed(InParent(this, event));
}

QRect TRectTracker::Dragged(QPoint delta) const {
  // Moving keeps the size, so the minimum size is not checked here.
  if (drag_ == htInside) return start_.translated(delta);
  int left = start_.x(), top = start_.y();
  int end = left + start_.width(), foot = top + start_.height();
  // A side moves inward only as far as the minimum size allows, and not at all from the minimum.
  const auto moveLow = [](int side, int opposite, int by) {
    // Left 100, right 150, dragged by +45: max(100, 150 − 10) = 140 and min(145, 140) = 140,
    // leaving a width of 10. Started at left 140, it stays at 140. Moving outward (by ≤ 0) is not
    // limited.
    return by > 0 ? std::min(side + by, std::max(side, opposite - kMinimumSize)) : side + by;
  };
  const auto moveHigh = [](int side, int opposite, int by) {
    return by < 0 ? std::max(side + by, std::min(side, opposite + kMinimumSize)) : side + by;
  };
  // Each corner hit changes one side on each axis; htTopLeft, for example, passes both the left
  // and the top test.
  if (drag_ == htTopLeft || drag_ == htLeft || drag_ == htBottomLeft) left = moveLow(left, end, delta.x());
  if (drag_ == htTopRight || drag_ == htRight || drag_ == htBottomRight) end = moveHigh(end, left, delta.x());
  if (drag_ == htTopLeft || drag_ == htTop || drag_ == htTopRight) top = moveLow(top, foot, delta.y());
  if (drag_ == htBottomLeft || drag_ == htBottom || drag_ == htBottomRight) foot = moveHigh(foot, top, delta.y());
  return QRect(left, top, end - left, foot - top);
}

void TRectTracker::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = InParent(this, event);
  // The cursor is updated only when no drag runs or the left button is no longer held.
  if (drag_ == htNone || !(event->buttons() & Qt::LeftButton)) {
    setCursor(CursorFor(HitTest(event->position().toPoint())));
  } else {
    // The offset is taken from the press point and applied to the bounds saved at the press, not
    // to the current bounds.
    const QRect bounds = Dragged(point - press_);
    // Skipping an unchanged geometry avoids needless move and resize events and the refits they
    // cause.
    if (bounds != geometry()) setGeometry(bounds);
  }
  emit MouseMoved(point);
}

void TRectTracker::mouseReleaseEvent(QMouseEvent* event) {
  // A release of another button does not end a left-button drag.
  const bool dragged = drag_ != htNone && event->button() == Qt::LeftButton;
  if (dragged) drag_ = htNone;
  emit MouseReleased(InParent(this, event));
  // Changed comes after MouseReleased and carries the inset rectangle, not the full bounds.
  if (dragged && geometry() != start_) emit Changed(InsetRect());
}
