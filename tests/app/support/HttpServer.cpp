/*
 * Serves canned pages on loopback at a port the system picks. Each accepted socket calls Answer on
 * readyRead; Answer waits for the full request head, records the path, and replies from the served
 * pages or with 404, then closes the connection.
 */
#include "support/HttpServer.h"

#include "support/AppFixture.h"

#include <QTcpSocket>

THttpServer::THttpServer() {
  // Fixtures build their server before SetUp: without the application object its socket would never be
  // watched.
  EnsureApplication();
  // Port 0 lets the system choose a free port, which Url reads back.
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      // Parenting the sockets to the server deletes them along with it.
      socket->setParent(this);
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Answer(socket); });
    }
  });
}

QString THttpServer::Url(const QString& path) const {
  return QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

void THttpServer::Serve(const QString& path, const QByteArray& body, int status) { pages_[path] = {status, body}; }

void THttpServer::Answer(QTcpSocket* socket) {
  const QByteArray head = socket->peek(socket->bytesAvailable());
  // peek leaves the bytes in place, so a request that arrives in pieces is parsed whole on a later
  // readyRead.
  if (!head.contains("\r\n\r\n")) return;
  socket->readAll();
  const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
  const QString path = words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
  Requests.append(path);
  // A silent server still records the request before staying quiet.
  if (Silent) return;
  const auto page = pages_.value(path, {404, QByteArray("not here")});
  socket->write("HTTP/1.1 " + QByteArray::number(page.first) + " Answer\r\nContent-Length: " +
                QByteArray::number(page.second.size()) + "\r\nContent-Type: application/octet-stream\r\n" +
                "Connection: close\r\n\r\n" + page.second);
  socket->disconnectFromHost();
}
