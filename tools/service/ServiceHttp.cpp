#include "ServiceHttp.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QXmlStreamWriter>
#include <cstdio>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ServiceStore.h"
#include "SyncService.h"
#include "base/Exception.h"
#include "webservice/SoapCodec.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

const QString SoapEndpointPath = u"/scripts/kordosyncwebservice.dll/soap/IKordoSyncService"_s;
const QString WsdlPath = u"/scripts/Kordosyncwebservice.dll/wsdl/IKordoSyncService"_s;

namespace {

const QByteArray XmlContentType = "text/xml; charset=utf-8";

// Watches the bytes of one connection before the HTTP parser takes them and refuses a request
// whose head or body is too large, so the parser (which holds a whole body in memory) never sees
// it. It must run first on each readyRead: it is connected before the server's own handler.
class TRequestSizeGuard : public QObject {
public:
  TRequestSizeGuard(QTcpSocket* socket, qint64 maxBody)
      : QObject(socket), FSocket(socket), FMaxBody(maxBody) {
    connect(socket, &QTcpSocket::readyRead, this, [this] { Inspect(); });
  }

private:
  static constexpr qsizetype MaxHead = 64 * 1024;

  void Inspect() {
    AcknowledgeAtOnce();
    if (FRefused) {
      FSocket->readAll();  // everything after the refusal is dropped
      return;
    }
    const QByteArray fresh = FSocket->peek(FSocket->bytesAvailable());
    qsizetype pos = 0;
    while (pos < fresh.size()) {
      if (FBodyLeft > 0) {
        const qint64 take = std::min<qint64>(FBodyLeft, fresh.size() - pos);
        FBodyLeft -= take;
        pos += take;
        continue;
      }
      const qsizetype end = fresh.indexOf("\r\n\r\n", pos);
      if (end < 0) {
        FHead += fresh.mid(pos);
        if (FHead.size() > MaxHead)
          return Refuse("431 Request Header Fields Too Large");
        return;
      }
      FHead += fresh.mid(pos, end + 4 - pos);
      pos = end + 4;
      // The head may have been split across reads: look at it whole.
      if (FHead.size() > MaxHead)
        return Refuse("431 Request Header Fields Too Large");
      qint64 length = 0;
      for (const QByteArray& line : FHead.split('\n')) {
        const QByteArray l = line.trimmed().toLower();
        if (l.startsWith("content-length:"))
          length = l.mid(15).trimmed().toLongLong();
        if (l.startsWith("transfer-encoding:") && !l.contains("identity"))
          return Refuse("411 Length Required");
      }
      FHead.clear();
      if (length < 0 || length > FMaxBody)
        return Refuse("413 Payload Too Large");
      FBodyLeft = length;
    }
  }

