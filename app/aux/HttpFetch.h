#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkReply;

// Fetches one address over HTTP into memory. The caller's thread waits in a local event loop, so windows
// keep painting and timers keep firing meanwhile.
class THttpFetch : public QObject {
  Q_OBJECT
public:
  // userInput: whether clicks and keys are served while waiting. Without them nothing can re-enter the
  // caller (a close of the window that runs the fetch, say).
  explicit THttpFetch(bool userInput = false, QObject* parent = nullptr);

  // True when the whole body arrived with a success status. readTimeoutMs: the longest wait for the next
  // bytes, from the request on.
  bool Get(const QString& url, int readTimeoutMs);
  const QByteArray& Data() const { return data_; }
  // Ends a running Get, which then fails.
  void Abort();

signals:
  // Bytes received so far and the expected size (-1 when the server did not tell).
  void Progress(qint64 received, qint64 total);

private:
  bool userInput_;
  QByteArray data_;
  QNetworkReply* reply_ = nullptr;  // while Get runs
};

// Fetches the address and saves the bytes unchanged to the file, replacing it whole. Any failure leaves the
// file as it was and gives false.
bool FetchToFile(const QString& url, const QString& file, int readTimeoutMs);
// Writes the bytes to the file through a temporary file, so a failure never leaves half a file.
bool SaveWhole(const QString& file, const QByteArray& bytes);
