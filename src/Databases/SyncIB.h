#pragma once

#include <optional>

#include "Databases/AliasReg.h"
#include "Databases/SyncBaseDB.h"

namespace qvpsync {

// An InterBase/Firebird database, named by a path or by an alias of the alias files.
// The user name is stored upper-cased; a new object logs in as SYSDBA.
class TSyncIB : public TSyncBaseDB {
public:
  explicit TSyncIB(TCustomSync* aParent);

  QString GetActionName() const override;

  const QString& Alias() const { return FAlias; }
  // A changed alias is stored and DBPath resolved from the alias files: an empty or unknown alias
  // gives an empty DBPath.
  void SetAlias(const QString& value);
  // Where SetAlias looks (default: TAliasFileLocations::Default()).
  void SetAliasFileLocations(const TAliasFileLocations& locations) { FAliasLocations = locations; }

  QString GetDBPath() const override { return FDBPath; }
  void DoSetDBPath(const QString& value) override { FDBPath = value.trimmed(); }
  QString GetDBPathTitle() const override { return FAlias; }
  QString GetDatabaseTypeName() const override;
  // Whether the database keeps its own logins; false for an empty path and on any failure
  // (always false on Firebird, whose logins live in the server).
  bool GetDatabaseOwnsPassword() const override;
  void DoSetUserName(const QString& value) override;

private:
  QString FAlias;
  QString FDBPath;
  std::optional<TAliasFileLocations> FAliasLocations;
};

}  // namespace qvpsync
