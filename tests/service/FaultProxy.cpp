/*
 * Acts as a loopback HTTP proxy for SOAP calls, forwarding each complete request to the service or
 * answering it with a scripted fault. Bytes from each client socket collect in a per-socket buffer
 * until CompleteRequest finds the headers and the Content-Length body. Serve then names the
 * operation from the body, records the call and its body, and picks a fault: a queued one from
 * Script first, else a standing one from Always, else none. Forward relays the request over a
 * blocking socket and rewrites the answer to close the connection; every path except Drop and
 * Stall writes one answer and disconnects.
 */
#include "FaultProxy.h"

#include <QTcpSocket>
#include <QThread>

#include "webservice/SoapCodec.h"

namespace qvpsync::test {

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray HttpAnswer(int status, const QByteArray& body) {
  // Any status but 200 reads "Error"; the length comes from the body, so an empty body gives
  // "Content-Length: 0".
  return "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") +
         "\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The whole request once it is there, else empty.
QByteArray CompleteRequest(const QByteArray& data, QByteArray* body) {
  const qsizetype end = data.indexOf("\r\n\r\n");
  if (end < 0)
    return {};
  // Without a Content-Length header the length stays 0 and the request ends at the blank line;
  // mid(15) skips the header name and its colon.
  qsizetype length = 0;
  for (const QByteArray& line : data.left(end).split('\n'))
    if (line.toLower().startsWith("content-length:"))
      length = line.mid(15).trimmed().toLongLong();
  // For example, headers ending at 100 with length 20 need at least 124 bytes; fewer means waiting
  // for the next readyRead.
  if (data.size() < end + 4 + length)
    return {};
  *body = data.mid(end + 4, length);
  return data.left(end + 4 + length);
}

}  // namespace

TFaultProxy::TFaultProxy(QUrl target) : FTarget(std::move(target)) {
  // Port 0 lets the system choose a free port, which Endpoint reports.
  FServer.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&FServer, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
      // Parenting ties each socket's lifetime to the proxy.
      socket->setParent(this);
      QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
    }
  });
}

QUrl TFaultProxy::Endpoint() const {
  QUrl url = FTarget;
  // Only the port changes; scheme, host and path stay those of the target.
  url.setPort(FServer.serverPort());
  return url;
}

void TFaultProxy::Script(const QString& operation, TFault fault, int times) {
  // Appends times copies to the queue; zero or a negative count adds none.
  for (int i = 0; i < times; ++i)
    FScript[operation].push_back(fault);
}

void TFaultProxy::Always(const QString& operation, TFault fault) {
  // Replaces any earlier standing fault for the operation.
  FAlways[operation] = fault;
}

void TFaultProxy::Serve(QTcpSocket* socket) {
  QByteArray& buffer = FBuffers[socket];
  buffer += socket->readAll();
  QByteArray body;
  const QByteArray request = CompleteRequest(buffer, &body);
  if (request.isEmpty())
    return;
  // The whole buffer is cleared, including any bytes past this request.
  buffer.clear();
  const TSoapOperation* operation = nullptr;
  try {
    // A body that cannot be parsed leaves operation null, and the call is recorded under an empty
    // name.
    operation = ReadSoapRequest(body).Operation;
  } catch (const ESoapFault&) {
  }
  const QString name = operation ? operation->Name : QString();
  FCalls.append(name);
  FBodies[name] = body;
  std::optional<TFault> fault;
  // Queued faults win; the standing fault applies only once the operation's queue is empty.
  if (auto it = FScript.find(name); it != FScript.end() && !it->second.empty()) {
    fault = it->second.front();
    it->second.pop_front();
  } else if (auto always = FAlways.find(name); always != FAlways.end()) {
    fault = always->second;
  }
  QByteArray answer;
  if (!fault) {
    answer = Forward(request);
  } else {
    switch (fault->Kind) {
      case TFault::TKind::Code: {
        TSoapValues values;
        // The code goes into "return" only for integer-result operations and into ErrorCode only
        // where the operation has that part.
        if (operation->Result == TSoapType::Integer)
          values.Set(u"return"_s, qint32(fault->Code));
        if (operation->FindPart(u"ErrorCode"))
          values.Set(u"ErrorCode"_s, qint32(fault->Code));
        answer = HttpAnswer(200, WriteSoapResponse(*operation, values));
        break;
      }
      case TFault::TKind::EmptyBody:
        answer = HttpAnswer(200, {});
        break;
      case TFault::TKind::SoapFault:
        answer =
            HttpAnswer(500, WriteSoapFault(SoapServerFault, u"The service cannot answer now."_s));
        break;
      case TFault::TKind::Drop:
        // Closes with no answer; returning skips the write below.
        socket->abort();
        return;
      case TFault::TKind::Stall:
        return;  // never answers; the client's timeout ends the call
      case TFault::TKind::DelayThenForward:
        // Blocks this thread for DelayMs before forwarding.
        QThread::msleep(static_cast<unsigned long>(fault->DelayMs));
        answer = Forward(request);
        break;
    }
  }
  socket->write(answer);
  socket->flush();
  socket->disconnectFromHost();
}

QByteArray TFaultProxy::Forward(const QByteArray& request) {
  // Blocking on purpose: the service is another process, and the answer must be complete before
  // this handler returns to the client's event loop.
  QTcpSocket upstream;
  upstream.connectToHost(u"127.0.0.1"_s, static_cast<quint16>(FTarget.port()));
  // A service that cannot be reached within 10 seconds gets a 502 with an empty body.
  if (!upstream.waitForConnected(10000))
    return HttpAnswer(502, {});
  QByteArray rewritten = request;
  // Both spellings are rewritten so that the service closes the connection after answering.
  rewritten.replace("Connection: Keep-Alive", "Connection: close");
  rewritten.replace("Connection: keep-alive", "Connection: close");
  upstream.write(rewritten);
  upstream.waitForBytesWritten(10000);
  QByteArray answer;
  // Reads until headers and body are complete; with no Content-Length it reads until the service
  // closes or 30 seconds pass without data.
  while (upstream.waitForReadyRead(30000)) {
    answer += upstream.readAll();
    const qsizetype end = answer.indexOf("\r\n\r\n");
    if (end < 0)
      continue;
    // -1 marks a missing header here, unlike the 0 in CompleteRequest.
    qsizetype length = -1;
    for (const QByteArray& line : answer.left(end).split('\n'))
      if (line.toLower().startsWith("content-length:"))
        length = line.mid(15).trimmed().toLongLong();
    if (length >= 0 && answer.size() >= end + 4 + length)
      break;
  }
  // Our answer always closes the connection, whatever the service said.
  const qsizetype end = answer.indexOf("\r\n\r\n");
  QByteArray head = answer.left(end);
  QByteArray out;
  // Header lines are trimmed and rejoined with CRLF, every Connection line is dropped, and one
  // close header is added.
  for (const QByteArray& line : head.split('\n'))
    if (!line.toLower().startsWith("connection:"))
      out += line.trimmed() + "\r\n";
  return out + "Connection: close\r\n\r\n" + answer.mid(end + 4);
}

}  // namespace qvpsync::test
