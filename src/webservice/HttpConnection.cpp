#include "webservice/HttpConnection.h"

#include <QEventLoop>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "webservice/SoapTransport.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

constexpr qsizetype MaxHeadBytes = 64 * 1024;

[[noreturn]] void Fail(const QString& reason) {
  throw ESoapTransportError(reason);
}

// Runs a local event loop until the socket moves (bytes read or written, connected, encrypted,
// closed, failed) or `idleMs` pass without it; false on the timeout. The thread's other events
// are served meanwhile, as with Qt's own network access: a window repaints, and a proxy or
// service living in the same thread (as in the tests) answers.
bool AwaitProgress(QTcpSocket& socket, int idleMs) {
  QEventLoop loop;
  const auto moved = [&loop] { loop.exit(0); };
  QObject::connect(&socket, &QIODevice::readyRead, &loop, moved);
  QObject::connect(&socket, &QIODevice::bytesWritten, &loop, moved);
  QObject::connect(&socket, &QAbstractSocket::stateChanged, &loop, moved);
  QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, moved);
  if (auto* tls = qobject_cast<QSslSocket*>(&socket))
    QObject::connect(tls, &QSslSocket::encrypted, &loop, moved);
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
  timer.start(idleMs);
  return loop.exec(QEventLoop::ExcludeUserInputEvents) == 0;
}

// The answer's bytes as they arrive: a buffer with a read position, filled from the socket with
// every wait bounded.
class TAnswerReader {
public:
  TAnswerReader(QTcpSocket& socket, int idleMs) : FSocket(socket), FIdleMs(idleMs) {}

  // Makes at least `n` unread bytes available; false when the connection ends first.
  bool Need(qsizetype n) {
    while (FBuffer.size() - FPos < n) {
      if (!Fill())
        return false;
    }
    return true;
  }

  // The next line without its CR LF; false at the end of the connection.
  bool Line(QByteArray& line) {
    for (;;) {
      const qsizetype end = FBuffer.indexOf("\r\n", FPos);
      if (end >= 0) {
        line = FBuffer.mid(FPos, end - FPos);
        FPos = end + 2;
        return true;
      }
      if (FBuffer.size() - FPos > MaxHeadBytes)
        Fail(u"The service's answer has a line longer than %1 bytes."_s.arg(MaxHeadBytes));
      if (!Fill())
        return false;
    }
  }

  QByteArray Take(qsizetype n) {
    QByteArray out = FBuffer.mid(FPos, n);
    FPos += n;
    return out;
  }

  // Exactly `n` bytes, read straight into the result: a body of hundreds of kilobytes is copied
  // once from the socket, not through the head's buffer. Empty when the connection ends first.
  std::optional<QByteArray> TakeExactly(qsizetype n) {
    QByteArray out;
    if (!TakeExactlyInto(n, out))
      return std::nullopt;
    return out;
  }

  // The same into `out`, whose memory is reused when no one else holds it: the answers of a
  // download, one chunk after the other, land in the same buffer.
  bool TakeExactlyInto(qsizetype n, QByteArray& out) {
    const qsizetype held = std::min(n, FBuffer.size() - FPos);
    if (out.isDetached() && out.capacity() >= n)
      out.resize(n);
    else
      out = QByteArray(n, Qt::Uninitialized);  // nothing worth copying into a new block
    std::copy_n(FBuffer.constData() + FPos, held, out.data());
    FPos += held;
    qsizetype got = held;
    while (got < n) {
      if (!Wait())
        return false;
      const qint64 read = FSocket.read(out.data() + got, n - got);
      if (read < 0)
        return false;
      got += read;
      FReceived += read;
    }
    return true;
  }

  // Everything until the connection ends.
  QByteArray TakeRest() {
    while (Fill()) {
      if (FBuffer.size() - FPos > THttpConnection::MaxAnswerBytes)
        TooLarge();
    }
    return Take(FBuffer.size() - FPos);
  }

  bool Started() const { return FReceived > 0; }

  [[noreturn]] static void TooLarge() {
    Fail(u"The service's answer is larger than %1 bytes."_s.arg(THttpConnection::MaxAnswerBytes));
  }

private:
  // Until bytes can be read; false when the connection has ended.
  bool Wait() {
    while (FSocket.bytesAvailable() == 0) {
      if (FSocket.state() != QAbstractSocket::ConnectedState)
        return false;  // closed by the service
      if (!AwaitProgress(FSocket, FIdleMs))
        Fail(u"The service did not answer within %1 ms."_s.arg(FIdleMs));
    }
    return true;
  }

