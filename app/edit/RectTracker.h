#pragma once
// A rubber-band rectangle over a picture: a dotted outline two pixels inside its bounds and eight 5 × 5 grips
// at the corners and the middles of the sides. The left button moves it by its inside or resizes it by a
// grip; it never becomes smaller than 10 × 10.
#include <QPointer>
#include <QRect>
#include <QWidget>

class TRectTracker : public QWidget {
  Q_OBJECT
public:
  // What a point of the control hits, in the order the hit test tries them.
  enum THit { htNone, htTopLeft, htBottomRight, htBottomLeft, htTopRight, htLeft, htRight, htTop, htBottom, htInside };
  static constexpr int kMinimumSize = 10;
  static constexpr int kInset = 2;
  static constexpr int kGrip = 5;

  explicit TRectTracker(QWidget* parent = nullptr);

  // The first match for a point in the control's own coordinates.
  THit HitTest(QPoint point) const;
  static Qt::CursorShape CursorFor(THit hit);
  // The hit of the drag under way; htNone between drags.
  THit DragHit() const { return drag_; }
  // The bounds shrunk by the inset, in the parent's coordinates.
  QRect InsetRect() const { return geometry().adjusted(kInset, kInset, -kInset, -kInset); }
  // A control kept 5 pixels inside the rectangle as it moves; setting it fits the rectangle around it.
  void SetAcControl(QWidget* control);
  QWidget* AcControl() const { return acControl_; }

signals:
  // After a drag that changed the bounds: the inset rectangle in the parent's coordinates.
  void Changed(QRect insetRect);
  // Points in the parent's coordinates; MouseMoved comes after the rectangle followed the mouse.
  void MousePressed(QPoint point);
  void MouseMoved(QPoint point);
  void MouseReleased(QPoint point);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  // The grip rectangles in hit-test order (corners, then middles).
  QRect Grip(THit hit) const;
  QRect Dragged(QPoint delta) const;
  void FitAcControl();

  THit drag_ = htNone;
  QRect start_;   // bounds at the press
  QPoint press_;  // press point in the parent's coordinates
  QPointer<QWidget> acControl_;
};
