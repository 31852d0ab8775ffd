#include "ServiceConnections.h"

#include <QList>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool IsToken(QByteArrayView text) {
  if (text.isEmpty())
    return false;
  for (char c : text) {
    if (!IsTokenChar(c))
      return false;
  }
  return true;
}

// Field values may carry visible characters, blanks, tabs and bytes above 127; never other
// control characters (a CR or LF here would end the line for one reader and not for another).
bool IsFieldValue(QByteArrayView value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F)
      return false;
  }
  return true;
}

QByteArrayView TrimBlanks(QByteArrayView v) {
  while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t'))
    v = v.sliced(1);
  while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t'))
    v.chop(1);
  return v;
}

const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "400 Bad Request";
    case 408:
      return "408 Request Timeout";
    case 411:
      return "411 Length Required";
    case 413:
      return "413 Payload Too Large";
    case 431:
      return "431 Request Header Fields Too Large";
  }
  return "500 Internal Server Error";
}

}  // namespace

THeadVerdict CheckRequestHead(const QByteArray& head, qint64 maxBody) {
  constexpr THeadVerdict Bad{400, 0};
  if (!head.endsWith("\r\n\r\n"))
    return Bad;
  const QList<QByteArray> lines = head.chopped(4).split('\n');
  // Every line but the last still ends with its CR (bare CR and LF are refused as they arrive).
  const auto line = [&](qsizetype i) {
    QByteArrayView l(lines[i]);
    return i + 1 < lines.size() ? l.chopped(1) : l;
  };

  const QList<QByteArray> request = line(0).toByteArray().split(' ');
  if (request.size() != 3 || !IsToken(request[0]) || request[1].isEmpty() ||
      (request[2] != "HTTP/1.1" && request[2] != "HTTP/1.0") || request[0] == "CONNECT")
    return Bad;
  for (char c : request[1]) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F)
      return Bad;
  }

  int hosts = 0;
  bool hasLength = false, hasCoding = false;
  qint64 length = 0;
  QByteArray lastCoding;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArrayView l = line(i);
    if (l.startsWith(' ') || l.startsWith('\t'))
      return Bad;  // a folded line
    const qsizetype colon = l.indexOf(':');
    if (colon <= 0 || !IsToken(l.first(colon)))
      return Bad;
    const QByteArray name = l.first(colon).toByteArray().toLower();
    const QByteArrayView value = TrimBlanks(l.sliced(colon + 1));
    if (!IsFieldValue(value))
      return Bad;
    if (name == "content-length") {
      if (hasLength || value.isEmpty() || value.size() > 18)
        return Bad;
      for (char c : value) {
        if (c < '0' || c > '9')
          return Bad;
      }
      hasLength = true;
      length = value.toLongLong();
    } else if (name == "transfer-encoding") {
      hasCoding = true;
      const QList<QByteArray> codings = value.toByteArray().split(',');
      lastCoding = codings.last().trimmed().toLower();
    } else if (name == "host") {
      ++hosts;
    } else if (name == "upgrade") {
      return Bad;
    }
  }
  if (hosts > 1 || (hosts == 0 && request[2] == "HTTP/1.1"))
    return Bad;
  if (hasCoding)
    return {hasLength || lastCoding != "chunked" ? 400 : 411, 0};
  if (length > maxBody)
    return {413, 0};
  return {0, length};
}

TConnectionTable::TConnectionTable(const TServiceConfig& config, QObject* parent)
    : QObject(parent), FConfig(config) {}

QString TConnectionTable::Key(const QHostAddress& peer) {
  // An IPv4 client of a dual-stack socket arrives as ::ffff:a.b.c.d: the same address.
  bool isV4 = false;
  const quint32 v4 = peer.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : peer.toString();
}

bool TConnectionTable::MayAccept(const QHostAddress& peer) const {
  return FTotal < FConfig.MaxConnections &&
         FPerAddress.value(Key(peer)) < FConfig.MaxConnectionsPerAddress;
}

void TConnectionTable::Adopt(QTcpSocket* socket) {
  const QString key = Key(socket->peerAddress());
  ++FTotal;
  ++FPerAddress[key];
  FGuards.insert(socket, new TRequestGuard(socket, FConfig));
  connect(socket, &QObject::destroyed, this, [this, socket, key] {
    --FTotal;
    if (--FPerAddress[key] <= 0)
      FPerAddress.remove(key);
    FGuards.remove(socket);
  });
}

