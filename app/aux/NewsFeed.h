#pragma once
#include "aux/AdInfo.h"

#include <QList>
#include <QString>

class QWidget;
class TGlobalObject;

// What one check needs to know about the program and where it keeps its copies.
struct TFeedSetup {
  QString FeedURL;
  QString Folder;        // where "kelvonet.xml" and "kelvo.xml" are kept
  QString AppTitle;
  QString VersionText;   // the running program's, e.g. " 3.300 "
  QString DownloadURL;
  QString DownloadFolder;
  int ReadTimeoutMs = 15000;
};

// The news and update feed: fetched at each show of the main window, it may offer an upgrade and fills the
// news entries that the progress window shows during conversions.
class TNewsFeed {
public:
  QList<TAdInfo> FeedEntries;
  QString LatestVersion;  // newest published version, empty until a feed was read

  // Runs the check. True when the user accepted the upgrade: the package was fetched (or handed to the
  // browser) and the caller should close. A fetched feed without a usable version or count raises the
  // conversion's message (FFmpegException) and leaves the entries as they were.
  bool Check(QWidget* parent, const TFeedSetup& setup);

  static QString FetchedCopy(const TFeedSetup& setup);  // "kelvonet.xml" in the folder
  static QString KeptCopy(const TFeedSetup& setup);     // "kelvo.xml" in the folder
};

// The entries used when no feed was ever read: the maker's other products.
QList<TAdInfo> BuiltInFeedEntries();

// The check's setup for the program described by the edition object: copies beside its settings file, the
// edition's feed unless another address is given.
TFeedSetup FeedSetupFor(const TGlobalObject& global, const QString& feedURL = {});
