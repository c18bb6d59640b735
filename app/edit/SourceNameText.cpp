#include "edit/SourceNameText.h"

#include <QFileInfo>

namespace {

// The extension with its dot, as the dialogs show it (".avi"); empty when the name has none.
QString DottedExtension(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

QString Shortened(const QString& path, int keep) {
  return path.left(keep) + QStringLiteral("..") + DottedExtension(path) + QStringLiteral("  ");
}

}  // namespace

QString ShortSourceName(const QString& path) {
  return path.size() <= 50 ? path : Shortened(path, 44);
}

QString WaterMarkCaption(const QString& path) {
  return QStringLiteral("Water Mark  ") + (path.size() < 56 ? path : Shortened(path, 50));
}
