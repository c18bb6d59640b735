/*
 * Runs the download window against a local HTTP server. Execute blocks until the transfer ends,
 * returns the saved path on success and an empty string otherwise, and leaves the window hidden.
 * It reports a finished or failed download in one message, but says nothing when it is stopped.
 * The fixture's folder and the title passed to Execute decide where the file must land. The cases
 * are a full save, an empty or 404 body, and a Stop click while the server stays silent.
 */
#include "aux/DownloadWindow.h"

#include "support/AppFixture.h"
#include "support/HttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

class DownloadWindowTest : public AppTest {
protected:
  QString Folder() const { return QString::fromStdString(dir.File("downloads")); }
  // The file name is the title passed to Execute plus .deb, inside the downloads folder.
  QString Package() const { return QDir(Folder()).filePath("Kelvo DivX Converter.deb"); }
  THttpServer server;
};

TEST_F(DownloadWindowTest, SavesThePackageWithTheBarInHundredsOfBytes) {
  // 123456 bytes on a bar counted in hundreds: 123456 / 100 truncates to 1234, which is both the
  // maximum and the final value.
  const QByteArray package(123456, 'k');
  server.Serve("/pkg.deb", package);
  TfrmDownload window;
  EXPECT_EQ(window.btnStop->text(), "&Stop");
  EXPECT_EQ(window.findChild<QProgressBar*>("pb1"), window.pb1);
  EXPECT_EQ(window.Execute(server.Url("/pkg.deb"), Folder(), "Kelvo DivX Converter"), Package());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.pb1->maximum(), 1234);
  EXPECT_EQ(window.pb1->value(), 1234);
  QFile saved(Package());
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), package);
  ASSERT_EQ(desktop.Messages.size(), 1u);
  EXPECT_EQ(desktop.Messages[0].Text, "OK");
}

TEST_F(DownloadWindowTest, FailuresReportAndLeaveNoFile) {
  // An empty body with status 200 must fail in the same way as the 404.
  server.Serve("/empty.deb", "");
  server.Serve("/missing.deb", "no", 404);
  for (const char* path : {"/empty.deb", "/missing.deb"}) {
    SCOPED_TRACE(path);
    desktop.Messages.clear();
    TfrmDownload window;
    EXPECT_TRUE(window.Execute(server.Url(path), Folder(), "Kelvo DivX Converter").isEmpty());
    ASSERT_EQ(desktop.Messages.size(), 1u);
    EXPECT_EQ(desktop.Messages[0].Text, "Can't download file!");
    EXPECT_FALSE(QFile::exists(Package()));
  }
}

TEST_F(DownloadWindowTest, StopEndsAWaitingDownloadAtOnce) {
  // The server takes the request but never answers, so only Stop can end the wait; the 200 ms
  // timer can fire only because Execute runs the event loop while it waits.
  server.Silent = true;
  TfrmDownload window;
  QTimer::singleShot(200, window.btnStop, &QPushButton::click);
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(window.Execute(server.Url("/pkg.deb"), Folder(), "Kelvo DivX Converter").isEmpty());
  // Ending before kReadTimeoutMs shows that Stop cut the wait short rather than the read timeout
  // ending it.
  EXPECT_LT(clock.elapsed(), TfrmDownload::kReadTimeoutMs);
  EXPECT_TRUE(desktop.Messages.empty());
  EXPECT_FALSE(QFile::exists(Package()));
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
