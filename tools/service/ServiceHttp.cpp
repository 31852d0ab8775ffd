#include "ServiceHttp.h"

#include <QFile>
#include <QHostInfo>
#include <QHttpServerRequest>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamWriter>
#include <cstdio>

#include <unistd.h>

#include "ServiceConnections.h"
#include "ServiceStore.h"
#include "SyncService.h"
#include "base/Exception.h"
#include "webservice/ResultCodes.h"
#include "webservice/SoapCodec.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

const QString SoapEndpointPath = u"/scripts/kordosyncwebservice.dll/soap/IKordoSyncService"_s;
const QString WsdlPath = u"/scripts/Kordosyncwebservice.dll/wsdl/IKordoSyncService"_s;

namespace {

using TAnswer = TServiceHttpServer::TAnswer;

const QByteArray XmlContentType = "text/xml; charset=utf-8";
const QByteArray EmptyContentType = "application/x-empty";

// Plain HTTP: the socket is made here so its guard is connected before the HTTP layer, which
// takes the socket as soon as it is pending. A connection beyond the caps is closed unread.
class TGuardedTcpServer final : public QTcpServer {
public:
  TGuardedTcpServer(TConnectionTable& table, QObject* parent) : QTcpServer(parent), FTable(table) {}

protected:
  void incomingConnection(qintptr descriptor) override {
    if (!FTable.MayAccept(TConnectionTable::PeerOf(descriptor))) {
      ::close(int(descriptor));
      return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      ::close(int(descriptor));
      delete socket;
      return;
    }
    // Answers go out as head and body in separate writes; without this the body can wait for
    // the client's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    FTable.Adopt(socket);
    addPendingConnection(socket);
  }

private:
  TConnectionTable& FTable;
};

// TLS: a socket becomes pending only after its handshake, so the guard, whose head time covers
// the handshake, can be attached right after the base class made it.
class TGuardedSslServer final : public QSslServer {
public:
  TGuardedSslServer(TConnectionTable& table, QObject* parent) : QSslServer(parent), FTable(table) {}

protected:
  void incomingConnection(qintptr descriptor) override {
    if (!FTable.MayAccept(TConnectionTable::PeerOf(descriptor))) {
      ::close(int(descriptor));
      return;
    }
    QSslServer::incomingConnection(descriptor);
    for (QSslSocket* socket : findChildren<QSslSocket*>(Qt::FindDirectChildrenOnly)) {
      if (!socket->property("qvpsyncGuarded").toBool()) {
        socket->setProperty("qvpsyncGuarded", true);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        FTable.Adopt(socket);
      }
    }
  }

private:
  TConnectionTable& FTable;
};

// Only suites whose key exchange is ephemeral: a key stolen later opens no recorded session.
// TLS 1.3 suites all are; before it, the ECDHE and DHE ones with a certificate.
QList<QSslCipher> ForwardSecretCiphers() {
  QList<QSslCipher> kept;
  for (const QSslCipher& cipher : QSslConfiguration::supportedCiphers()) {
    const QString exchange = cipher.keyExchangeMethod();
    const bool ephemeral =
        cipher.protocol() == QSsl::TlsV1_3 || exchange == u"ECDH" || exchange == u"DH";
    if (ephemeral && cipher.authenticationMethod() != u"None")
      kept << cipher;
  }
  return kept;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 303:
      return "See Other";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 503:
      return "Service Unavailable";
    default:
      return "Internal Server Error";
  }
}

// The answer as the HTTP layer would write it through its responder, in one write: the status
// line, the type, the length and the route's own headers.
void WriteAnswer(QTcpSocket& socket, const TAnswer& answer) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.Status) + ' ' + Reason(answer.Status) +
                    "\r\nContent-Type: " + answer.ContentType +
                    "\r\nContent-Length: " + QByteArray::number(answer.Body.size());
  for (const auto& [name, value] : answer.Headers)
    head += "\r\n" + name + ": " + value;
  head += "\r\n\r\n";
  socket.write(head);
  if (!answer.Body.isEmpty())
    socket.write(answer.Body);
}

TAnswer Fault(const QString& code, const QString& text) {
  return {500, XmlContentType, WriteSoapFault(code, text)};
}