  // Reads a piece into the buffer, small enough that a body behind the head stays in the
  // socket for TakeExactly.
  bool Fill() {
    if (FPos > 0 && FPos == FBuffer.size()) {
      FBuffer.clear();
      FPos = 0;
    }
    if (!Wait())
      return false;
    const qsizetype before = FBuffer.size();
    FBuffer.resize(before + PieceBytes);
    const qint64 read = FSocket.read(FBuffer.data() + before, PieceBytes);
    FBuffer.resize(before + std::max<qint64>(read, 0));
    if (read < 0)
      return false;
    FReceived += read;
    return true;
  }

  static constexpr qsizetype PieceBytes = 16 * 1024;

  QTcpSocket& FSocket;
  int FIdleMs;
  QByteArray FBuffer;
  qsizetype FPos = 0;
  qint64 FReceived = 0;
};

struct THead {
  int Status = 0;
  bool KeepAlive = true;
  bool Chunked = false;
  qint64 Length = -1;  // none given
};

// The status line and header fields; false when the connection ended before any of it.
bool ReadHead(TAnswerReader& reader, THead& head) {
  QByteArray line;
  if (!reader.Line(line))
    return false;
  // "HTTP/1.1 200 OK"
  const QList<QByteArray> status = line.split(' ');
  bool ok = false;
  head.Status = status.size() >= 2 ? status[1].toInt(&ok) : 0;
  if (!line.startsWith("HTTP/1.") || !ok || head.Status < 100 || head.Status > 999)
    Fail(u"The service's answer is not HTTP: %1"_s.arg(QString::fromLatin1(line.left(60))));
  head.KeepAlive = !line.startsWith("HTTP/1.0");
  qsizetype headBytes = line.size();
  for (;;) {
    if (!reader.Line(line))
      Fail(u"The connection closed in the head of the service's answer."_s);
    headBytes += line.size() + 2;
    if (headBytes > MaxHeadBytes)
      Fail(u"The head of the service's answer is larger than %1 bytes."_s.arg(MaxHeadBytes));
    if (line.isEmpty())
      return true;
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
      continue;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed().toLower();
    if (name == "content-length") {
      head.Length = value.toLongLong(&ok);
      if (!ok || head.Length < 0)
        Fail(u"The service's answer has a bad length: %1"_s.arg(QString::fromLatin1(value)));
    } else if (name == "transfer-encoding") {
      head.Chunked = value.endsWith("chunked");
    } else if (name == "connection") {
      if (value.contains("close"))
        head.KeepAlive = false;
      else if (value.contains("keep-alive"))
        head.KeepAlive = true;
    }
  }
}

QByteArray ReadChunkedBody(TAnswerReader& reader) {
  QByteArray body;
  QByteArray line;
  for (;;) {
    if (!reader.Line(line))
      Fail(u"The connection closed in the service's answer."_s);
    bool ok = false;
    const qint64 size = line.split(';').value(0).trimmed().toLongLong(&ok, 16);
    if (!ok || size < 0)
      Fail(u"The service's answer has a bad chunk size: %1"_s.arg(
          QString::fromLatin1(line.left(40))));
    if (size == 0)
      break;
    if (size > THttpConnection::MaxAnswerBytes - body.size())
      TAnswerReader::TooLarge();
    std::optional<QByteArray> piece = reader.TakeExactly(size);
    if (!piece || !reader.Need(2))
      Fail(u"The connection closed in the service's answer."_s);
    body += *piece;
    reader.Take(2);
  }
  // Trailer fields, up to the empty line.
  while (reader.Line(line) && !line.isEmpty()) {
  }
  return body;
}

}  // namespace

THttpConnection::THttpConnection(QUrl endpoint) : FEndpoint(std::move(endpoint)) {
  FTarget = FEndpoint.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (FTarget.isEmpty())
    FTarget = "/";
  FHost = FEndpoint.authority(QUrl::RemoveUserInfo | QUrl::FullyEncoded).toLatin1();
}

THttpConnection::~THttpConnection() = default;