  // Many HTTP clients send a request in several writes with Nagle's algorithm on, so the last
  // small piece of a body waits until what went before is acknowledged; a delayed acknowledgement
  // then holds every upload for tens of milliseconds. The quick-ack mode lapses by itself, so it
  // is asked for again on every read.
  void AcknowledgeAtOnce() {
#ifdef TCP_QUICKACK
    const int on = 1;
    ::setsockopt(int(FSocket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
  }

  // Answers at once, then drops what the client still sends for a few seconds before closing:
  // closing at once would reset the connection under a client that is still sending, and it
  // would never see the answer.
  void Refuse(const char* status) {
    FRefused = true;
    FSocket->readAll();
    FSocket->write(QByteArray("HTTP/1.1 ") + status +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    QTimer::singleShot(3000, FSocket, [socket = FSocket] { socket->disconnectFromHost(); });
  }

  QTcpSocket* FSocket;
  qint64 FMaxBody;
  QByteArray FHead;
  qint64 FBodyLeft = 0;
  bool FRefused = false;
};

// Plain HTTP: the socket is made here so its guard is connected before the HTTP layer, which
// takes the socket as soon as it is pending.
class TGuardedTcpServer final : public QTcpServer {
public:
  TGuardedTcpServer(qint64 maxBody, QObject* parent) : QTcpServer(parent), FMaxBody(maxBody) {}

protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      ::close(int(descriptor));
      delete socket;
      return;
    }
    // Answers go out as head and body in separate writes; without this the body can wait for
    // the client's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    new TRequestSizeGuard(socket, FMaxBody);
    addPendingConnection(socket);
  }

private:
  qint64 FMaxBody;
};

// TLS: a socket becomes pending only after its handshake, so the guard can be attached right
// after the base class made it.
class TGuardedSslServer final : public QSslServer {
public:
  TGuardedSslServer(qint64 maxBody, QObject* parent) : QSslServer(parent), FMaxBody(maxBody) {}

protected:
  void incomingConnection(qintptr descriptor) override {
    QSslServer::incomingConnection(descriptor);
    for (QSslSocket* socket : findChildren<QSslSocket*>(Qt::FindDirectChildrenOnly)) {
      if (!socket->property("qvpsyncGuarded").toBool()) {
        socket->setProperty("qvpsyncGuarded", true);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        new TRequestSizeGuard(socket, FMaxBody);
      }
    }
  }

private:
  qint64 FMaxBody;
};

const QByteArray EmptyContentType = "application/x-empty";

// The answer as the HTTP layer would write it through its responder, in one write: the status
// line, the type and the length.
void WriteAnswer(QTcpSocket& socket, int status, const QByteArray& contentType,
                 const QByteArray& body) {
  const char* reason = status == 200   ? "OK"
                       : status == 404 ? "Not Found"
                       : status == 405 ? "Method Not Allowed"
                                       : "Internal Server Error";
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                    "\r\nContent-Type: " + contentType +
                    "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
  socket.write(head);
  if (!body.isEmpty())
    socket.write(body);
}

// One SOAP call: read, answered by `service`, written; a fault for what cannot be answered.
QByteArray AnswerSoap(TSyncService& service, const QByteArray& body, const QByteArray& soapAction,
                      qint64 maxBytes, int& status) {
  try {
    TSoapLimits limits;
    limits.MaxMessageBytes = maxBytes;
    const TSoapRequest call = ReadSoapRequest(body, limits);
    QString action = QString::fromUtf8(soapAction).trimmed();
    if (action.size() >= 2 && action.startsWith(u'"') && action.endsWith(u'"'))
      action = action.mid(1, action.size() - 2);
    if (!action.isEmpty() && action != SoapActionFor(call.Operation->Name))
      throw ESoapFault(SoapClientFault,
                       u"The SOAPAction \"%1\" does not name the operation %2."_s.arg(
                           action, call.Operation->Name));
    status = 200;
    return WriteSoapResponse(*call.Operation, service.Answer(call));
  } catch (const ESoapFault& e) {
    status = 500;
    return WriteSoapFault(e.FaultCode(), e.Message());
  } catch (const std::exception& e) {
    // The store's detail is for the administrator, not for the caller.
    std::fprintf(stderr, "qvpsync-service: %s\n", e.what());
    status = 500;
    return WriteSoapFault(SoapServerFault, u"The service cannot answer now."_s);
  }
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw Exception(u"Cannot read %1: %2"_s.arg(path, f.errorString()));
  return f.readAll();
}

}  // namespace

TServiceHttpServer::TServiceHttpServer(const QString& storeUrl, IClock& clock,
                                       const TServiceConfig& config, int threads, QObject* parent)
    : QAbstractHttpServer(parent),
      FConfig(config),
      FWorkers(std::make_unique<TServiceWorkers>(storeUrl, clock, config, threads)) {}

TServiceHttpServer::~TServiceHttpServer() {
  // First the workers: none may post an answer to a server that is going away.
  FWorkers.reset();
}

quint16 TServiceHttpServer::Listen(const QHostAddress& address, quint16 port,
                                   const QString& certFile, const QString& keyFile) {
  const qint64 maxBody = FConfig.MaxRequestBytes;
  QTcpServer* server = nullptr;
  if (!certFile.isEmpty() || !keyFile.isEmpty()) {
    const auto certs = QSslCertificate::fromData(ReadFile(certFile), QSsl::Pem);
    const QSslKey key(ReadFile(keyFile), QSsl::Rsa, QSsl::Pem);
    QSslKey usedKey = key.isNull() ? QSslKey(ReadFile(keyFile), QSsl::Ec, QSsl::Pem) : key;
    if (certs.isEmpty() || usedKey.isNull())
      throw Exception(u"The TLS certificate or key cannot be read."_s);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificateChain(certs);
    ssl.setPrivateKey(usedKey);
    auto* sslServer = new TGuardedSslServer(maxBody, this);
    sslServer->setSslConfiguration(ssl);
    server = sslServer;
  } else {
    server = new TGuardedTcpServer(maxBody, this);
  }
  if (!server->listen(address, port)) {
    const QString reason = server->errorString();
    delete server;
    throw Exception(u"Cannot listen on %1:%2: %3"_s.arg(address.toString()).arg(port).arg(reason));
  }
  bind(server);
  return server->serverPort();
}

bool TServiceHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  QString path = request.url().path();
  while (path.endsWith(u'/'))
    path.chop(1);
  if (path.compare(SoapEndpointPath, Qt::CaseInsensitive) == 0) {
    if (request.method() != QHttpServerRequest::Method::Post) {
      Enqueue(socket, {{}, {}, TAnswer{405, EmptyContentType, {}}});
    } else {
      Enqueue(socket, {request.body(), request.value("SOAPAction"), std::nullopt});
    }
    return true;
  }
  if (path.compare(WsdlPath, Qt::CaseInsensitive) == 0 &&
      request.method() == QHttpServerRequest::Method::Get) {
    QUrl endpoint = request.url();
    endpoint.setPath(SoapEndpointPath);
    endpoint.setQuery(QString());
    if (endpoint.host().isEmpty()) {
      endpoint.setHost(QString::fromLatin1(request.value("Host")).section(u':', 0, 0));
    }
    Enqueue(socket, {{}, {}, TAnswer{200, XmlContentType, ServiceWsdl(endpoint.toString())}});
    return true;
  }
  return false;
}

void TServiceHttpServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
  Enqueue(socket, {{}, {}, TAnswer{404, EmptyContentType, {}}});
}

void TServiceHttpServer::Enqueue(QTcpSocket* socket, TQueued item) {
  auto found = FConnections.find(socket);
  if (found == FConnections.end()) {
    found = FConnections.insert(socket, {});
    connect(socket, &QObject::destroyed, this, [this, socket] { FConnections.remove(socket); });
  }
  found->Queue.push_back(std::move(item));
  Serve(socket);
}

// Writes the answers at the front of the connection's queue that are ready, and hands the next
// call to a worker when none is with one.
void TServiceHttpServer::Serve(QTcpSocket* socket) {
  const auto found = FConnections.find(socket);
  if (found == FConnections.end())
    return;
  TConnection& connection = *found;
  while (!connection.Queue.empty() && connection.Queue.front().Answer) {
    const TAnswer& answer = *connection.Queue.front().Answer;
    if (socket->isOpen())
      WriteAnswer(*socket, answer.Status, answer.ContentType, answer.Body);
    connection.Queue.pop_front();
  }
  if (connection.Queue.empty() || connection.Running)
    return;
  connection.Running = true;
  TQueued& call = connection.Queue.front();
  // The client names the operation in SOAPAction; only Login is slow (the password hash), and a
  // wrong name costs no more than a place in the queue.
  const auto cost =
      call.Action.contains("#Login") ? TServiceWorkers::TCost::Slow : TServiceWorkers::TCost::Quick;
  FWorkers->Post(
      [this, socket = QPointer<QTcpSocket>(socket), body = std::move(call.Body),
       action = std::move(call.Action), maxBytes = FConfig.MaxRequestBytes](TSyncService& service) {
        int status = 200;
        QByteArray xml = AnswerSoap(service, body, action, maxBytes, status);
        TAnswer answer{status, XmlContentType, std::move(xml)};
        QMetaObject::invokeMethod(
            this,
            [this, socket, answer = std::move(answer)]() mutable {
              // A socket gone meanwhile has left the table with its queue.
              if (!socket)
                return;
              const auto it = FConnections.find(socket.data());
              if (it == FConnections.end())
                return;
              it->Running = false;
              it->Queue.front().Answer = std::move(answer);
              Serve(socket.data());
            },
            Qt::QueuedConnection);
      },
      cost);
}