// Reads one SOAP call; nothing, and the fault to answer in `fault`, for one that cannot be read.
std::optional<TSoapRequest> ReadCall(const QByteArray& body, const QByteArray& soapAction,
                                     qint64 maxBytes, TAnswer& fault) {
  try {
    TSoapLimits limits;
    limits.MaxMessageBytes = maxBytes;
    TSoapRequest call = ReadSoapRequest(body, limits);
    QString action = QString::fromUtf8(soapAction).trimmed();
    if (action.size() >= 2 && action.startsWith(u'"') && action.endsWith(u'"'))
      action = action.mid(1, action.size() - 2);
    if (!action.isEmpty() && action != SoapActionFor(call.Operation->Name))
      throw ESoapFault(SoapClientFault,
                       u"The SOAPAction \"%1\" does not name the operation %2."_s.arg(
                           action, call.Operation->Name));
    return call;
  } catch (const ESoapFault& e) {
    fault = Fault(e.FaultCode(), e.Message());
    return std::nullopt;
  }
}

// One call answered by `service`; a fault for what cannot be answered. `values` receives the
// answer's parts.
TAnswer AnswerCall(TSyncService& service, const TSoapRequest& call, TSoapValues& values) {
  try {
    values = service.Answer(call);
    return {200, XmlContentType, WriteSoapResponse(*call.Operation, values)};
  } catch (const ESoapFault& e) {
    return Fault(e.FaultCode(), e.Message());
  } catch (const std::exception& e) {
    // The store's detail is for the administrator, not for the caller.
    std::fprintf(stderr, "qvpsync-service: %s\n", e.what());
    return Fault(SoapServerFault, u"The service cannot answer now."_s);
  }
}

// A login name as it may go into the log: whatever a client sends, one line of bounded length.
QByteArray Printable(const QString& text) {
  QString shown = text.left(64);
  for (QChar& c : shown) {
    if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
        c.category() == QChar::Separator_Paragraph)
      c = u'?';
  }
  return shown.toUtf8();
}

