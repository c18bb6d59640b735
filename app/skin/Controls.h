#pragma once
#include <QLineEdit>
#include <QWidget>

#include <utility>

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
