/*
 * Parses the feed file once in the constructor and answers values by walking the dotted path down
 * from the root element.
 */
#include "aux/FeedDocument.h"

#include <QFile>
#include <QStringList>

TFeedDocument::TFeedDocument(const QString& file) {
  QFile in(file);
  // Parsing is tried only when the file opened; either failure marks the document unreadable.
  readable_ = in.open(QIODevice::ReadOnly) && static_cast<bool>(document_.setContent(&in));
}

QString TFeedDocument::Value(const QString& path, const QString& attribute) const {
  if (!readable_) return "error";
  const QStringList names = path.split('.');
  QDomElement element = document_.documentElement();
  // E.g. "XMLPackage.count" needs a root named "XMLPackage" and then takes its first "count"
  // child.
  if (element.isNull() || element.tagName() != names.first()) return {};
  for (qsizetype i = 1; i < names.size(); ++i) {
    element = element.firstChildElement(names[i]);
    if (element.isNull()) return {};
  }
  return attribute.trimmed().isEmpty() ? element.text() : element.attribute(attribute);
}

int TFeedDocument::RootChildCount() const {
  int count = 0;
  for (QDomElement child = document_.documentElement().firstChildElement(); !child.isNull();
       child = child.nextSiblingElement())
    ++count;
  return count;
}

QString ReadFeedValue(const QString& file, const QString& path, const QString& attribute) {
  return TFeedDocument(file).Value(path, attribute);
}