void THttpConnection::Open(int idleMs) {
  const QString scheme = FEndpoint.scheme().toLower();
  const bool tls = scheme == u"https";
  if (!tls && scheme != u"http")
    Fail(u"The address %1 is not an http or https address."_s.arg(FEndpoint.toDisplayString()));
  const quint16 port = quint16(FEndpoint.port(tls ? 443 : 80));
  if (tls && !QSslSocket::supportsSsl())
    Fail(u"TLS is not available on this machine for %1."_s.arg(FEndpoint.toDisplayString()));
  std::unique_ptr<QTcpSocket> socket;
  if (tls) {
    auto tlsSocket = std::make_unique<QSslSocket>();
    tlsSocket->setProxy(QNetworkProxy::NoProxy);
    tlsSocket->connectToHostEncrypted(FEndpoint.host(), port);
    socket = std::move(tlsSocket);
  } else {
    socket = std::make_unique<QTcpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->connectToHost(FEndpoint.host(), port);
  }
  const auto ready = [&socket, tls] {
    return tls ? static_cast<QSslSocket&>(*socket).isEncrypted()
               : socket->state() == QAbstractSocket::ConnectedState;
  };
  while (!ready()) {
    if (socket->state() == QAbstractSocket::UnconnectedState)
      Fail(socket->errorString());
    if (!AwaitProgress(*socket, idleMs))
      Fail(u"No connection to %1 within %2 ms."_s.arg(FEndpoint.host()).arg(idleMs));
  }
  FSocket = std::move(socket);
  // The request goes out in one piece; nothing is gained by waiting to fill a segment.
  FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

THttpConnection::TOutcome THttpConnection::Exchange(const QByteArray& request,
                                                    const QByteArray& body, int idleMs,
                                                    TAnswer& answer) {
  QTcpSocket& socket = *FSocket;
  socket.write(request);
  socket.write(body);
  // Until it is all out, or the connection closed: the service may still have answered (a
  // refusal) before it closed.
  while (socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState) {
    if (!AwaitProgress(socket, idleMs))
      Fail(u"The service took no data for %1 ms."_s.arg(idleMs));
  }
  TAnswerReader reader(socket, idleMs);
  THead head;
  do {
    if (!ReadHead(reader, head)) {
      if (!reader.Started())
        return TOutcome::DroppedBeforeAnswer;
      Fail(u"The connection closed in the service's answer."_s);
    }
  } while (head.Status >= 100 && head.Status < 200);  // interim answers such as 100 Continue
  answer.Status = head.Status;
  if (head.Status == 204 || head.Status == 304) {
    answer.Body.clear();
  } else if (head.Chunked) {
    answer.Body = ReadChunkedBody(reader);
  } else if (head.Length >= 0) {
    if (head.Length > MaxAnswerBytes)
      TAnswerReader::TooLarge();
    if (!reader.TakeExactlyInto(head.Length, FBody))
      Fail(u"The connection closed in the service's answer."_s);
    answer.Body = FBody;
  } else {
    answer.Body = reader.TakeRest();
    head.KeepAlive = false;
  }
  if (!head.KeepAlive)
    FSocket.reset();
  return TOutcome::Answered;
}

THttpConnection::TAnswer THttpConnection::Post(const QByteArray& contentType,
                                               const QByteArray& soapAction, const QByteArray& body,
                                               std::chrono::milliseconds idle) {
  const int idleMs = int(std::clamp<std::chrono::milliseconds::rep>(idle.count(), 1, 24 * 3600000));
  const QByteArray request = "POST " + FTarget + " HTTP/1.1\r\nHost: " + FHost +
                             "\r\nContent-Type: " + contentType + "\r\nSOAPAction: " + soapAction +
                             "\r\nContent-Length: " + QByteArray::number(body.size()) +
                             "\r\nConnection: keep-alive\r\n\r\n";
  // A kept connection the service has closed meanwhile, or one dropped under the request: the
  // request goes once more on a new connection, as the general Qt network access does.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A kept connection is idle: anything to read on it (its end, a reset, stray bytes) means
    // it cannot carry another call.
    if (FSocket &&
        (FSocket->state() != QAbstractSocket::ConnectedState || FSocket->waitForReadyRead(0)))
      FSocket.reset();
    if (!FSocket)
      Open(idleMs);
    TAnswer answer;
    try {
      if (Exchange(request, body, idleMs, answer) == TOutcome::Answered)
        return answer;
    } catch (...) {
      FSocket.reset();  // a half-read answer leaves the connection unusable
      throw;
    }
    FSocket.reset();
  }
  Fail(u"The connection to %1 was closed before the service answered."_s.arg(FEndpoint.host()));
}

}  // namespace qvpsync
