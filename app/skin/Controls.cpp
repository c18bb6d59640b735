/*
 * Helpers that give a field a read-only look or build flat player buttons.
 */
#include "skin/Controls.h"

#include <QApplication>
#include <QPalette>
#include <QToolButton>

void PaintAsReadOnly(QLineEdit* field) {
  QPalette palette = field->palette();
  // Takes the application's Button colour at call time, so a later theme change needs another
  // call.
  palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
  field->setPalette(palette);
}

QToolButton* PlayerButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon) {
  auto* button = Named<QToolButton>(name, parent);
  button->setToolTip(hint);
  // The parent must not be null, because its style supplies the icon.
  button->setIcon(parent->style()->standardIcon(icon));
  button->setAutoRaise(true);
  return button;
}
