/*
 * Drives TNewsFeed::Check and ReadFeedValue against a local HTTP server that serves generated
 * feeds. Check fetches the feed twice in one call and keeps copies as kelvonet.xml and kelvo.xml
 * in the setup folder. It reads the version and the entry count, and asks to upgrade only when the
 * published number is greater than the setup's version text. FeedEntries take their texts from the
 * second fetch and their links from the first. With no reachable server it uses a kept kelvo.xml
 * or seven built-in entries without asking, and an unusable version or count throws and leaves the
 * entries as they were; the last tests run the same check from the main window.
 */
#include "aux/FeedDocument.h"
#include "aux/NewsFeed.h"

#include "FFmpegLoader/LavError.h"
#include "support/AppFixture.h"
#include "support/HttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// Writes count and videoversion attributes, then one rowN element per info with N counting from 0;
// a url missing from urls becomes empty through QStringList::value, and root lets a case give the
// document another root name.
QByteArray Feed(const QString& version, const QString& count, const QStringList& infos, const QStringList& urls,
                const QString& root = "XMLPackage") {
  QString xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + root + ">\n  <count number=\"" + count +
                "\"/>\n  <videoversion number=\"" + version + "\"/>\n";
  for (int i = 0; i < infos.size(); ++i)
    xml += QString("  <row%1 info=\"%2\" url=\"%3\"/>\n").arg(i).arg(infos[i], urls.value(i));
  return (xml + "</" + root + ">\n").toUtf8();
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  // A missing or unreadable file gives empty bytes, so a comparison with the expected contents
  // simply fails.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // An ASSERT in a void helper returns only from the helper; the calling test keeps running.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

class NewsFeedTest : public AppTest {
protected:
  // Published versions are compared with VersionText, which is " 3.300 " with its spaces; packages
  // go into a downloads subfolder of the test folder.
  TFeedSetup Setup(const QString& feedPath = "/kelvo/kelvonet.xml") {
    TFeedSetup setup;
    setup.FeedURL = server.Url(feedPath);
    setup.Folder = QString::fromStdString(dir.Path());
    setup.AppTitle = "Kelvo Video Converter";
    setup.VersionText = " 3.300 ";
    setup.DownloadURL = server.Url("/download/kelvo-video-converter.deb");
    setup.DownloadFolder = QString::fromStdString(dir.File("downloads"));
    return setup;
  }
  // A main window of this test's folder that reads the feed from this test's server.
  TMainWindowOptions WindowOptions() const {
    TMainWindowOptions options;
    options.SettingsFolder = QString::fromStdString(dir.Path());
    options.FormatFolder = QString::fromStdString(dir.Path());
    options.LibraryFolder = QString::fromStdString(dir.File("LibAV"));
    options.FeedURL = server.Url("/kelvo/kelvonet.xml");
    return options;
  }
  // A path in the test folder, where Check keeps its copies of the feed.
  QString Local(const QString& name) const { return QDir(QString::fromStdString(dir.Path())).filePath(name); }

  THttpServer server;
};

TEST_F(NewsFeedTest, ReadsValuesByDottedPathFromTheRoot) {
  const QString file = Local("values.xml");
  WriteBytes(file,
             "<XMLPackage><count number=\"2\">two</count><count number=\"9\"/>"
             "<row0 info=\"first\" url=\"http://a\"><Sub>deep</Sub></row0><Row1 info=\"case\"/></XMLPackage>");
  struct Case {
    const char *path, *attribute, *expected;
  } cases[] = {
      {"XMLPackage.count", "number", "2"},       // the first child of a name wins
      {"XMLPackage.count", "", "two"},           // no attribute: the element's text
      {"XMLPackage.count", "  ", "two"},         // a blank attribute name is none
      {"XMLPackage.row0.Sub", "", "deep"},
      {"XMLPackage.row0", "url", "http://a"},
      {"XMLPackage.row0", "missing", ""},
      {"XMLPackage.row1", "info", ""},           // names compare with case
      {"XMLPackage.row7", "info", ""},
      {"Other.count", "number", ""},             // the first name must be the root's
      {"xmlpackage.count", "number", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadFeedValue(file, c.path, c.attribute), c.expected) << c.path << " @" << c.attribute;

  // A missing file and malformed XML both give the literal text "error"; that text then reaches
  // Check's version parse, as the last case of FeedWithoutUsableVersionOrCountStopsTheCheck shows.
  EXPECT_EQ(ReadFeedValue(Local("absent.xml"), "XMLPackage.count", "number"), "error");
  const QString broken = Local("broken.xml");
  WriteBytes(broken, "<XMLPackage><count number=\"2\"></XMLPackage");
  EXPECT_EQ(ReadFeedValue(broken, "XMLPackage.count", "number"), "error");
}

TEST_F(NewsFeedTest, NewerPublishedVersionAsksToUpgradeOlderOrSameDoesNot) {
  struct Case {
    const char* published;
    bool asks;
  } cases[] = {{"3.4", true}, {"3.3", false}, {"3.300", false}, {" 3.301", true}, {"2.9", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.published);
    desktop.Messages.clear();
    // No turns the upgrade down, so Check goes on to the second fetch and the entries and returns
    // false.
    desktop.Answers = {TMsgResult::No};
    const QByteArray feed = Feed(c.published, "2", {"News one", "News two"}, {"http://one", "http://two"});
    server.Serve("/kelvo/kelvonet.xml", feed);
    TNewsFeed news;
    EXPECT_FALSE(news.Check(nullptr, Setup()));
    ASSERT_EQ(desktop.Messages.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(desktop.Messages[0].Text,
                QString("Do you want to upgrade to Kelvo Video Converter %1 now?").arg(c.published));
      EXPECT_EQ(desktop.Messages[0].Caption, "Warning - New Version Available for Download.");
      EXPECT_EQ(desktop.Messages[0].Icon, TMsgIcon::Question);
      EXPECT_EQ(desktop.Messages[0].Buttons, TMsgButtons::YesNo);
    }
    // A No carries on: both copies hold the bytes as served and the entries are read.
    EXPECT_EQ(news.LatestVersion, c.published);
    EXPECT_EQ(FileBytes(Local("kelvonet.xml")), feed);
    EXPECT_EQ(FileBytes(Local("kelvo.xml")), feed);
    ASSERT_EQ(news.FeedEntries.size(), 2);
    EXPECT_EQ(news.FeedEntries[1].Info, "News two");
    EXPECT_EQ(news.FeedEntries[1].Url, "http://two");
    EXPECT_TRUE(desktop.OpenedUrls.isEmpty());
  }
}

TEST_F(NewsFeedTest, EntryTextComesFromTheSecondFetchAndLinksFromTheFirst) {
  const QByteArray first = Feed("3.3", "1", {"old text"}, {"http://first"});
  const QByteArray second = Feed("3.3", "1", {"new text"}, {"http://second"});
  // The feed changes between the two fetches of one check.
  QByteArray nextBody;
  int nextStatus = 200;
  // The timer has interval 0 and fires from the event loop that Check runs while it waits; once
  // the first request has arrived it swaps the served body, so the second fetch gets nextBody.
  QTimer swap;
  QObject::connect(&swap, &QTimer::timeout, [&] {
    if (server.Requests.size() == 1) server.Serve("/kelvo/kelvonet.xml", nextBody, nextStatus);
  });
  swap.start(0);
  auto check = [&](const QByteArray& body, int status) {
    // Clearing Requests lets the timer's size() == 1 test see only this check's first request.
    server.Requests.clear();
    server.Serve("/kelvo/kelvonet.xml", first);
    nextBody = body;
    nextStatus = status;
    TNewsFeed news;
    news.Check(nullptr, Setup());
    // Two requests show that each check fetches the feed twice.
    EXPECT_EQ(server.Requests.size(), 2);
    return news.FeedEntries;
  };

  QList<TAdInfo> entries = check(second, 200);
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0].Info, "new text");
  EXPECT_EQ(entries[0].Url, "http://first");

  // The second fetch fails: the texts do not come from the older kept copy.
  entries = check("gone", 500);
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0].Info, "old text");
  EXPECT_EQ(entries[0].Url, "http://first");
  EXPECT_EQ(FileBytes(Local("kelvo.xml")), second);  // a failed fetch leaves the file alone
}

