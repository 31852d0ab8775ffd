#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

class QTcpSocket;

namespace qvpsync {

// One HTTP/1.1 connection to the service, kept open between calls, that posts a request body
// and reads the whole answer, waiting in a local event loop. A transfer chunk is a POST of
// hundreds of kilobytes: written here in one piece with Nagle's algorithm off, where Qt's general
// network access feeds an upload to its network thread 16 KiB at a time.
// Plain HTTP or TLS (the system's trusted certificates), no proxy.
class THttpConnection {
public:
  struct TAnswer {
    int Status = 0;
    QByteArray Body;
  };

  explicit THttpConnection(QUrl endpoint);
  ~THttpConnection();
  THttpConnection(const THttpConnection&) = delete;
  THttpConnection& operator=(const THttpConnection&) = delete;

  // POSTs `body` with the given content type and SOAPAction header. `idle` bounds every wait
  // (connecting, the TLS handshake, each piece of the answer); it is never zero. A connection
  // that drops before the first byte of the answer is opened again and the request sent once
  // more. Throws ESoapTransportError when no complete answer comes; any HTTP status is an answer.
  TAnswer Post(const QByteArray& contentType, const QByteArray& soapAction, const QByteArray& body,
               std::chrono::milliseconds idle);

  // The most an answer may hold; a larger one is refused rather than read into memory.
  static constexpr qsizetype MaxAnswerBytes = 256 * 1024 * 1024;

private:
  enum class TOutcome { Answered, DroppedBeforeAnswer };
  void Open(int idleMs);
  TOutcome Exchange(const QByteArray& request, const QByteArray& body, int idleMs, TAnswer& answer);

  QUrl FEndpoint;
  QByteArray FTarget;  // path and query, as the request line carries them
  QByteArray FHost;    // the Host header
  std::unique_ptr<QTcpSocket> FSocket;
  // The last sized answer's body, shared with the caller; its memory serves the next answer
  // once the caller has let go of it.
  QByteArray FBody;
};

}  // namespace qvpsync