QString NormalisedPath(QString path) {
  while (path.endsWith(u'/'))
    path.chop(1);
  return path;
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
      FWorkers(std::make_unique<TServiceWorkers>(storeUrl, clock, config, threads, &FMetrics)),
      FConnectionTable(new TConnectionTable(config, this)) {
  using Method = QHttpServerRequest::Method;
  FRoutes.append({SoapEndpointPath, Method::Post,
                  [this](const QHttpServerRequest& request, QTcpSocket* socket) {
                    QPointer<QTcpSocket> guarded(socket);
                    const QString peer = socket->peerAddress().toString();
                    const QByteArray body = request.body();
                    Enqueue(socket, {[this, guarded, peer, body,
                                      action = request.value("SOAPAction")](TSyncService& service) {
                                       AnswerSoap(service, guarded, body, action, peer);
                                     },
                                     body.size(), std::nullopt});
                  }});
  AddRoute(WsdlPath, Method::Get, [this](const QHttpServerRequest&) -> TRouteResult {
    return TAnswer{200, XmlContentType, ServiceWsdl(FEndpoint)};
  });
}

TServiceHttpServer::~TServiceHttpServer() {
  // First the workers: none may post an answer to a server that is going away.
  FWorkers.reset();
}

void TServiceHttpServer::AddRoute(const QString& path, QHttpServerRequest::Methods methods,
                                  TRouteHandler handler) {
  FRoutes.append(
      {NormalisedPath(path), methods,
       [this, handler = std::move(handler)](const QHttpServerRequest& request, QTcpSocket* socket) {
         TRouteResult result = handler(request);
         if (auto* answer = std::get_if<TAnswer>(&result))
           return Enqueue(socket, {{}, 0, std::move(*answer)});
         if (auto* login = std::get_if<TLoginAnswer>(&result)) {
           // Queued like a call, so its answer keeps its place among the connection's.
           return Enqueue(socket,
                          {[this, guarded = QPointer<QTcpSocket>(socket),
                            peer = socket->peerAddress().toString(), login = std::move(*login)](
                               TSyncService&) { AnswerLoginAttempt(guarded, peer, login); },
                           0, std::nullopt});
         }
         Enqueue(socket, {[this, guarded = QPointer<QTcpSocket>(socket),
                           work = std::get<TWorkerAnswer>(std::move(result))](
                              TSyncService& service) { Deliver(guarded, work(service)); },
                          0, std::nullopt});
       }});
}

quint16 TServiceHttpServer::Listen(const QHostAddress& address, quint16 port,
                                   const QString& certFile, const QString& keyFile) {
  QTcpServer* server = nullptr;
  const bool tls = !certFile.isEmpty() || !keyFile.isEmpty();
  if (tls) {
    const auto certs = QSslCertificate::fromData(ReadFile(certFile), QSsl::Pem);
    const QSslKey key(ReadFile(keyFile), QSsl::Rsa, QSsl::Pem);
    QSslKey usedKey = key.isNull() ? QSslKey(ReadFile(keyFile), QSsl::Ec, QSsl::Pem) : key;
    if (certs.isEmpty() || usedKey.isNull())
      throw Exception(u"The TLS certificate or key cannot be read."_s);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificateChain(certs);
    ssl.setPrivateKey(usedKey);
    ssl.setProtocol(QSsl::TlsV1_2OrLater);
    ssl.setCiphers(ForwardSecretCiphers());
    auto* sslServer = new TGuardedSslServer(*FConnectionTable, this);
    sslServer->setSslConfiguration(ssl);
    server = sslServer;
  } else {
    server = new TGuardedTcpServer(*FConnectionTable, this);
  }
  if (!server->listen(address, port)) {
    const QString reason = server->errorString();
    delete server;
    throw Exception(u"Cannot listen on %1:%2: %3"_s.arg(address.toString()).arg(port).arg(reason));
  }
  bind(server);
  // The WSDL names the address clients are to use, never one a request's Host header made up.
  QUrl endpoint(FConfig.PublicUrl);
  if (FConfig.PublicUrl.isEmpty()) {
    endpoint.setScheme(tls ? u"https"_s : u"http"_s);
    const bool any = address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ||
                     address == QHostAddress::AnyIPv6;
    endpoint.setHost(any ? QHostInfo::localHostName() : address.toString());
    endpoint.setPort(server->serverPort());
  }
  if (endpoint.path().isEmpty() || endpoint.path() == u"/")
    endpoint.setPath(SoapEndpointPath);
  FEndpoint = endpoint.toString();
  return server->serverPort();
}

bool TServiceHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  const QString path = NormalisedPath(request.url().path());
  for (const TRoute& route : std::as_const(FRoutes)) {
    if (path.compare(route.Path, Qt::CaseInsensitive) != 0)
      continue;
    if (route.Methods.testFlag(request.method()))
      route.Handler(request, socket);
    else
      Enqueue(socket, {{}, 0, TAnswer{405, EmptyContentType, {}}});
    return true;
  }
  return false;
}

void TServiceHttpServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
  Enqueue(socket, {{}, 0, TAnswer{404, EmptyContentType, {}}});
}

void TServiceHttpServer::Enqueue(QTcpSocket* socket, TQueued item) {
  auto found = FConnections.find(socket);
  if (found == FConnections.end()) {
    found = FConnections.insert(socket, {});
    connect(socket, &QObject::destroyed, this, [this, socket] { FConnections.remove(socket); });
    // An answer the peer has taken lets the next call of the connection go on (Serve).
    connect(socket, &QIODevice::bytesWritten, this, [this, socket] { Serve(socket); });
  }
  found->WaitingBytes += item.Bytes;
  // A client that sends calls ahead of its answers may keep at most one request's largest body
  // waiting here: more would let one connection fill the memory.
  if (found->WaitingBytes > FConfig.MaxRequestBytes) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  found->Queue.push_back(std::move(item));
  Serve(socket);
}

