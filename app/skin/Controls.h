#pragma once
#include <QLineEdit>
#include <QString>
#include <QStyle>
#include <QWidget>

#include <utility>

class QToolButton;

// A control with its object name, the name tests and later code find it by: Named<QPushButton>("btnOk", parent,
// "&Ok") builds QPushButton("&Ok", parent).
template <class T, class... Args>
T* Named(const char* name, QWidget* parent, Args&&... args) {
  auto* control = new T(std::forward<Args>(args)..., parent);
  control->setObjectName(name);
  return control;
}

// Paints a read-only field in the light face colour of the theme in force, so it does not look editable.
void PaintAsReadOnly(QLineEdit* field);

// A flat player button (play, pause ...) with the style's icon and its hint.
QToolButton* PlayerButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon);
