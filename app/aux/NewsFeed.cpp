#include "aux/NewsFeed.h"

#include "FFmpeg/OptionValues.h"
#include "aux/DownloadWindow.h"
#include "aux/FeedDocument.h"
#include "aux/HttpFetch.h"
#include "shell/Desktop.h"
#include "shell/Edition.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

// The version is compared before the count is converted: a feed that is not ours at all reports its
// unusable version.
int EntryCount(const TFeedDocument& feed, const QString& countText) {
  const int count = StrictInt(countText.toStdString());
  // A count far beyond what the file holds would only make empty entries, by the million if it says so.
  return std::min(count, feed.RootChildCount());
}

QList<TAdInfo> ReadEntries(int count, const TFeedDocument& infoFeed, const TFeedDocument& urlFeed) {
  QList<TAdInfo> entries;
  for (int i = 0; i < count; ++i) {
    const QString row = "XMLPackage.row" + QString::number(i);
    entries.append({infoFeed.Value(row, "info"), urlFeed.Value(row, "url")});
  }
  return entries;
}

bool AsksToUpgrade(QWidget* parent, const TFeedSetup& setup, const QString& latest) {
  if (StrictFloat(latest.toStdString()) <= StrictFloat(setup.VersionText.toStdString())) return false;
  return Desktop().MessageBox(parent, "Do you want to upgrade to " + setup.AppTitle + " " + latest + " now?",
                              "Warning - New Version Available for Download.", TMsgIcon::Question,
                              TMsgButtons::YesNo) == TMsgResult::Yes;
}

void Upgrade(QWidget* parent, const TFeedSetup& setup) {
  TfrmDownload download(parent);
  const QString package = download.Execute(setup.DownloadURL, setup.DownloadFolder, setup.AppTitle);
  // The package goes to the system's installer; when it could not be fetched here, the browser tries.
  Desktop().OpenUrl(package.isEmpty() ? setup.DownloadURL : QUrl::fromLocalFile(package).toString());
}

}  // namespace

QString TNewsFeed::FetchedCopy(const TFeedSetup& setup) { return QDir(setup.Folder).filePath("kelvonet.xml"); }
QString TNewsFeed::KeptCopy(const TFeedSetup& setup) { return QDir(setup.Folder).filePath("kelvo.xml"); }

bool TNewsFeed::Check(QWidget* parent, const TFeedSetup& setup) {
  const QString fetched = FetchedCopy(setup), kept = KeptCopy(setup);
  if (FetchToFile(setup.FeedURL, fetched, setup.ReadTimeoutMs) && QFileInfo::exists(fetched)) {
    const TFeedDocument urlFeed(fetched);
    const QString countText = urlFeed.Value("XMLPackage.count", "number");
    LatestVersion = urlFeed.Value("XMLPackage.videoversion", "number");
    if (AsksToUpgrade(parent, setup, LatestVersion)) {
      Upgrade(parent, setup);
      return true;
    }
    const int count = EntryCount(urlFeed, countText);
    // Should the second fetch fail, an older kept copy would pair its texts with the new links, or "error"
    // would stand in for every text: the copy just fetched serves for both.
    const bool keptFresh = FetchToFile(setup.FeedURL, kept, setup.ReadTimeoutMs);
    if (count > 0) FeedEntries = ReadEntries(count, keptFresh ? TFeedDocument(kept) : urlFeed, urlFeed);
  } else if (QFileInfo::exists(kept)) {
    const TFeedDocument keptFeed(kept);
    LatestVersion = keptFeed.Value("XMLPackage.videoversion", "number");
    const int count = EntryCount(keptFeed, keptFeed.Value("XMLPackage.count", "number"));
    if (count > 0) FeedEntries = ReadEntries(count, keptFeed, keptFeed);
  } else {
    FeedEntries = BuiltInFeedEntries();
  }
  return false;
}

QList<TAdInfo> BuiltInFeedEntries() {
  return {
      {"Kelvo DVD Ripper: copy your discs to any device in a few clicks.", "http://www.kelvo.example/dvd-ripper/"},
      {"Kelvo Audio Converter: MP3, AAC, FLAC and more, with tags kept.", "http://www.kelvo.example/audio-converter/"},
      {"Kelvo Video Joiner: put clips together without converting them twice.",
       "http://www.kelvo.example/video-joiner/"},
      {"Kelvo Screen Recorder: capture the desktop with sound.", "http://www.kelvo.example/screen-recorder/"},
      {"Kelvo Slideshow Maker: photos and music into a video.", "http://www.kelvo.example/slideshow-maker/"},
      {"Kelvo Video Editor: cut, crop and title your films.", "http://www.kelvo.example/video-editor/"},
      {"Kelvo Disc Burner: write video DVDs from your files.", "http://www.kelvo.example/disc-burner/"},
  };
}

TFeedSetup FeedSetupFor(const TGlobalObject& global, const QString& feedURL) {
  TFeedSetup setup;
  setup.FeedURL = feedURL.isEmpty() ? Edition().FeedURL : feedURL;
  setup.Folder = QFileInfo(global.SettingsFile()).absolutePath();
  setup.AppTitle = global.AppTitle();
  setup.VersionText = global.VersionText();
  setup.DownloadURL = global.DownloadURL();
  return setup;
}
