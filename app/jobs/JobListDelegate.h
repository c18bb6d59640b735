#pragma once
#include <QStyledItemDelegate>

// Draws the job list's rows: alternate rows tinted in the colour theme's pale shade, the focused row in
// the focus colours with a frame, a hand-drawn check box, and each text on one line cut with an ellipsis.
// It also answers clicks and the space key on that check box.
class TJobListDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The pale tint of odd rows for a colour theme (0 to 6).
  static QColor RowTint(int theme);
  // Where the check box of a row whose first cell is cell is drawn and clicked.
  static QRect CheckBoxRect(const QRect& cell);
  // Whether a point of the first column's cell falls on its check box, with a little room around it.
  static bool OnCheckBox(const QRect& cell, const QPoint& at);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};
