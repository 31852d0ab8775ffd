#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include "ServiceConfig.h"

class QTcpSocket;
class QTimer;

namespace qvpsync {

// What a request head allows: 0 and the body's length, or the HTTP status to refuse it with.
struct THeadVerdict {
  int Status = 0;
  qint64 BodyLength = 0;
};

// Reads one request head (the request line and the header lines, each ended by CR LF, and the
// empty line) strictly, as RFC 9112 lets a server: a request line of a method, a target and
// HTTP/1.0 or HTTP/1.1; header names of token characters directly followed by the colon; no
// folded lines, no control characters in values, one Host (required with HTTP/1.1), at most one
// Content-Length of digits; no Upgrade and no CONNECT, since the bytes that follow would no longer
// be requests. Anything else is 400. A body is sent with Content-Length only: a Transfer-Encoding
// whose last coding is chunked is 411, any other is 400, and so are both headers at once. A body
// over `maxBody` is 413.
THeadVerdict CheckRequestHead(const QByteArray& head, qint64 maxBody);

class TRequestGuard;

// The open connections of the HTTP front, counted in all and per address, each with the guard
// that reads its bytes before the HTTP parser does. Lives on the service's HTTP thread.
class TConnectionTable final : public QObject {
public:
  TConnectionTable(const TServiceConfig& config, QObject* parent);

  // True when one more connection from `peer` stays within both caps.
  bool MayAccept(const QHostAddress& peer) const;
  // Counts `socket` until it is destroyed and puts a guard on it. Requires: called before the
  // HTTP layer connects to the socket's readyRead, so the guard sees every byte first.
  void Adopt(QTcpSocket* socket);
  // The guard of an adopted socket, or null.
  TRequestGuard* GuardOf(QTcpSocket* socket) const { return FGuards.value(socket); }
  int Count() const noexcept { return FTotal; }

  // The peer of a connection not yet wrapped in a socket; null when it cannot be read.
  static QHostAddress PeerOf(qintptr descriptor);

private:
  static QString Key(const QHostAddress& peer);

  TServiceConfig FConfig;
  int FTotal = 0;
  QHash<QString, int> FPerAddress;
  QHash<QTcpSocket*, TRequestGuard*> FGuards;
};

// Watches the bytes of one connection before the HTTP parser takes them: checks each request
// head (CheckRequestHead) and counts off its body, so a refused request never reaches the parser,
// which holds a whole body in memory; closes a connection whose head does not arrive whole in
// time, and one on which nothing moves for the idle time while no call of it is being answered.
class TRequestGuard final : public QObject {
public:
  TRequestGuard(QTcpSocket* socket, const TServiceConfig& config);

  // The server answers a call of this connection (true) or has none open (false): the idle
  // time runs only in between.
  void SetBusy(bool busy);

private:
  static constexpr qsizetype MaxHead = 64 * 1024;

  void Inspect();
  void Touch();
  void AcknowledgeAtOnce();
  void Refuse(int status);
  void Close();

  QTcpSocket* FSocket;
  qint64 FMaxBody;
  int FIdleMs;
  QTimer* FHeadTimer;
  QTimer* FIdleTimer;
  QByteArray FHead;
  char FPrevious = 0;  // the head's last byte so far, for CR LF pairs split across reads
  qint64 FBodyLeft = 0;
  bool FBusy = false;
  bool FRefused = false;
};

}  // namespace qvpsync
