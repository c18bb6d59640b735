#pragma once
#include <QStyledItemDelegate>

// Draws the items of the option combos: the item under the pointer in a light blue box with a darker frame,
// the others on white, the text in black on one line, cut with an ellipsis when it does not fit.
class TPickComboDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr int kItemHeight = 18;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
