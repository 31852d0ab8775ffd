#pragma once

#include "Databases/SyncBaseDB.h"

namespace qvpsync {

// An Oracle schema: description, host, port and SID. DBPath reads "host:port:SID" (empty unless
// host and SID are set) and is written as "description@host:port:SID".
class TSyncOracle : public TSyncBaseDB {
public:
  explicit TSyncOracle(TCustomSync* aParent);

  QString GetActionName() const override;

  const QString& Description() const { return FDescription; }
  void SetDescription(const QString& value) { FDescription = value.trimmed(); }
  const QString& Host() const { return FHost; }
  void SetHost(const QString& value) { FHost = value.trimmed(); }
  int Port() const { return FPort; }
  void SetPort(int value) { FPort = value; }
  const QString& SID() const { return FSID; }
  void SetSID(const QString& value) { FSID = value.trimmed(); }

  QString GetDBPath() const override;
  // Raises Exception "Oracle Port value is invalid." when the port part is not an integer.
  void DoSetDBPath(const QString& value) override;
  QString GetDBPathTitle() const override { return FSID; }
  QString GetDatabaseTypeName() const override;
  bool GetDatabaseOwnsPassword() const override { return false; }

private:
  QString FDescription;
  QString FHost;
  int FPort = 0;
  QString FSID;
};

}  // namespace qvpsync
