#include "FuzzEntries.h"
#include "FuzzSupport.h"

#include "FFmpeg/OptionValues.h"
#include "FFmpegLoader/LavError.h"
#include "aux/FeedDocument.h"

#include <algorithm>

int FuzzFeed(const uint8_t* data, size_t size) {
  const QString file = QString::fromStdString(WriteScratchFile("kelvonet.xml", data, size));
  const TFeedDocument feed(file);
  // What the feed check reads: the version, the count, and that many entries at most as the root holds.
  // Version and count that are no numbers raise the message the program shows.
  int count = 0;
  try {
    StrictFloat(feed.Value("XMLPackage.videoversion", "number").toStdString());
    count = std::min(StrictInt(feed.Value("XMLPackage.count", "number").toStdString()), feed.RootChildCount());
  } catch (const FFmpegException&) {
  }
  for (int i = 0; i < count; ++i) {
    const QString row = "XMLPackage.row" + QString::number(i);
    feed.Value(row, "info");
    feed.Value(row, "url");
  }
  feed.Value("XMLPackage", "");
  if (!feed.IsReadable() && ReadFeedValue(file, "XMLPackage.count", "number") != "error")
    FuzzFailure("an unreadable feed gave a value");
  return 0;
}
