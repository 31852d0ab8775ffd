#pragma once

#include <memory>

#include "Databases/DataAccess/DataSetWrapperFD.h"
#include "Databases/SyncDBConnection.h"

namespace qvpsync {

// A database kind this version cannot open (no client library for it).
inline constexpr int DatabaseKindNotAvailableMsgNo = 10;

// The connection data module over the database access layer: owns the session (attachment and
// transaction slot) that the dataset factory's wrappers use.
class TdmSyncDBConnectionFD : public TdmSyncDBConnection {
public:
  using TdmSyncDBConnection::TdmSyncDBConnection;
  ~TdmSyncDBConnectionFD() override;

  TFbSession& Session() { return FSession; }
  // The connection parameters as "Name=value" lines, in the order the kind passes them.
  virtual QStringList ConnectionParams() const = 0;

  bool GetConnected() const override;
  bool InTransaction() const override;

protected:
  void DoDisconnect() override;
  void DoStartTransaction() override;
  void DoCommitTransaction() override;
  void DoRollbackTransaction() override;
  TFbTransactionOptions TransactionOptions() const;

  TFbSession FSession;
};

// InterBase/Firebird: SQL dialect 1, role KORDO_USER. Before connecting it makes sure SYNCUSER
// can log in (once per process for the same database, login and server password).
class TdmSyncDBConnectionFDIB : public TdmSyncDBConnectionFD {
public:
  TdmSyncDBConnectionFDIB(TCustomSync* aParent, TSyncBaseDB* dbInfo);

  QStringList ConnectionParams() const override;
  // Database and Server from the path: "localhost:" + path for a path without server.
  QString ConnectionDatabase() const;
  QString ConnectionServer() const;

  QString GetCurrentUser() override { return FLoginUser; }
  void SetLoginUser(const QString& userName) override { FLoginUser = userName.toUpper(); }
  QString GetDBPath() const override;
  // "Attempt to enable forced writes via kordoibutils.SetForcedWrites failed.  Reason: ..."
  void EnableForcedWrites() override;
  void DisableForcedWrites() override;
  // Disconnects, then drops the database (SYSDBA only).
  void DropDatabase() override;

protected:
  void DoConnect() override;

private:
  void CheckSyncUser();
  bool TestSyncUser(bool letConnectErrorsThrough);
  void CheckServerAnswers();
  void ChangeForcedWrites(bool on);

  QString FLoginUser;
};

// Oracle: the parameters are built, but this version has no Oracle client: connecting fails with
// DatabaseKindNotAvailableMsgNo and a message that says so.
class TdmSyncDBConnectionFDOra : public TdmSyncDBConnectionFD {
public:
  using TdmSyncDBConnectionFD::TdmSyncDBConnectionFD;

  QStringList ConnectionParams() const override;
  // The logical user; "SYSDBA" when none is set or it equals the login user.
  QString GetCurrentUser() override;
  void SetLoginUser(const QString& userName) override { FLogicalUser = userName; }
  QString GetDBPath() const override;

protected:
  void DoConnect() override;

private:
  QString FLogicalUser;
};

}  // namespace qvpsync
