#include "desktop/StoredWebServiceSettings.h"

#include <QFileInfo>
#include <QSettings>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QString DecodeStoredWebServiceValue(const QString& value) {
  if (value.trimmed().isEmpty() ||
      !std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit() && c < u'\x80'; }))
    return value;
  const qsizetype groups = value.size() / 3;
  if (groups < 2)
    return {};
  auto group = [&value](qsizetype index) { return value.mid(index * 3, 3).toInt(); };
  unsigned running = static_cast<unsigned>(group(0)) & 0xFF;
  QString result;
  for (qsizetype i = groups - 1; i >= 1; --i) {
    running = (running ^ static_cast<unsigned>(group(i))) & 0xFF;
    result.append(QChar(static_cast<char16_t>(running)));
  }
  return result;
}

std::optional<TStoredWebServiceSettings> ReadStoredWebServiceSettings(const QString& settingsFile) {
  if (!QFileInfo::exists(settingsFile))
    return std::nullopt;
  QSettings settings(settingsFile, QSettings::IniFormat);
  settings.beginGroup(u"WEBSERVICE/WEBVER1"_s);
  if (settings.value(u"REGVER"_s).toString().trimmed() != u"1"_s)
    return std::nullopt;
  const bool encoded =
      settings.value(u"WSFIELDENCODED"_s, u"TRUE"_s).toString().trimmed().toUpper() == u"TRUE"_s;
  auto read = [&](const QString& key) {
    const QString raw = settings.value(key).toString();
    return encoded ? DecodeStoredWebServiceValue(raw) : raw;
  };
  TStoredWebServiceSettings stored;
  stored.URL = read(u"ADDR"_s);
  stored.WSDL = read(u"URL"_s);
  stored.ServiceName = read(u"SERVICENAME"_s);
  stored.PortName = read(u"PORTNAME"_s);
  stored.UserName = read(u"USERNAME"_s);
  stored.Password = read(u"PASSWORD"_s);
  stored.ProxyHost = read(u"PROXYHOST"_s);
  bool isNumber = false;
  const int port = read(u"PROXYPORT"_s).trimmed().toInt(&isNumber);
  if (isNumber)
    stored.ProxyPort = port;
  stored.ProxyUserName = read(u"PROXYUSERNAME"_s);
  stored.ProxyPassword = read(u"PROXYPASSWORD"_s);
  return stored;
}

}  // namespace qvpsync
