#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <deque>
#include <map>
#include <optional>

namespace qvpsync::test {

// What the proxy does with one call of an operation instead of forwarding it.
struct TFault {
  enum class TKind { Code, EmptyBody, SoapFault, Drop, Stall, DelayThenForward };
  TKind Kind = TKind::Code;
  int Code = 0;     // TKind::Code: the result code answered (other outputs empty)
  int DelayMs = 0;  // TKind::DelayThenForward
};

// An HTTP proxy on loopback in front of a real qvpsync-service. Calls are forwarded unchanged
// unless a fault is scripted for the operation; each scripted fault is used once, in order.
// Serves on the thread that runs the client's event loop (the client's waits process its sockets).
class TFaultProxy : public QObject {
public:
  explicit TFaultProxy(QUrl target);
  QUrl Endpoint() const;
  void Script(const QString& operation, TFault fault, int times = 1);
  // Scripted for every call of the operation from now on.
  void Always(const QString& operation, TFault fault);
  // The operations called, in order (faulted ones included).
  const QStringList& Calls() const { return FCalls; }
  int CallCount(const QString& operation) const {
    return static_cast<int>(FCalls.count(operation));
  }
  // The SOAP body of the operation's last call.
  QByteArray LastBody(const QString& operation) const {
    const auto it = FBodies.find(operation);
    return it == FBodies.end() ? QByteArray() : it->second;
  }

private:
  void Serve(class QTcpSocket* socket);
  QByteArray Forward(const QByteArray& request);

  QUrl FTarget;
  QTcpServer FServer;
  std::map<QString, std::deque<TFault>> FScript;
  std::map<QString, TFault> FAlways;
  QStringList FCalls;
  std::map<QString, QByteArray> FBodies;
  std::map<class QTcpSocket*, QByteArray> FBuffers;
};

}  // namespace qvpsync::test
