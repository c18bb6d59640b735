/*
 * A modal window around a fetch made with user input served, so Stop and closing the window stay
 * clickable while Execute waits. Execute shows the window, blocks in the fetch, hides it and,
 * unless stopped, saves the body through SaveWhole and reports the outcome.
 */
#include "aux/DownloadWindow.h"

#include "aux/HttpFetch.h"
#include "shell/Desktop.h"
#include "skin/Controls.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

TfrmDownload::TfrmDownload(QWidget* parent) : QDialog(parent), fetch_(new THttpFetch(true, this)) {
  setObjectName("frmDownload");
  setWindowTitle("Download");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  lblStatus = Named<QLabel>("lblStatus", this, "Downloading the new version...");
  pb1 = Named<QProgressBar>("pb1", this);
  // A 0..0 range shows a busy bar until a total is known.
  pb1->setRange(0, 0);
  btnStop = Named<QPushButton>("btnStop", this, "&Stop");
  layout->addWidget(lblStatus);
  layout->addWidget(pb1);
  layout->addWidget(btnStop, 0, Qt::AlignRight);
  setMinimumWidth(360);
  connect(btnStop, &QPushButton::clicked, this, &TfrmDownload::Stop);
  // The bar counts hundreds of bytes, so that a package of any size fits its range.
  connect(fetch_, &THttpFetch::Progress, this, [this](qint64 received, qint64 total) {
    // E.g. a total of 250,000,000 bytes gives a maximum of 2,500,000; the INT_MAX clamp covers
    // totals beyond that.
    if (total > 0) pb1->setRange(0, static_cast<int>(std::min<qint64>(total / 100, INT_MAX)));
    // While the total is unknown the maximum stays 0, so the value stays 0.
    pb1->setValue(static_cast<int>(std::min<qint64>(received / 100, pb1->maximum())));
  });
}

QString TfrmDownload::Execute(const QString& url, const QString& folder, const QString& appTitle) {
  stopped_ = false;
  pb1->setRange(0, 0);
  show();
  const bool fetched = fetch_->Get(url, kReadTimeoutMs);
  hide();
  // A stop gives no message at all.
  if (stopped_) return {};
  const QString target = QDir(folder.isEmpty() ? DefaultDownloadFolder() : folder).filePath(appTitle + ".deb");
  // An empty body is no package: saving it would leave a file that only looks like one.
  const bool saved = fetched && !fetch_->Data().isEmpty() && QDir().mkpath(QFileInfo(target).absolutePath()) &&
                     SaveWhole(target, fetch_->Data());
  if (!saved) {
    Desktop().MessageBox(parentWidget(), "Can't download file!", "Warning", TMsgIcon::Warning, TMsgButtons::Ok);
    return {};
  }
  Desktop().MessageBox(parentWidget(), "OK", appTitle, TMsgIcon::Information, TMsgButtons::Ok);
  return target;
}

void TfrmDownload::Stop() {
  stopped_ = true;
  fetch_->Abort();
}

// Esc and the close button go through here too, so they end a running fetch as the Stop button
// does.
void TfrmDownload::reject() {
  Stop();
  QDialog::reject();
}

QString DefaultDownloadFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  return folder.isEmpty() ? QDir::homePath() : folder;
}
