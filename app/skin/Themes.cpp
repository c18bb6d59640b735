/*
 * Keeps a fixed table of colour themes and applies one to the whole application: the Fusion style,
 * plus a palette and a style sheet built from the theme's four colours. ThemeNames lists the
 * themes in table order, which is the index ApplyTheme takes and CurrentTheme returns. The chosen
 * index is kept in a file-level variable.
 */
#include "skin/Themes.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyleFactory>

namespace {

struct TTheme {
  const char* Name;
  QColor Window;     // face of windows and groups
  QColor Button;     // face of buttons and headers
  QColor Highlight;  // selection and accents
  QColor Text;       // text on the faces
};

const TTheme kThemes[kThemeCount] = {
    {"Default", QColor(0xEC, 0xEF, 0xF4), QColor(0xF7, 0xF8, 0xFA), QColor(0x2F, 0x6F, 0xB5), QColor(0x1E, 0x22, 0x28)},
    {"Gray", QColor(0xD6, 0xD6, 0xD6), QColor(0xE6, 0xE6, 0xE6), QColor(0x5C, 0x5C, 0x5C), QColor(0x1A, 0x1A, 0x1A)},
    {"Orange", QColor(0xF6, 0xE3, 0xCF), QColor(0xFB, 0xEF, 0xE2), QColor(0xE0, 0x78, 0x1C), QColor(0x2B, 0x1B, 0x0C)},
    {"Purple", QColor(0xE6, 0xDD, 0xF0), QColor(0xF1, 0xEC, 0xF7), QColor(0x75, 0x4A, 0xA8), QColor(0x22, 0x16, 0x30)},
    {"Red", QColor(0xF3, 0xDA, 0xDA), QColor(0xF9, 0xEA, 0xEA), QColor(0xB8, 0x2E, 0x2E), QColor(0x2E, 0x10, 0x10)},
    {"Green", QColor(0xDC, 0xEE, 0xDC), QColor(0xEB, 0xF6, 0xEB), QColor(0x2E, 0x8B, 0x3E), QColor(0x10, 0x26, 0x12)},
    {"Light blue", QColor(0xDC, 0xED, 0xF8), QColor(0xEC, 0xF6, 0xFC), QColor(0x2B, 0x9A, 0xD6), QColor(0x0E, 0x22, 0x30)},
};

int current = 0;

QPalette PaletteOf(const TTheme& theme) {
  QPalette palette;
  palette.setColor(QPalette::Window, theme.Window);
  palette.setColor(QPalette::WindowText, theme.Text);
  // Editable fields stay white in every theme; PaintAsReadOnly uses the Button colour to set
  // read-only ones apart.
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, theme.Button);
  palette.setColor(QPalette::Text, theme.Text);
  palette.setColor(QPalette::Button, theme.Button);
  palette.setColor(QPalette::ButtonText, theme.Text);
  palette.setColor(QPalette::Highlight, theme.Highlight);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, theme.Button);
  palette.setColor(QPalette::ToolTipText, theme.Text);
  palette.setColor(QPalette::Link, theme.Highlight);
  // darker(160) divides the brightness by 1.6, so the Default theme's window value of 244 becomes
  // about 152.
  const QColor disabled = theme.Window.darker(160);
  palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
  // A disabled slider's filled part is drawn in Highlight: grey it too, or it looks enabled.
  palette.setColor(QPalette::Disabled, QPalette::Highlight, disabled);
  return palette;
}

QString StyleSheetOf(const TTheme& theme) {
  const QString accent = theme.Highlight.name();
  const QString border = theme.Window.darker(130).name();
  // %1 is the accent, %2 the border (the window colour darkened by 130), %3 the menu bar's
  // slightly lightened window colour and %4 the headers' button face; the objects named
  // grpbxOutput and SpeedButton1 get rules of their own.
  return QString(
             "QGroupBox { border: 1px solid %2; border-radius: 4px; margin-top: 1.2em; padding-top: 4px; }"
             "QGroupBox#grpbxOutput { margin-top: 0; }"
             "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; color: %1;"
             "  font-weight: bold; }"
             "QMenuBar { background: %3; }"
             "QMenuBar::item:selected, QMenu::item:selected { background: %1; color: white; }"
             "QHeaderView::section { background: %4; border: none; border-right: 1px solid %2;"
             "  border-bottom: 1px solid %2; padding: 2px 4px; }"
             "QPushButton#SpeedButton1 { font-weight: bold; color: white; background: %1; border-radius: 4px;"
             "  padding: 6px 14px; }"
             "QPushButton#SpeedButton1:disabled { background: %2; }")
      .arg(accent, border, theme.Window.lighter(104).name(), theme.Button.name());
}

}  // namespace

QStringList ThemeNames() {
  QStringList names;
  for (const TTheme& theme : kThemes) names << theme.Name;
  return names;
}

void ApplyTheme(int index) {
  // An index out of range falls back to the first theme, and CurrentTheme then reports 0.
  if (index < 0 || index >= kThemeCount) index = 0;
  current = index;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Without a QApplication only the index is recorded.
  if (!app) return;
  // Set again on every call; if Fusion cannot be created, the current style stays.
  if (QStyle* fusion = QStyleFactory::create("Fusion")) app->setStyle(fusion);
  app->setPalette(PaletteOf(kThemes[index]));
  app->setStyleSheet(StyleSheetOf(kThemes[index]));
}

int CurrentTheme() { return current; }
