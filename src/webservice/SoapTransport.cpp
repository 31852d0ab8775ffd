#include "webservice/SoapTransport.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>

#include "webservice/HttpConnection.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TQtSoapTransport::TQtSoapTransport(TSoapHttpSettings settings) : FSettings(std::move(settings)) {
  if (FSettings.ProxyHost.isEmpty()) {
    FDirect = std::make_unique<THttpConnection>(FSettings.Endpoint);
    return;
  }
  FManager = std::make_unique<QNetworkAccessManager>();
  FManager->setProxy(
      QNetworkProxy(QNetworkProxy::HttpProxy, FSettings.ProxyHost,
                    static_cast<quint16>(FSettings.ProxyPort > 0 ? FSettings.ProxyPort : 80),
                    FSettings.ProxyUserName, FSettings.ProxyPassword));
  QObject::connect(FManager.get(), &QNetworkAccessManager::proxyAuthenticationRequired,
                   [this](const QNetworkProxy&, QAuthenticator* auth) {
                     auth->setUser(FSettings.ProxyUserName);
                     auth->setPassword(FSettings.ProxyPassword);
                   });
}

TQtSoapTransport::~TQtSoapTransport() = default;

void TQtSoapTransport::SetTimeouts(std::chrono::milliseconds connect,
                                   std::chrono::milliseconds receive) {
  FSettings.ConnectTimeout = connect;
  FSettings.ReceiveTimeout = receive;
}

namespace {

// A call whose HTTP leg ended with `status` and `data`: a SOAP document, or the failure to raise.
// A SOAP fault comes with status 500 and is a document like any other.
QByteArray SoapAnswer(int status, bool failed, const QString& failure, const QByteArray& data) {
  if (failed && !(status == 500 && !data.isEmpty()))
    throw ESoapTransportError(failure);
  // Asked without trimming a copy: the answer is a whole chunk's message (700 KB).
  const bool blank = std::all_of(data.begin(), data.end(),
                                 [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
  if (blank)
    throw ESoapTransportError(
        u"The service answered HTTP %1 without a SOAP document. [Empty document]"_s.arg(status));
  return data;
}

const QByteArray SoapContentType = "text/xml; charset=utf-8";

}  // namespace

QByteArray TQtSoapTransport::Post(const QString& soapAction, const QByteArray& body) {
  const QByteArray action = '"' + soapAction.toUtf8() + '"';
  // The transfer timeout counts the time without progress, which covers both a connect that does
  // not happen and an answer that does not come.
  const auto idle = std::max(FSettings.ConnectTimeout, FSettings.ReceiveTimeout);
  if (FDirect) {
    const THttpConnection::TAnswer answer = FDirect->Post(SoapContentType, action, body, idle);
    const bool failed = answer.Status < 200 || answer.Status > 299;
    return SoapAnswer(answer.Status, failed,
                      u"The service answered HTTP %1 to %2."_s.arg(answer.Status)
                          .arg(FSettings.Endpoint.toDisplayString()),
                      answer.Body);
  }
  QNetworkRequest request(FSettings.Endpoint);
  request.setHeader(QNetworkRequest::ContentTypeHeader, SoapContentType);
  request.setRawHeader("SOAPAction", action);
  request.setTransferTimeout(static_cast<int>(idle.count()));
  std::unique_ptr<QNetworkReply> reply(FManager->post(request, body));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished())
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  return SoapAnswer(status, reply->error() != QNetworkReply::NoError, reply->errorString(), data);
}

}  // namespace qvpsync
