// The floor of the HTTP libraries under the sync web service: the same requests as a chunked
// transfer (COUNT calls of BYTES each way), with nothing behind them but a fixed answer. Driven by
// bench/service_compare.sh:
//   qvpsync_bench_httpfloor serve PORT     a bare Qt HttpServer: a POST to /N is answered with N
//                                          bytes
//   qvpsync_bench_httpfloor call URL UP DOWN COUNT
//                                          COUNT POSTs of UP bytes answered with DOWN bytes,
//                                          through the service client's transport; prints seconds

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <cstdlib>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "webservice/SoapTransport.h"

using namespace qvpsync;
using namespace Qt::Literals::StringLiterals;

namespace {

// Answers as the service's HTTP front does (status line, type and length in one write, then the
// body), without reading the call.
class TBareServer final : public QAbstractHttpServer {
protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    const QByteArray body(request.url().path().mid(1).toLongLong(), 'A');
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n");
    socket->write(body);
    return true;
  }
  void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}
};

// The service's socket settings: no Nagle delay on answers, acknowledgements at once.
class TQuickAckServer final : public QTcpServer {
protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, socket, [socket] {
      const int on = 1;
      ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    });
    addPendingConnection(socket);
  }
};

int Serve(quint16 port) {
  auto* tcp = new TQuickAckServer;
  if (!tcp->listen(QHostAddress::LocalHost, port))
    return std::fprintf(stderr, "cannot listen on %u\n", unsigned(port)), 2;
  TBareServer server;
  server.bind(tcp);
  return QCoreApplication::exec();
}

int Call(const QString& url, qsizetype up, qsizetype down, int count) {
  TSoapHttpSettings settings;
  settings.Endpoint = QUrl(url + u"/%1"_s.arg(down));
  TQtSoapTransport transport(settings);
  const QByteArray body(up, 'B');
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < count; ++i) {
    if (transport.Post(u"urn:floor#Call"_s, body).size() != down)
      return std::fprintf(stderr, "short answer\n"), 1;
  }
  std::printf("%.3f\n", t.elapsed() / 1000.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == u"serve")
    return Serve(quint16(args[2].toUInt()));
  if (args.size() == 6 && args[1] == u"call")
    return Call(args[2], args[3].toLongLong(), args[4].toLongLong(), args[5].toInt());
  std::fprintf(stderr, "usage: qvpsync_bench_httpfloor serve PORT | call URL UP DOWN COUNT\n");
  return 2;
}
