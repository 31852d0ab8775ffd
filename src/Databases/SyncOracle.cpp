/*
 * Joins an Oracle host, port and SID into a path, and splits a path back into description, host,
 * port and SID.
 */
#include "Databases/SyncOracle.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncOracle::TSyncOracle(TCustomSync* aParent) : TSyncBaseDB(aParent) {}

QString TSyncOracle::GetActionName() const {
  return u"ORACLEINFO"_s;
}

QString TSyncOracle::GetDatabaseTypeName() const {
  return u"Oracle"_s;
}

QString TSyncOracle::GetDBPath() const {
  if (FHost.isEmpty() || FSID.isEmpty())
    return QString();
  // For example, host "db1", port 1521 and SID "ORCL" give "db1:1521:ORCL".
  return FHost + u':' + QString::number(FPort) + u':' + FSID;
}

void TSyncOracle::DoSetDBPath(const QString& value) {
  QString rest = value;
  QString description;
  // Only the text before the first '@' is the description; without an '@' the description becomes
  // empty.
  const qsizetype at = rest.indexOf(u'@');
  if (at >= 0) {
    description = rest.left(at);
    rest = rest.mid(at + 1);
  }
  const qsizetype firstColon = rest.indexOf(u':');
  const QString host = firstColon < 0 ? rest : rest.left(firstColon);
  rest = firstColon < 0 ? QString() : rest.mid(firstColon + 1);
  const qsizetype secondColon = rest.indexOf(u':');
  const QString portText = secondColon < 0 ? rest : rest.left(secondColon);
  // Everything after the second colon is the SID, so further colons stay in it.
  const QString sid = secondColon < 0 ? QString() : rest.mid(secondColon + 1);
  bool ok = false;
  const int port = portText.trimmed().toInt(&ok);
  // For example, "db1" alone leaves the port text empty, so parsing throws. The setters below run
  // only after this check, so a failed parse changes nothing.
  if (!ok)
    throw Exception(u"Oracle Port value is invalid."_s);
  SetDescription(description);
  SetHost(host);
  SetPort(port);
  SetSID(sid);
}

}  // namespace qvpsync
