#pragma once

#include <mutex>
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
  // (always false on Firebird, whose logins live in the server). An answer is kept for the path,
  // user and password it was given for: it is asked before every connection, and each asking
  // was an attachment of its own. A failure is not kept (the database may not exist yet).
  bool GetDatabaseOwnsPassword() const override;
  void DoSetUserName(const QString& value) override;

private:
  struct TOwnsPasswordAnswer {
    QString Path;
    QString User;
    QString Password;
    bool Owns = false;
  };

  QString FAlias;
  QString FDBPath;
  std::optional<TAliasFileLocations> FAliasLocations;
  mutable std::mutex FOwnsPasswordMutex;  // the desktop's worker and window may both ask
  mutable std::optional<TOwnsPasswordAnswer> FOwnsPassword;
};

}  // namespace qvpsync
