#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "framework/SyncBaseController.h"

namespace qvpsync {

struct TSyncCheckValRenewal;
class TBaseSyncTransfer;
class TDatabaseRunLock;
class TdmMaintenance;
class TSyncBaseDB;
class TSyncDMFactoryBase;
class TSyncMetaData;
class TSyncMetaDataLoader;

// Base of every operation that works on a database. Controllers created with such a controller
// as parent form a chain: the top of the chain creates (on first use) and owns the data-module
// factory, and with it the one connection, and the sync metadata; the others use the top's.
//
// An operation that changes its database (ChangesDatabase) takes, at the top of its chain, the
// database's run lock at the start of PreProcess and holds it until the controller is freed, so
// two runs on one database on this machine never overlap: a second run waits
// (QVPSYNC_LOCK_WAIT_SECONDS, default 60) and then fails with error 10.
class TSyncBaseDBController : public TSyncBaseController {
public:
  // Out of line: the members' types are complete only in the .cpp.
  explicit TSyncBaseDBController(TCustomSync* aParent);
  ~TSyncBaseDBController() override;

  // The chain's data-module factory: the parent's when the parent is a database controller,
  // otherwise one created for the kind of DBInfo().
  TSyncDMFactoryBase& GetdmFactory();
  // The chain's sync metadata, built on first use from the catalogue or the metadata cache as
  // the database object's cache settings ask. Requires a connected database whose information
  // was refreshed and an open transaction. Throws EDeveloperException without ControllerParams
  // or database object.
  TSyncMetaData& GetMetaData();
  // Drops the chain's metadata and builds it again from the catalogue, whatever the cache
  // settings say, for a run that found its cache wrong. Same requirements as GetMetaData.
  TSyncMetaData& ReloadMetaDataFromDatabase();

  TSyncBaseDB* DBInfo();
  TBaseSyncTransfer* TransferMethod();

  // The agency of the connection, else the database object's.
  int AgencyNo();
  // Logs the error with its number under the action name and raises ELogExceptionError (which
  // Execute does not log again).
  [[noreturn]] void RaiseError(int msgNo, const QString& message);

  // Sets the database's fail flag for its agency with the two texts, as the database object's
  // own user, then reconnects as the user that was connected and starts a transaction. The open
  // work of the failing operation is rolled back first, never committed.
  void SetDBFailFlag(const QString& errorMsg, const QString& displayMsg);

  // Whether this controller is the top of its chain of database controllers.
  bool IsTopOfChain() const;

protected:
  // Inherited step; the run lock (see the class comment); with debugging, resets the statement
  // counters.
  void PreProcess() override;
  // Inherited step; with debugging, logs the statement statistics.
  void PostProcess() override;

  // Whether the operation writes to its database. Default true.
  virtual bool ChangesDatabase() const { return true; }

  // When the parameter object's SyncCheckValEnabled is set: compares the database's check value
  // with this machine's and, when they differ, logs error 111 with the mismatch message and
  // raises. Requires an open transaction and refreshed database information.
  void CheckSyncCheckVal();

  // Connects as the synchronization user, starts a transaction and runs work, which changes the
  // database and prepares a new check value through the maintenance module; commits; then removes
  // the previous value's file (a file that cannot be removed is a warning). On failure: the
  // transaction rolled back, the new value's file removed, disconnected, re-raised.
  void CommitWithNewSyncCheckVal(const std::function<TSyncCheckValRenewal(TdmMaintenance&)>& work);

  // Connects as the database object's user, starts a transaction, refreshes the database
  // information for the connection's agency and runs checks (which may set the status). On any
  // failure the transaction is rolled back, the connection closed and the failure propagates.
  void ConnectRefreshAndCheck(const std::function<void()>& checks);

  // The end of a preparation that failed: the transaction rolled back, the connection closed and
  // the failure reported through the transfer method (marked connected first, so that it can
  // report). The caller re-raises.
  void AbandonPreparation(const QString& message, int msgNo);

  // When the run collects a report (RunReportOf): notes the agency's active unresolved entries in
  // it (the first count noted is the one before the run, the last the one after). Counted in the
  // open transaction, else in a short one of its own, connecting first (and disconnecting again)
  // when the connection is closed. A count that cannot be made is a warning, never a failure of
  // the run.
  void NoteUnresolvedCountForReport();

  // Releases the run lock early (an operation whose last step no longer needs it).
  void ReleaseRunLock();

private:
  // A loader over this controller's database; checks what GetMetaData requires.
  TSyncMetaDataLoader MetaDataLoader();

  std::unique_ptr<TSyncDMFactoryBase> FSyncdmFactory;
  std::unique_ptr<TSyncMetaData> FMetaData;
  std::unique_ptr<TDatabaseRunLock> FRunLock;
};

// Base of Sync Out, Sync In, the combined run and the unresolved-item operations. At the top of
// its chain, PostProcess of a successful run renews the check value (with CVOFF too, which
// repairs a mismatch), then disconnects the transfer. The run's work is committed by then: a
// renewal that fails is a warning, and the run keeps its result.
class TBaseSyncInOutController : public TSyncBaseDBController {
public:
  using TSyncBaseDBController::TSyncBaseDBController;

protected:
  void PostProcess() override;
  // Renews the check value (CommitWithNewSyncCheckVal) and disconnects. Nothing when the database
  // has no own identity. Throws when the value cannot be renewed (with the check on, a mismatch:
  // SyncCheckValMismatchMessage); nothing is logged.
  void UpdateSyncCheckVal();

private:
  bool IsTopInOutController() const;
};

}  // namespace qvpsync