QHostAddress TConnectionTable::PeerOf(qintptr descriptor) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return {};
  return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

TRequestGuard::TRequestGuard(QTcpSocket* socket, const TServiceConfig& config)
    : QObject(socket),
      FSocket(socket),
      FMaxBody(config.MaxRequestBytes),
      FIdleMs(config.IdleTimeoutSeconds * 1000),
      FHeadTimer(new QTimer(this)),
      FIdleTimer(new QTimer(this)) {
  connect(socket, &QTcpSocket::readyRead, this, [this] { Inspect(); });
  // An answer that moves counts as life, so a large one read slowly is not cut off.
  connect(socket, &QTcpSocket::bytesWritten, this, [this] { Touch(); });
  FHeadTimer->setSingleShot(true);
  FIdleTimer->setSingleShot(true);
  connect(FHeadTimer, &QTimer::timeout, this, [this] { Refuse(408); });
  connect(FIdleTimer, &QTimer::timeout, this, [this] { Close(); });
  // A new connection (its TLS handshake included) owes its first head at once.
  FHeadTimer->start(config.HeadTimeoutSeconds * 1000);
  FIdleTimer->start(FIdleMs);
}

void TRequestGuard::SetBusy(bool busy) {
  FBusy = busy;
  if (busy)
    FIdleTimer->stop();
  else
    Touch();
}

void TRequestGuard::Touch() {
  if (!FBusy && !FRefused)
    FIdleTimer->start(FIdleMs);
}

void TRequestGuard::Inspect() {
  AcknowledgeAtOnce();
  if (FRefused) {
    FSocket->readAll();  // everything after the refusal is dropped
    return;
  }
  Touch();
  const qint64 available = FSocket->bytesAvailable();
  // Inside a body there is nothing to read: the bytes are counted, not copied.
  if (available <= FBodyLeft) {
    FBodyLeft -= available;
    return;
  }
  const QByteArray fresh = FSocket->peek(available);
  qsizetype pos = 0;
  if (FBodyLeft > 0) {
    pos = qsizetype(FBodyLeft);
    FBodyLeft = 0;
  }
  for (; pos < fresh.size(); ++pos) {
    if (FBodyLeft > 0) {
      const qint64 take = std::min<qint64>(FBodyLeft, fresh.size() - pos);
      FBodyLeft -= take;
      pos += qsizetype(take) - 1;
      continue;
    }
    const char c = fresh[pos];
    if (FHead.isEmpty()) {
      if (!FHeadTimer->isActive())
        FHeadTimer->start();  // the next request has begun: its head is owed in time too
      // Empty lines before a request line are skipped, as the HTTP parser skips them.
      if (c == '\r' || c == '\n')
        continue;
    }
    // A line ends with CR LF only: a lone LF or CR could end a line for the parser and not here.
    if ((c == '\n') != (FPrevious == '\r'))
      return Refuse(400);
    FHead += c;
    FPrevious = c;
    if (FHead.size() > MaxHead)
      return Refuse(431);
    if (c == '\n' && FHead.endsWith("\r\n\r\n")) {
      FHeadTimer->stop();
      const THeadVerdict verdict = CheckRequestHead(FHead, FMaxBody);
      FHead.clear();
      FPrevious = 0;
      if (verdict.Status != 0)
        return Refuse(verdict.Status);
      FBodyLeft = verdict.BodyLength;
    }
  }
}

// Many HTTP clients send a request in several writes with Nagle's algorithm on, so the last
// small piece of a body waits until what went before is acknowledged; a delayed acknowledgement
// then holds every upload for tens of milliseconds. The quick-ack mode lapses by itself, so it
// is asked for again on every read.
void TRequestGuard::AcknowledgeAtOnce() {
#ifdef TCP_QUICKACK
  const int on = 1;
  ::setsockopt(int(FSocket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

// Answers at once, then drops what the client still sends for a few seconds before closing:
// closing at once would reset the connection under a client that is still sending, and it
// would never see the answer.
void TRequestGuard::Refuse(int status) {
  FRefused = true;
  FHeadTimer->stop();
  FIdleTimer->stop();
  FSocket->readAll();
  FSocket->write(QByteArray("HTTP/1.1 ") + StatusText(status) +
                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  QTimer::singleShot(3000, this, [this] { Close(); });
}

// A peer that reads nothing could hold a graceful close open: the socket is dropped outright.
void TRequestGuard::Close() {
  FSocket->abort();
  FSocket->deleteLater();
}

}  // namespace qvpsync
