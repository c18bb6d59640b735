#include "skin/SelectionSlider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

TSelectionSlider::TSelectionSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void TSelectionSlider::SetSelection(int start, int end) {
  if (start == selStart_ && end == selEnd_) return;
  selStart_ = start;
  selEnd_ = end;
  update();
}

void TSelectionSlider::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  if (selEnd_ > selStart_ && maximum() > minimum()) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre travels over the groove less one handle width, so the band is placed the same way.
    const int span = groove.width() - handle.width();
    const auto x = [&](int value) {
      return groove.left() + handle.width() / 2 +
             QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, option.upsideDown);
    };
    QPainter painter(this);
    // Below the groove, where the handle does not hide it.
    const int top = std::min(groove.bottom() + 2, height() - 3);
    const QRect band(QPoint(x(selStart_), top), QPoint(x(selEnd_), top + 2));
    painter.fillRect(band, palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Highlight));
  }
}
