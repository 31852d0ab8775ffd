#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "Databases/SyncBaseData.h"

namespace qvpsync {

class TSyncBaseDB;

enum class TSyncIsolationLevel { ReadCommitted, Snapshot, Serializable };

// The one connection and the one transaction of a run. Connected as one user at a time
// (ConnectAs switches by reconnecting); every transaction is started explicitly and ends with
// CommitTransaction (which clears the agency context first) or RollbackTransaction. The agency is
// determined on the first StartTransaction of a physical connection and forgotten on disconnect.
//
// Error paths never commit: a transaction whose commit failed, one marked with
// MarkTransactionFailed, or one still open while an exception unwinds is rolled back by
// Disconnect and ConnectAs.
class TdmSyncDBConnection : public TdmSyncBaseData {
public:
  TdmSyncDBConnection(TCustomSync* aParent, TSyncBaseDB* dbInfo);
  ~TdmSyncDBConnection() override;
  QString GetActionName() const override;

  TSyncBaseDB* DBInfo() const { return FDBInfo; }
  const QString& MyGUID() const { return FMyGUID; }

  // Fills DriverInfo, logs it once per process and class, runs the settings hook, then
  // DoConnect. Returns whether connected.
  bool Connect();
  void Disconnect();
  void ConnectAs(const QString& userName);
  void ConnectAsSYNCUSER();
  void ConnectAsSYSDBA();

  // Starts the transaction, then sets the agency context (DetermineAgency on the first start of
  // a connection; SETAGENCYCONNECTIONVALUES with agency and quoted user). A DetermineAgency
  // failure rolls the new transaction back and propagates.
  void StartTransaction();
  // CLEARAGENCYCONNECTIONVALUES, then commit.
  void CommitTransaction();
  void RollbackTransaction();
  // The open transaction ends in a rollback at Disconnect or ConnectAs.
  void MarkTransactionFailed() { FTransactionFailed = true; }

  void SetSnapShotTransaction();
  void SetReadCommitedTransaction();
  void SetSerializableTransaction();
  TSyncIsolationLevel IsolationLevel() const { return FIsolationLevel; }

  // Empty until the first StartTransaction of a connection.
  std::optional<int> GetAgencyNo() const { return FAgencyNo; }
  // Whether the database is a centralized (multi-agency) one, as AGENCY_GLOBAL says; false until
  // the first StartTransaction of a connection. Unlike the agency number this does not depend on
  // MYGUID.
  bool IsMultiAgencyDatabase() const { return FMultiAgencyDatabase; }

  // --- virtual slots, in order
  virtual QString GetCurrentUser() = 0;
  virtual bool GetConnected() const = 0;
  virtual void SetLoginUser(const QString& userName) = 0;
  virtual bool InTransaction() const = 0;
  // Raise EDeveloperException "<class> does not support ...".
  virtual void EnableForcedWrites();
  virtual void DisableForcedWrites();
  virtual void DropDatabase();
  virtual QString GetDBPath() const = 0;

  // Process-wide: how many SYNCUSER checks ran (diagnostics and tests).
  static int SyncUserCheckCount();

protected:
  virtual void DoConnect() = 0;
  virtual void DoDisconnect() = 0;
  virtual void AddIndirectDriversInfo(QStringList& lines);
  virtual void DoSettingsHook() {}
  // Full paths of the client library files in use.
  virtual QStringList GetDriverFileNames();
  virtual void DoStartTransaction() = 0;
  virtual void DoCommitTransaction() = 0;
  virtual void DoRollbackTransaction() = 0;
  // The remembered level is applied to the transaction object (when it exists).
  virtual void ApplyIsolationLevel() {}
  virtual void DoConnectionHook() {}

  static void NoteSyncUserCheck();
  // Clears the cached agency information (after a physical disconnect).
  void ForgetAgency() {
    FAgencyInfoCached = false;
    FAgencyNo.reset();
    FMultiAgencyDatabase = false;
  }

private:
  void DetermineAgency();
  void SetAgencyContext();
  void ClearAgencyContext();
  // The first failure of an agency procedure in the module's life is a warning; later ones are
  // information entries, and only while debugging.
  void ReportAgencyProcedureFailure(const QString& message, bool& reported);
  // Commits what a successful path left open, rolls back what an error path left.
  void EndOpenTransaction();
  void RollbackQuietly() noexcept;
  void FillDriverInfo();

  TSyncBaseDB* FDBInfo;
  QString FMyGUID;
  std::optional<int> FAgencyNo;
  bool FAgencyInfoCached = false;
  bool FMultiAgencyDatabase = false;
  bool FTransactionFailed = false;
  bool FSetAgencyFailureReported = false;
  bool FClearAgencyFailureReported = false;
  TSyncIsolationLevel FIsolationLevel = TSyncIsolationLevel::ReadCommitted;
  bool FAddDriverVersions = false;
};

}  // namespace qvpsync
