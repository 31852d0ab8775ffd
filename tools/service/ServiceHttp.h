#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QString>

namespace qvpsync {

class TSyncService;

// The service's paths, matched without regard to case.
extern const QString SoapEndpointPath;  // "/scripts/kordosyncwebservice.dll/soap/IKordoSyncService"
extern const QString WsdlPath;          // "/scripts/Kordosyncwebservice.dll/wsdl/IKordoSyncService"

// The WSDL of the interface, generated from the operation table, with `endpoint` as the address.
QByteArray ServiceWsdl(const QString& endpoint);

// HTTP front of the service: POST SOAP to the endpoint, GET the WSDL. A request body above the
// configured limit is refused with 413 before it is read into memory. Runs on the thread that
// owns it (the service's event loop).
class TServiceHttpServer final : public QAbstractHttpServer {
public:
  explicit TServiceHttpServer(TSyncService& service, QObject* parent = nullptr);

  // Listens on address:port (0: any free port) over plain HTTP, or over TLS when a certificate
  // and key (PEM files) are given. Returns the port; throws Exception when it cannot listen or
  // read the certificate.
  quint16 Listen(const QHostAddress& address, quint16 port, const QString& certFile = {}, const QString& keyFile = {});

protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
  QByteArray AnswerSoap(const QHttpServerRequest& request, int& status);

  TSyncService& FService;
};

}  // namespace qvpsync