TEST_F(NewsFeedTest, WithoutTheServerTheKeptCopyOrTheBuiltInEntriesServeSilently) {
  TFeedSetup setup = Setup();
  setup.FeedURL = "http://127.0.0.1:1/kelvo/kelvonet.xml";  // nothing listens there

  TNewsFeed news;
  news.Check(nullptr, setup);
  // Neither fetch worked and no kelvo.xml exists, so the seven built-in entries are used, each
  // with text and an http link.
  EXPECT_EQ(news.FeedEntries.size(), 7);
  for (const TAdInfo& entry : news.FeedEntries) {
    EXPECT_FALSE(entry.Info.isEmpty());
    EXPECT_TRUE(entry.Url.startsWith("http://")) << entry.Url.toStdString();
  }
  // No version is known, so no upgrade question can come.
  EXPECT_TRUE(news.LatestVersion.isEmpty());
  EXPECT_FALSE(QFile::exists(Local("kelvonet.xml")));

  // An earlier run kept a copy that announces a newer version: its entries, no question.
  const QByteArray kept = Feed("9.0", "3", {"a", "b", "c"}, {"http://a", "http://b", "http://c"});
  WriteBytes(Local("kelvo.xml"), kept);
  news.Check(nullptr, setup);
  ASSERT_EQ(news.FeedEntries.size(), 3);
  EXPECT_EQ(news.FeedEntries[2].Info, "c");
  EXPECT_EQ(news.FeedEntries[2].Url, "http://c");
  EXPECT_EQ(news.LatestVersion, "9.0");
  EXPECT_TRUE(desktop.Messages.empty());
  EXPECT_EQ(FileBytes(Local("kelvo.xml")), kept);

  // An HTTP error is the same as no server, and leaves the earlier fetched copy alone.
  WriteBytes(Local("kelvonet.xml"), "earlier");
  server.Serve("/kelvo/kelvonet.xml", "gone", 404);
  // Setup() again, so this fetch reaches the server and gets the 404; the entries stay the three
  // read from kelvo.xml.
  news.Check(nullptr, Setup());
  EXPECT_EQ(news.FeedEntries.size(), 3);
  EXPECT_EQ(FileBytes(Local("kelvonet.xml")), "earlier");
  EXPECT_TRUE(desktop.Messages.empty());
}

