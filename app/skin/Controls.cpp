#include "skin/Controls.h"

#include <QApplication>
#include <QPalette>

void PaintAsReadOnly(QLineEdit* field) {
  QPalette palette = field->palette();
  palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
  field->setPalette(palette);
}
