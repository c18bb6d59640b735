#pragma once
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <utility>

// A small HTTP server on 127.0.0.1 for tests, served by the main thread's event loop.
class THttpServer : public QObject {
public:
  THttpServer();
  QString Url(const QString& path) const;
  // Answers GET path with the body and status; other paths get 404.
  void Serve(const QString& path, const QByteArray& body, int status = 200);
  // Accepts connections and never answers.
  bool Silent = false;
  QStringList Requests;  // paths asked for, in order

private:
  void Answer(class QTcpSocket* socket);

  QTcpServer server_;
  QMap<QString, std::pair<int, QByteArray>> pages_;
};
