#include "profiles/PickComboDelegate.h"

#include <QPainter>

#include <algorithm>

namespace {
const QColor kHotFill(185, 204, 236);
const QColor kHotFrame(122, 160, 218);
constexpr int kTextMargin = 3;
}  // namespace

void TPickComboDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  const QRect row = option.rect;
  // In a drop-down the highlighted item follows the pointer, so "selected" is the item under it.
  if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
    painter->fillRect(row.adjusted(2, 2, -2, -2), kHotFill);
    painter->setPen(kHotFrame);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(row.adjusted(1, 1, -2, -2));
  } else {
    painter->fillRect(row, Qt::white);
  }
  const QRect textRect = row.adjusted(kTextMargin, 0, -kTextMargin, 0);
  const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                     textRect.width());
  painter->setFont(option.font);
  painter->setPen(Qt::black);
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  painter->restore();
}

QSize TPickComboDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // A larger desktop font gets taller rows rather than clipped text.
  size.setHeight(std::max(kItemHeight, option.fontMetrics.height() + 2));
  return size;
}
