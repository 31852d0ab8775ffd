#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <deque>
#include <memory>
#include <optional>

#include "ServiceConfig.h"
#include "ServiceWorkers.h"

namespace qvpsync {

class IClock;

// The service's paths, matched without regard to case.
extern const QString SoapEndpointPath;  // "/scripts/kordosyncwebservice.dll/soap/IKordoSyncService"
extern const QString WsdlPath;          // "/scripts/Kordosyncwebservice.dll/wsdl/IKordoSyncService"

// The WSDL of the interface, generated from the operation table, with `endpoint` as the address.
QByteArray ServiceWsdl(const QString& endpoint);

// HTTP front of the service: POST SOAP to the endpoint, GET the WSDL. A request body above the
// configured limit is refused with 413 before it is read into memory. Sockets are served on the
// thread that owns the server (the service's event loop); the calls are answered by worker
// threads, one call of a connection at a time, and the answers go out in the order of the
// requests.
class TServiceHttpServer final : public QAbstractHttpServer {
public:
  // Opens `threads` connections to the store `storeUrl` for the workers; throws EStoreError when
  // the store cannot be opened.
  TServiceHttpServer(const QString& storeUrl, IClock& clock, const TServiceConfig& config,
                     int threads, QObject* parent = nullptr);
  ~TServiceHttpServer() override;  // waits for the calls being answered, drops the others

  // Listens on address:port (0: any free port) over plain HTTP, or over TLS when a certificate
  // and key (PEM files) are given. Returns the port; throws Exception when it cannot listen or
  // read the certificate.
  quint16 Listen(const QHostAddress& address, quint16 port, const QString& certFile = {},
                 const QString& keyFile = {});

  // Runs `job` on a worker thread (maintenance such as the purge).
  void Post(TServiceWorkers::TJob job) { FWorkers->Post(std::move(job)); }

protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
  struct TAnswer {
    int Status = 200;
    QByteArray ContentType;
    QByteArray Body;
  };
  struct TQueued {
    QByteArray Body;  // a SOAP call still to answer...
    QByteArray Action;
    std::optional<TAnswer> Answer;  // ...or its answer, or an answer given at once
  };
  struct TConnection {
    std::deque<TQueued> Queue;  // in the order of the requests
    bool Running = false;       // the front call is with a worker
  };

  void Enqueue(QTcpSocket* socket, TQueued item);
  void Serve(QTcpSocket* socket);

  TServiceConfig FConfig;
  std::unique_ptr<TServiceWorkers> FWorkers;
  QHash<QTcpSocket*, TConnection> FConnections;
};

}  // namespace qvpsync
