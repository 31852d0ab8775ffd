/*
 * Fills a web-service transfer's settings from command-line keys, with passwords falling back to
 * the environment. WebServiceKeySettingsOf copies the transfer's current values into a
 * TWebServiceKeySettings. ReadWebServiceCmdKeys lets ReadTransferKeys change that copy from the
 * command line, fills still-empty passwords through SecretFromEnvironment, then writes every field
 * back to the transfer.
 */
#include "startup/WebServiceKeys.h"

#include <QFile>

#include "base/Exception.h"
#include "startup/CmdKeySettings.h"
#include "startup/CmdLineHelpers.h"
#include "startup/SyncCmdParams.h"
#include "transfer/SyncWebService.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The value of variable `name`, else the first line of the file named by `name`_FILE; empty when
// neither is set.
QString SecretFromEnvironment(const char* name) {
  // A set variable wins over the _FILE variable, even when both are set.
  const QString direct = qEnvironmentVariable(name);
  if (!direct.isEmpty())
    return direct;
  // For "QVPSYNC_WSPASSWORD" this reads the path from QVPSYNC_WSPASSWORD_FILE.
  const QString path = qEnvironmentVariable((QByteArray(name) + "_FILE").constData());
  if (path.isEmpty())
    return {};
  QFile file(path);
  // A path that is set but cannot be opened throws instead of yielding an empty password, so a run
  // does not go on without its password.
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(u"Cannot read the password file \"%1\": %2"_s.arg(path, file.errorString()));
  // Only the first line is used, with surrounding whitespace and the line break trimmed; an empty
  // file gives an empty password.
  return QString::fromUtf8(file.readLine()).trimmed();
}

}  // namespace

TWebServiceKeySettings WebServiceKeySettingsOf(const TSyncWebService& transfer) {
  TWebServiceKeySettings keys;
  keys.WSDL = transfer.WSDL();
  keys.URL = transfer.URL();
  keys.WebServiceName = transfer.WebServiceName();
  keys.Port = transfer.Port();
  keys.UserName = transfer.UserName();
  keys.Password = transfer.Password();
  keys.LogWSAccessMessages = transfer.LogWSAccessMessages();
  keys.ProxyHost = transfer.ProxyHost();
  keys.ProxyUserName = transfer.ProxyUserName();
  keys.ProxyPassword = transfer.ProxyPassword();
  keys.ProxyPort = transfer.ProxyPort();
  return keys;
}

void ReadWebServiceCmdKeys(TCustomSync& object, const TSyncCmdParams& params) {
  // The cast is unchecked: the caller must pass a TSyncWebService.
  auto& transfer = static_cast<TSyncWebService&>(object);
  TWebServiceKeySettings keys = WebServiceKeySettingsOf(transfer);
  // The proxy port starts at -1 instead of the transfer's own value; whatever ReadTransferKeys
  // leaves here is what SetProxyPort receives.
  keys.ProxyPort = -1;
  ReadTransferKeys(keys, params);
  // The environment is consulted only when the password is still empty after the keys were read,
  // so a password on the command line wins.
  if (keys.Password.isEmpty())
    keys.Password = SecretFromEnvironment("QVPSYNC_WSPASSWORD");
  if (keys.ProxyPassword.isEmpty())
    keys.ProxyPassword = SecretFromEnvironment("QVPSYNC_PROXYPASSWORD");
  // Every field is written back, including those the keys left unchanged.
  transfer.SetWSDL(keys.WSDL);
  transfer.SetURL(keys.URL);
  transfer.SetWebServiceName(keys.WebServiceName);
  transfer.SetPort(keys.Port);
  transfer.SetUserName(keys.UserName);
  transfer.SetPassword(keys.Password);
  transfer.SetLogWSAccessMessages(keys.LogWSAccessMessages);
  transfer.SetProxyHost(keys.ProxyHost);
  transfer.SetProxyUserName(keys.ProxyUserName);
  transfer.SetProxyPassword(keys.ProxyPassword);
  transfer.SetProxyPort(keys.ProxyPort);
}

}  // namespace qvpsync
