#pragma once
#include <QDomDocument>
#include <QString>

// A feed file read once, answering values by dotted path: the first name must be the root element's, each
// further name picks the first child element of that name (exact case). The value is the attribute when one
// is named, else the element's text; "" when an element is missing or the root differs, "error" when the file
// could not be read or parsed.
class TFeedDocument {
public:
  explicit TFeedDocument(const QString& file);
  bool IsReadable() const { return readable_; }
  QString Value(const QString& path, const QString& attribute) const;
  // How many elements the root holds: no more entries than that can carry anything.
  int RootChildCount() const;

private:
  QDomDocument document_;
  bool readable_ = false;
};

// The same rule, opening the file for this one value.
QString ReadFeedValue(const QString& file, const QString& path, const QString& attribute);
