#include "edit/SourceNameText.h"

#include <QFileInfo>

namespace {

// The extension with its dot, as the dialogs show it (".avi"); empty when the name has none.
QString DottedExtension(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

}  // namespace

QString ShortenedPath(const QString& path, int longest, int keep) {
  if (path.size() <= longest) return path;
  return path.left(keep) + QStringLiteral("..") + DottedExtension(path) + QStringLiteral("  ");
}

QString ShortSourceName(const QString& path) {
  return ShortenedPath(path, 50, 44);
}

QString WaterMarkCaption(const QString& path) {
  return QStringLiteral("Water Mark  ") + ShortenedPath(path, 55, 50);
}
