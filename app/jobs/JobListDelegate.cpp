/*
 * Paints every cell of the job list itself and turns clicks and keys into check-state changes
 * through the model. paint fills the row background (white on even rows, the theme's tint on odd
 * ones), overlays the selection fill, draws the first column's check box and tick, writes the
 * elided one-line text, and then adds the selection frame. editorEvent toggles column 0's check
 * state on a left release over the box or on Space/Select, and it swallows a double click on the
 * box. Drawing and hit-testing both take their geometry from CheckBoxRect, so changing that
 * function moves both.
 */
#include "jobs/JobListDelegate.h"

#include "jobs/JobList.h"
#include "skin/Themes.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
const QColor kFocusFill(0xB9, 0xCC, 0xEC), kFocusFillInactive(0xE5, 0xEC, 0xF8);
const QColor kFocusFrame(0x7A, 0xA0, 0xDA), kFocusFrameInactive(0x98, 0xB5, 0xE2);
constexpr int kCheckBoxRoom = 18;  // the first column's text starts after the check box
constexpr int kTextMargin = 3;

// Always reads and writes column 0, whichever cell received the event, so Space in any column
// toggles the row's box. Any state other than Checked (partially checked included) becomes
// Checked.
void Toggle(QAbstractItemModel* model, const QModelIndex& index) {
  const QModelIndex first = index.siblingAtColumn(0);
  const bool checked = first.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  model->setData(first, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
}  // namespace

QColor TJobListDelegate::RowTint(int theme) {
  static const QColor tints[] = {QColor(0xE2, 0xE6, 0xF6), QColor(0xEC, 0xEC, 0xEC), QColor(0xF8, 0xF2, 0xE0),
                                 QColor(0xF6, 0xE6, 0xF1), QColor(0xF7, 0xE1, 0xE1), QColor(0xE2, 0xF7, 0xE1),
                                 QColor(0xE1, 0xF0, 0xF7)};
  // An out-of-range theme such as -1 or 7 falls back to the first tint. The bound 7 is the array's
  // length.
  return tints[theme >= 0 && theme < 7 ? theme : 0];
}

QRect TJobListDelegate::CheckBoxRect(const QRect& cell) {
  // QRect built from two points is inclusive, so the box is 13 pixels wide and the cell's height
  // minus 4 tall. For example, a 20-pixel cell gives a 16-pixel box.
  return QRect(QPoint(cell.left() + 2, cell.top() + 2), QPoint(cell.left() + 14, cell.bottom() - 2));
}

bool TJobListDelegate::OnCheckBox(const QRect& cell, const QPoint& at) {
  // The hit area reaches 2 pixels past the box on each side. For a cell at x 0 it accepts x from 0
  // to 16.
  return CheckBoxRect(cell).adjusted(-2, -2, 2, 2).contains(at);
}

QSize TJobListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Keeps the row at least the font's height plus 6. For example, a font 13 high gives a 19-pixel
  // row, so the box and text are not squeezed.
  size.setHeight(std::max(size.height(), option.fontMetrics.height() + 6));
  return size;
}

void TJobListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // Here "focused" means the row is selected; listHasFocus only chooses between the active and
  // inactive colours.
  const bool focused = option.state & QStyle::State_Selected;
  const bool listHasFocus = view && view->hasFocus();
  const QRect& cell = option.rect;
  const bool firstColumn = index.column() == 0;
  // Without a model, no cell counts as last, so the frame gets no right edge.
  const bool lastColumn = index.model() && index.column() == index.model()->columnCount(index.parent()) - 1;

  // Saved and restored because the pen, brush, font and antialiasing changed below must not leak
  // into the view's other painting.
  painter->save();
  painter->fillRect(cell, index.row() % 2 == 0 ? QColor(Qt::white) : RowTint(CurrentTheme()));
  if (focused) {
    // The row's rectangle narrowed by a pixel at each side, drawn cell by cell.
    const QRect fill = cell.adjusted(firstColumn ? 1 : 0, 1, lastColumn ? -1 : 0, -1);
    painter->fillRect(fill, listHasFocus ? kFocusFill : kFocusFillInactive);
  }

  QRect textRect = cell.adjusted(kTextMargin, 0, -kTextMargin, 0);
  if (firstColumn) {
    const QRect box = CheckBoxRect(cell);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(Qt::black, 2));
    painter->setBrush(Qt::white);
    painter->drawRect(box);
    if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
      // The tick is centred vertically by (box.height() - 12) / 2. A 16-pixel box gives an offset
      // of 2, putting the points at top+8, top+13 and top+7.
      const QPoint tick[] = {{cell.left() + 4, cell.top() + 6 + (box.height() - 12) / 2},
                             {cell.left() + 6, cell.top() + 11 + (box.height() - 12) / 2},
                             {cell.left() + 11, cell.top() + 5 + (box.height() - 12) / 2}};
      painter->drawPolyline(tick, 3);
    }
    painter->setRenderHint(QPainter::Antialiasing, false);
    // Text starts at left+18, clear of the box's right edge at left+14.
    textRect.setLeft(cell.left() + kCheckBoxRoom);
  }

  const QString text = index.data(Qt::DisplayRole).toString();
  // Only the horizontal part of the stored alignment is kept; the text is always centred
  // vertically, and no alignment at all means left.
  const Qt::Alignment alignment =
      Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
  painter->setFont(option.font);
  painter->setPen(option.palette.color(QPalette::Text));
  // Paths are cut in the middle: their file names tell the rows apart, their common folder does not.
  const bool path = index.column() == TJobList::colSource || index.column() == TJobList::colDestination;
  const Qt::TextElideMode elide = path ? Qt::ElideMiddle : Qt::ElideRight;
  painter->drawText(textRect, (alignment ? alignment : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
                    option.fontMetrics.elidedText(text, elide, textRect.width()));

  if (focused) {
    painter->setPen(QPen(listHasFocus ? kFocusFrame : kFocusFrameInactive, 1));
    // The pen's width is 1, so the frame runs along the cell's last pixel row and column. Edges
    // are drawn only at the row's outer ends, so adjacent cells join into one rectangle around the
    // whole row.
    const QRect frame = cell.adjusted(0, 0, -1, -1);
    painter->drawLine(frame.topLeft(), frame.topRight());
    painter->drawLine(frame.bottomLeft(), frame.bottomRight());
    if (firstColumn) painter->drawLine(frame.topLeft(), frame.bottomLeft());
    if (lastColumn) painter->drawLine(frame.topRight(), frame.bottomRight());
  }
  painter->restore();
}

bool TJobListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
  // Returning false leaves the event to the view's default handling, so rows that are not
  // checkable or not enabled keep normal selection.
  if (!(index.flags() & Qt::ItemIsUserCheckable) || !(index.flags() & Qt::ItemIsEnabled)) return false;
  switch (event->type()) {
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A release elsewhere, or with another button, falls through to the view, so selecting rows
      // still works.
      if (index.column() != 0 || mouse->button() != Qt::LeftButton ||
          !OnCheckBox(option.rect, mouse->position().toPoint()))
        return false;
      Toggle(model, index);
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // Presses on the box are the box's: a double click there must not start the preview.
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A single press on the box returns false, so the row still gets selected; only the double
      // click is consumed.
      return event->type() == QEvent::MouseButtonDblClick && index.column() == 0 &&
             OnCheckBox(option.rect, mouse->position().toPoint());
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Any other key goes back to the view for navigation.
      if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
      Toggle(model, index);
      return true;
    }
    default:
      return false;
  }
}
