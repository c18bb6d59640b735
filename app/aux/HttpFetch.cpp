/*
 * Get waits for one reply in a nested event loop, keeping the body only on success; reply_ holds
 * the running reply so Abort, called from within that loop, can end it.
 */
#include "aux/HttpFetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

THttpFetch::THttpFetch(bool userInput, QObject* parent) : QObject(parent), userInput_(userInput) {}

bool THttpFetch::Get(const QString& url, int readTimeoutMs) {
  data_.clear();
  QNetworkAccessManager manager;
  QNetworkRequest request{QUrl(url)};
  request.setTransferTimeout(readTimeoutMs);
  QNetworkReply* reply = manager.get(request);
  reply_ = reply;
  QEventLoop loop;
  connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  connect(reply, &QNetworkReply::downloadProgress, this, &THttpFetch::Progress);
  // A reply already finished would never signal again, so the loop is skipped.
  if (!reply->isFinished())
    loop.exec(userInput_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  // Cleared before the reply is deleted, so a later Abort touches nothing.
  reply_ = nullptr;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A reply without an HTTP status reads as 0 and fails too.
  const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
  if (ok) data_ = reply->readAll();
  delete reply;
  return ok;
}

void THttpFetch::Abort() {
  if (reply_) reply_->abort();
}

bool SaveWhole(const QString& file, const QByteArray& bytes) {
  QSaveFile out(file);
  return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

bool FetchToFile(const QString& url, const QString& file, int readTimeoutMs) {
  THttpFetch fetch;
  return fetch.Get(url, readTimeoutMs) && SaveWhole(file, fetch.Data());
}