// Writes the answers at the front of the connection's queue that are ready, and hands the next
// call to a worker when none is with one and the peer has taken what was written before.
void TServiceHttpServer::Serve(QTcpSocket* socket) {
  const auto found = FConnections.find(socket);
  if (found == FConnections.end())
    return;
  TConnection& connection = *found;
  while (!connection.Queue.empty() && connection.Queue.front().Answer) {
    if (socket->isOpen())
      WriteAnswer(*socket, *connection.Queue.front().Answer);
    connection.Queue.pop_front();
  }
  TRequestGuard* guard = FConnectionTable->GuardOf(socket);
  // Answers not yet taken by the peer hold the next call back, so a client that reads nothing
  // cannot make the service pile answers up in memory.
  if (connection.Queue.empty() || connection.Running || socket->bytesToWrite() > 0) {
    if (guard)
      guard->SetBusy(connection.Running);
    return;
  }
  connection.Running = true;
  if (guard)
    guard->SetBusy(true);
  TQueued& call = connection.Queue.front();
  connection.WaitingBytes -= call.Bytes;
  FWorkers->Post(std::move(call.Work));
}

void TServiceHttpServer::Deliver(const QPointer<QTcpSocket>& socket, TAnswer answer) {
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
}

// Decoding runs as a quick job whatever the call; a Login, known by its operation only now, is
// then passed on as a slow one (the password hash), so slow calls never take every worker.
void TServiceHttpServer::AnswerSoap(TSyncService& service, const QPointer<QTcpSocket>& socket,
                                    const QByteArray& body, const QByteArray& soapAction,
                                    const QString& peer) {
  TAnswer answer;
  std::optional<TSoapRequest> call = ReadCall(body, soapAction, FConfig.MaxRequestBytes, answer);
  if (call && call->Operation->Name == u"Login")
    return AnswerLogin(socket, std::move(*call), peer);
  if (call) {
    TSoapValues values;
    answer = AnswerCall(service, *call, values);
  } else {
    FMetrics.CountCall(u"unreadable"_s, TServiceMetrics::FaultCode, -1);
  }
  Deliver(socket, std::move(answer));
}

void TServiceHttpServer::AnswerLogin(const QPointer<QTcpSocket>& socket, TSoapRequest call,
                                     const QString& peer) {
  const QString name = call.Values.Text(u"Username"_s).trimmed();
  auto check = [call = std::move(call)](TSyncService& service) {
    TSoapValues values;
    TAnswer answer = AnswerCall(service, call, values);
    const int code = answer.Status == 200 ? values.Int(u"ErrorCode"_s) : 0;
    const TLoginOutcome outcome = code == WsResultOk ? TLoginOutcome::Succeeded
                                  : code == WsCode::InvalidLogin || code == WsCode::InvalidPassword
                                      ? TLoginOutcome::Failed
                                      : TLoginOutcome::Undecided;
    return std::pair{std::move(answer), outcome};
  };
  AnswerLoginAttempt(socket, peer, {name, u"sync"_s, std::move(check)});
}

void TServiceHttpServer::AnswerLoginAttempt(const QPointer<QTcpSocket>& socket, const QString& peer,
                                            TLoginAnswer login) {
  const auto wait = FThrottle.Admit(login.Kind + u'/' + login.Name, peer);
  TServiceWorkers::TJob job = [this, socket, login = std::move(login),
                               peer](TSyncService& service) {
    auto [answer, outcome] = login.Check(service);
    const QString key = login.Kind + u'/' + login.Name;
    if (outcome == TLoginOutcome::Succeeded) {
      FThrottle.Succeeded(key);
    } else if (outcome == TLoginOutcome::Failed) {
      const int failures = FThrottle.Failed(key, peer);
      FMetrics.CountFailedLogin(login.Kind);
      std::fprintf(stderr, "qvpsync-service: failed %slogin for \"%s\" from %s (%d in a row)\n",
                   login.Kind == u"sync" ? "" : "status ", Printable(login.Name).constData(),
                   peer.toUtf8().constData(), failures);
    }
    Deliver(socket, std::move(answer));
  };
  if (wait.count() == 0)
    return FWorkers->Post(std::move(job), TServiceWorkers::TCost::Slow);
  // The wait holds no worker: a timer on the HTTP thread passes the login on when its turn comes.
  QMetaObject::invokeMethod(
      this,
      [this, wait, job = std::move(job)] {
        QTimer::singleShot(wait, this,
                           [this, job] { FWorkers->Post(job, TServiceWorkers::TCost::Slow); });
      },
      Qt::QueuedConnection);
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
