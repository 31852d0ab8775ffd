#include "webservice/SoapTransport.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TQtSoapTransport::TQtSoapTransport(TSoapHttpSettings settings)
    : FSettings(std::move(settings)), FManager(std::make_unique<QNetworkAccessManager>()) {
  if (!FSettings.ProxyHost.isEmpty()) {
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, FSettings.ProxyHost,
                        static_cast<quint16>(FSettings.ProxyPort > 0 ? FSettings.ProxyPort : 80),
                        FSettings.ProxyUserName, FSettings.ProxyPassword);
    FManager->setProxy(proxy);
  } else {
    FManager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  }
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

QByteArray TQtSoapTransport::Post(const QString& soapAction, const QByteArray& body) {
  QNetworkRequest request(FSettings.Endpoint);
  request.setHeader(QNetworkRequest::ContentTypeHeader, u"text/xml; charset=utf-8"_s);
  request.setRawHeader("SOAPAction", '"' + soapAction.toUtf8() + '"');
  // The transfer timeout counts the time without progress, which covers both a connect that does
  // not happen and an answer that does not come.
  request.setTransferTimeout(
      static_cast<int>(std::max(FSettings.ConnectTimeout, FSettings.ReceiveTimeout).count()));
  std::unique_ptr<QNetworkReply> reply(FManager->post(request, body));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished())
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError && !(status == 500 && !data.isEmpty()))
    throw ESoapTransportError(reply->errorString());
  if (data.trimmed().isEmpty())
    throw ESoapTransportError(
        u"The service answered HTTP %1 without a SOAP document. [Empty document]"_s.arg(status));
  return data;
}

}  // namespace qvpsync
