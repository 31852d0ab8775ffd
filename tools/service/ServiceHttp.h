#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "LoginThrottle.h"
#include "ServiceConfig.h"
#include "ServiceMetrics.h"
#include "ServiceWorkers.h"

namespace qvpsync {

class IClock;
class TConnectionTable;
class TSyncService;
struct TSoapRequest;

// The service's paths, matched without regard to case.
extern const QString SoapEndpointPath;  // "/scripts/kordosyncwebservice.dll/soap/IKordoSyncService"
extern const QString WsdlPath;          // "/scripts/Kordosyncwebservice.dll/wsdl/IKordoSyncService"

// The WSDL of the interface, generated from the operation table, with `endpoint` as the address.
QByteArray ServiceWsdl(const QString& endpoint);

// HTTP front of the service: POST SOAP to the endpoint, GET the WSDL, and whatever else is added
// with AddRoute. Every request head is read strictly and a request body above the configured
// limit is refused before it is read into memory (TRequestGuard); connections are capped in all
// and per address, and closed when stalled. Sockets are served on the thread that owns the server
// (the service's event loop); the calls are answered by worker threads, one call of a connection
// at a time, and the answers go out in the order of the requests. Logins are slowed down after
// failures (TLoginThrottle) without taking a worker while they wait.
class TServiceHttpServer final : public QAbstractHttpServer {
public:
  // Opens `threads` connections to the store `storeUrl` for the workers; throws EStoreError when
  // the store cannot be opened.
  TServiceHttpServer(const QString& storeUrl, IClock& clock, const TServiceConfig& config,
                     int threads, QObject* parent = nullptr);
  ~TServiceHttpServer() override;  // waits for the calls being answered, drops the others

  // Listens on address:port (0: any free port) over plain HTTP, or over TLS when a certificate
  // and key (PEM files) are given, with only the suites that keep forward secrecy. Returns the
  // port; throws Exception when it cannot listen or read the certificate.
  quint16 Listen(const QHostAddress& address, quint16 port, const QString& certFile = {},
                 const QString& keyFile = {});

  // Runs `job` on a worker thread (maintenance such as the purge).
  void Post(TServiceWorkers::TJob job) { FWorkers->Post(std::move(job)); }

  // What the process counts; its workers' services count into it.
  TServiceMetrics& Metrics() noexcept { return FMetrics; }

  // An answer to one HTTP request.
  struct TAnswer {
    int Status = 200;
    QByteArray ContentType;
    QByteArray Body;
    QList<std::pair<QByteArray, QByteArray>> Headers{};  // beyond the type and the length
  };
  // A route's answer: given at once on the HTTP thread, or worked out on a worker thread with a
  // store connection of its own...
  using TWorkerAnswer = std::function<TAnswer(TSyncService&)>;
  // ...or a login: checked on a worker as a slow job (the password hash) once the failed-login
  // throttle lets the attempt in, which then counts how it went for the name and the client's
  // address, and logs and counts a failure (Kind "sync" or "status").
  enum class TLoginOutcome { Succeeded, Failed, Undecided };
  struct TLoginAnswer {
    QString Name;
    QString Kind;
    std::function<std::pair<TAnswer, TLoginOutcome>(TSyncService&)> Check;
  };
  using TRouteResult = std::variant<TAnswer, TWorkerAnswer, TLoginAnswer>;
  using TRouteHandler = std::function<TRouteResult(const QHttpServerRequest&)>;
  // Answers the requests of `path` (matched without regard to case, trailing slashes ignored)
  // made with one of `methods`; other methods on that path get 405, paths without a route 404.
  // The handler runs on the HTTP thread and must be quick; what needs the store goes to a worker
  // as a TWorkerAnswer. Answers keep the order of their connection's requests.
  void AddRoute(const QString& path, QHttpServerRequest::Methods methods, TRouteHandler handler);

protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
  // Work for a worker; it ends by handing its connection the answer through Deliver.
  using TWork = std::function<void(TSyncService&)>;
  struct TQueued {
    TWork Work;                     // a call still to answer...
    qint64 Bytes = 0;               // (the size of its request's body)
    std::optional<TAnswer> Answer;  // ...or its answer, or an answer given at once
  };
  struct TConnection {
    std::deque<TQueued> Queue;  // in the order of the requests
    bool Running = false;       // the front call is with a worker
    qint64 WaitingBytes = 0;    // bodies of the calls behind it
  };
  struct TRoute {
    QString Path;
    QHttpServerRequest::Methods Methods;
    std::function<void(const QHttpServerRequest&, QTcpSocket*)> Handler;
  };

  void Enqueue(QTcpSocket* socket, TQueued item);
  void Serve(QTcpSocket* socket);
  void Deliver(const QPointer<QTcpSocket>& socket, TAnswer answer);  // any thread
  void AnswerSoap(TSyncService& service, const QPointer<QTcpSocket>& socket, const QByteArray& body,
                  const QByteArray& soapAction, const QString& peer);
  void AnswerLogin(const QPointer<QTcpSocket>& socket, TSoapRequest call, const QString& peer);
  // Any thread.
  void AnswerLoginAttempt(const QPointer<QTcpSocket>& socket, const QString& peer,
                          TLoginAnswer login);

  TServiceConfig FConfig;
  QString FEndpoint;  // the SOAP address the WSDL names
  TLoginThrottle FThrottle;
  TServiceMetrics FMetrics;  // before the workers, whose services count into it
  std::unique_ptr<TServiceWorkers> FWorkers;
  TConnectionTable* FConnectionTable;
  QHash<QTcpSocket*, TConnection> FConnections;
  QList<TRoute> FRoutes;
};

}  // namespace qvpsync
