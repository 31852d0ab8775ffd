#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

#include "base/Exception.h"

class QNetworkAccessManager;

namespace qvpsync {

class THttpConnection;

// The HTTP leg of one SOAP call failed: no connection, a timeout, a TLS error, or an answer that
// carries no SOAP document at all ("[Empty document]" is part of the text then).
class ESoapTransportError : public Exception {
public:
  using Exception::Exception;
};

// Posts one SOAP request and returns the response body. A SOAP fault comes back as a body like
// any other (the codec raises it); only failures of the HTTP leg raise ESoapTransportError.
class ISoapTransport {
public:
  virtual ~ISoapTransport() = default;
  virtual QByteArray Post(const QString& soapAction, const QByteArray& body) = 0;
};

struct TSoapHttpSettings {
  QUrl Endpoint;
  QString ProxyHost;  // no proxy when empty
  int ProxyPort = 0;  // <= 0: the host alone
  QString ProxyUserName;
  QString ProxyPassword;
  // Never zero: a stalled service must end an unattended run rather than hang it.
  std::chrono::milliseconds ConnectTimeout{10000};
  std::chrono::milliseconds ReceiveTimeout{40000};
};

// SOAP over HTTP(S), blocking the calling thread in a local event loop: straight to the service on
// a kept connection of our own (THttpConnection), or through a proxy with Qt's network access.
class TQtSoapTransport final : public ISoapTransport {
public:
  explicit TQtSoapTransport(TSoapHttpSettings settings);
  ~TQtSoapTransport() override;
  QByteArray Post(const QString& soapAction, const QByteArray& body) override;
  // The time a call may go without any byte moving before it is abandoned.
  void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive);
  const TSoapHttpSettings& Settings() const noexcept { return FSettings; }

private:
  TSoapHttpSettings FSettings;
  // Exactly one of them: Qt's network access through the proxy, or our connection without one.
  std::unique_ptr<QNetworkAccessManager> FManager;
  std::unique_ptr<THttpConnection> FDirect;
};

}  // namespace qvpsync