QByteArray ServiceWsdl(const QString& endpoint) {
  const QString wsdl = u"http://schemas.xmlsoap.org/wsdl/"_s;
  const QString soap = u"http://schemas.xmlsoap.org/wsdl/soap/"_s;
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.setAutoFormatting(true);
  w.writeStartDocument();
  w.writeNamespace(wsdl, u"wsdl"_s);
  w.writeNamespace(soap, u"soap"_s);
  w.writeNamespace(XsdNamespace, u"xs"_s);
  w.writeNamespace(SoapEncodingNamespace, u"soapenc"_s);
  w.writeNamespace(SoapTargetNamespace, u"tns"_s);
  w.writeStartElement(wsdl, u"definitions"_s);
  w.writeAttribute(u"name"_s, SoapInterfaceName + u"service"_s);
  w.writeAttribute(u"targetNamespace"_s, SoapTargetNamespace);
  const auto message = [&](const QString& name,
                           const std::vector<std::pair<QString, TSoapType>>& parts) {
    w.writeStartElement(wsdl, u"message"_s);
    w.writeAttribute(u"name"_s, name);
    for (const auto& [part, type] : parts) {
      w.writeStartElement(wsdl, u"part"_s);
      w.writeAttribute(u"name"_s, part);
      w.writeAttribute(u"type"_s, SoapTypeName(type).replace(u"xsd:"_s, u"xs:"_s));
      w.writeEndElement();
    }
    w.writeEndElement();
  };
  for (const auto& op : SoapOperations()) {
    std::vector<std::pair<QString, TSoapType>> in, returned;
    if (op.Result)
      returned.emplace_back(SoapReturnPart, *op.Result);
    for (const auto& p : op.Parts) {
      if (p.IsSent())
        in.emplace_back(p.Name, p.Type);
      if (p.IsReturned())
        returned.emplace_back(p.Name, p.Type);
    }
    message(op.Name + u"Request"_s, in);
    message(op.Name + u"Response"_s, returned);
  }
  w.writeStartElement(wsdl, u"portType"_s);
  w.writeAttribute(u"name"_s, SoapInterfaceName);
  for (const auto& op : SoapOperations()) {
    w.writeStartElement(wsdl, u"operation"_s);
    w.writeAttribute(u"name"_s, op.Name);
    w.writeEmptyElement(wsdl, u"input"_s);
    w.writeAttribute(u"message"_s, u"tns:"_s + op.Name + u"Request"_s);
    w.writeEmptyElement(wsdl, u"output"_s);
    w.writeAttribute(u"message"_s, u"tns:"_s + op.Name + u"Response"_s);
    w.writeEndElement();
  }
  w.writeEndElement();
  w.writeStartElement(wsdl, u"binding"_s);
  w.writeAttribute(u"name"_s, SoapInterfaceName + u"binding"_s);
  w.writeAttribute(u"type"_s, u"tns:"_s + SoapInterfaceName);
  w.writeEmptyElement(soap, u"binding"_s);
  w.writeAttribute(u"style"_s, u"rpc"_s);
  w.writeAttribute(u"transport"_s, u"http://schemas.xmlsoap.org/soap/http"_s);
  for (const auto& op : SoapOperations()) {
    w.writeStartElement(wsdl, u"operation"_s);
    w.writeAttribute(u"name"_s, op.Name);
    w.writeEmptyElement(soap, u"operation"_s);
    w.writeAttribute(u"soapAction"_s, SoapActionFor(op.Name));
    w.writeAttribute(u"style"_s, u"rpc"_s);
    for (const QString& dir : {u"input"_s, u"output"_s}) {
      w.writeStartElement(wsdl, dir);
      w.writeEmptyElement(soap, u"body"_s);
      w.writeAttribute(u"use"_s, u"encoded"_s);
      w.writeAttribute(u"encodingStyle"_s, SoapEncodingNamespace);
      w.writeAttribute(u"namespace"_s, SoapTargetNamespace);
      w.writeEndElement();
    }
    w.writeEndElement();
  }
  w.writeEndElement();
  w.writeStartElement(wsdl, u"service"_s);
  w.writeAttribute(u"name"_s, SoapServiceName);
  w.writeStartElement(wsdl, u"port"_s);
  w.writeAttribute(u"name"_s, SoapPortName);
  w.writeAttribute(u"binding"_s, u"tns:"_s + SoapInterfaceName + u"binding"_s);
  w.writeEmptyElement(soap, u"address"_s);
  w.writeAttribute(u"location"_s, endpoint);
  w.writeEndDocument();
  return out;
}

}  // namespace qvpsync