TEST_F(NewsFeedTest, FeedWithoutUsableVersionOrCountStopsTheCheck) {
  // Each case breaks the first read. A wrong root makes the version lookup empty, and a comma is
  // no decimal point. A word as count fails the integer parse, and non-XML makes ReadFeedValue
  // return "error", which the version parse rejects.
  struct Case {
    QByteArray feed;
    const char* message;
  } cases[] = {
      {Feed("3.4", "2", {"x", "y"}, {}, "OtherPackage"), "'' is not a valid floating point value"},
      {Feed("", "2", {"x", "y"}, {}), "'' is not a valid floating point value"},
      {Feed("3,4", "2", {"x", "y"}, {}), "'3,4' is not a valid floating point value"},
      {Feed("3.3", "two", {"x", "y"}, {}), "'two' is not a valid integer value"},
      {"this is not XML", "'error' is not a valid floating point value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    server.Requests.clear();
    server.Serve("/kelvo/kelvonet.xml", c.feed);
    TNewsFeed news;
    // Entries set beforehand must survive the throw, which shows that Check parses before it
    // touches FeedEntries.
    news.FeedEntries = {{"kept", "http://kept"}};
    try {
      news.Check(nullptr, Setup());
      ADD_FAILURE() << "no error";
    } catch (const FFmpegException& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_EQ(server.Requests.size(), 1);  // no second fetch
    ASSERT_EQ(news.FeedEntries.size(), 1);
    EXPECT_EQ(news.FeedEntries[0].Info, "kept");
    EXPECT_TRUE(desktop.Messages.empty());
  }
}

TEST_F(NewsFeedTest, CountBeyondTheFileMakesNoMillionEntries) {
  // A count of 2000000000 with only row0 present: Check must not build one entry per counted row,
  // so at most 3 come back and the first is the real row.
  server.Serve("/kelvo/kelvonet.xml", Feed("3.3", "2000000000", {"only"}, {"http://only"}));
  TNewsFeed news;
  news.Check(nullptr, Setup());
  ASSERT_LE(news.FeedEntries.size(), 3);
  EXPECT_EQ(news.FeedEntries[0].Info, "only");
}

TEST_F(NewsFeedTest, SilentServerGivesUpAfterTheReadTimeOutWhileTheEventLoopRuns) {
  server.Silent = true;
  TFeedSetup setup = Setup();
  // 1500 ms instead of the default 15000, which is checked at the end, so the wait stays short.
  setup.ReadTimeoutMs = 1500;
  // A 50 ms timer counts ticks to show that the wait keeps the event loop running: 1500 ms gives
  // about 30 ticks, and at least 15 are required.
  int ticks = 0;
  QTimer timer;
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start();
  QElapsedTimer clock;
  clock.start();
  TNewsFeed news;
  EXPECT_FALSE(news.Check(nullptr, setup));
  const qint64 waited = clock.elapsed();
  EXPECT_GE(waited, 1400);
  EXPECT_LT(waited, 10000);
  EXPECT_GE(ticks, 15) << "the main thread stopped serving its timers while waiting";
  // After the timeout the seven built-in entries are used, and no copy of the feed is written.
  EXPECT_EQ(news.FeedEntries.size(), 7);
  EXPECT_FALSE(QFile::exists(Local("kelvonet.xml")));
  EXPECT_EQ(TFeedSetup().ReadTimeoutMs, 15000);
}

TEST_F(NewsFeedTest, YesFetchesThePackageAndHandsItToTheSystem) {
  server.Serve("/kelvo/kelvonet.xml", Feed("3.4", "1", {"x"}, {"http://x"}));
  const QByteArray package(250000, 'p');
  server.Serve("/download/kelvo-video-converter.deb", package);
  // Yes answers the upgrade question and Ok the download window's report.
  desktop.Answers = {TMsgResult::Yes, TMsgResult::Ok};
  TNewsFeed news;
  EXPECT_TRUE(news.Check(nullptr, Setup()));
  // The package is saved in DownloadFolder under the setup's AppTitle plus .deb.
  const QString saved = QString::fromStdString(dir.File("downloads/Kelvo Video Converter.deb"));
  EXPECT_EQ(FileBytes(saved), package);
  ASSERT_EQ(desktop.Messages.size(), 2u);
  EXPECT_EQ(desktop.Messages[1].Text, "OK");
  // The saved package is handed to the system as a file URL.
  EXPECT_EQ(desktop.OpenedUrls, QStringList{QUrl::fromLocalFile(saved).toString()});
  EXPECT_FALSE(QFile::exists(Local("kelvo.xml")));  // the check ends with the upgrade

  // Without the package the browser is given the address instead, and nothing is saved.
  desktop.Messages.clear();
  desktop.OpenedUrls.clear();
  QFile::remove(saved);
  // An empty 200 body makes the download fail, so the browser is given DownloadURL itself.
  server.Serve("/download/kelvo-video-converter.deb", "", 200);
  desktop.Answers = {TMsgResult::Yes, TMsgResult::Ok};
  EXPECT_TRUE(news.Check(nullptr, Setup()));
  ASSERT_EQ(desktop.Messages.size(), 2u);
  EXPECT_EQ(desktop.Messages[1].Text, "Can't download file!");
  EXPECT_EQ(desktop.OpenedUrls, QStringList{Setup().DownloadURL});
  EXPECT_FALSE(QFile::exists(saved));
}

using FeedMainWindowTest = NewsFeedTest;

TEST_F(FeedMainWindowTest, EachShowChecksAndYesClosesWithoutTheExitQuestion) {
  const TMainWindowOptions options = WindowOptions();

  server.Serve("/kelvo/kelvonet.xml", Feed("3.3", "1", {"same version"}, {"http://same"}));
  {
    // The window checks the feed when it is shown; qWait lets that check run.
    TfrmMain window(options);
    window.show();
    QTest::qWait(50);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(desktop.Messages.empty());
    ASSERT_EQ(window.NewsFeed.FeedEntries.size(), 1);
    EXPECT_EQ(window.NewsFeed.FeedEntries[0].Info, "same version");
    EXPECT_EQ(window.NewsFeed.LatestVersion, "3.3");
    // The copies sit beside the settings file.
    EXPECT_TRUE(QFile::exists(Local("kelvo.xml")));
    // Yes answers the exit question that close asks when the window is not closing for an upgrade.
    desktop.Answers = {TMsgResult::Yes};
    window.close();
  }

  server.Serve("/kelvo/kelvonet.xml", Feed("3.4", "1", {"x"}, {"http://x"}));
  desktop.Messages.clear();
  desktop.Answers = {TMsgResult::Yes};  // the upgrade; the download's report takes the default
  TfrmMain window(options);
  window.show();
  // QTRY_VERIFY runs the event loop until the window hides itself after the accepted upgrade.
  QTRY_VERIFY(!window.isVisible());
  EXPECT_TRUE(window.CloseForUpgrade);
  ASSERT_FALSE(desktop.Messages.empty());
  EXPECT_EQ(desktop.Messages[0].Caption, "Warning - New Version Available for Download.");
  for (const auto& message : desktop.Messages) EXPECT_NE(message.Text, "Do you really want to exit?");
  // The edition's package address is not reachable from a test: the browser gets it.
  EXPECT_EQ(desktop.OpenedUrls, QStringList{Edition().DownloadURL});
}

TEST_F(FeedMainWindowTest, UnusableVersionGoesToTheErrorDisplayAndTheWindowStays) {
  const TMainWindowOptions options = WindowOptions();
  // Root "Package" makes the version lookup empty, so the check throws. The window shows that
  // message with a full stop added and a warning icon, stays open, and keeps no entries.
  server.Serve("/kelvo/kelvonet.xml", Feed("3.4", "1", {"x"}, {}, "Package"));
  TfrmMain window(options);
  window.show();
  QTest::qWait(50);
  EXPECT_TRUE(window.isVisible());
  ASSERT_EQ(desktop.Messages.size(), 1u);
  EXPECT_EQ(desktop.Messages[0].Text, "'' is not a valid floating point value.");
  EXPECT_EQ(desktop.Messages[0].Icon, TMsgIcon::Warning);
  EXPECT_TRUE(window.NewsFeed.FeedEntries.isEmpty());
  desktop.Answers = {TMsgResult::Yes};
  window.close();
}

}  // namespace
