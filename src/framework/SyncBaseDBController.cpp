/*
 * Implements the database controller chain. A child whose parent is a database controller uses the
 * top's data-module factory, connection and metadata; only the top creates and owns them. When the
 * operation changes its database, the top also holds a per-database file lock from PreProcess
 * until destruction. The helper steps wrap connection and transaction handling, so a failure marks
 * the transaction failed and then disconnects before re-raising. The in/out subclass renews the
 * check value after a successful run and disconnects the transfer, but only at the top of its
 * in/out chain.
 */
#include "framework/SyncBaseDBController.h"

#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "framework/BaseSyncTransfer.h"
#include "framework/SyncBaseParams.h"
#include "log/BaseLog.h"
#include "log/RunReport.h"
#include "platform/Clock.h"
#include "platform/DatabaseRunLock.h"
#include "schema/MetaDataLoader.h"
#include "schema/SyncMetadata.h"
#include "schema/dmMaintenance.h"
#include "schema/dmMetaData.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// A run that cannot get its database because another run holds it.
constexpr int RunLockTimeoutMsgNo = 10;

// The database as the lock file names it: a local server given with or without its name is the
// same database.
QString LockKeyPath(const QString& dbPath) {
  for (const QString& prefix : {u"localhost:"_s, u"127.0.0.1:"_s})
    if (dbPath.startsWith(prefix, Qt::CaseInsensitive))
      return dbPath.mid(prefix.size());
  return dbPath;
}

}  // namespace

TSyncBaseDBController::TSyncBaseDBController(TCustomSync* aParent) : TSyncBaseController(aParent) {}

TSyncBaseDBController::~TSyncBaseDBController() {
  // The metadata may refer to the factory's data modules: it goes first.
  FMetaData.reset();
  FSyncdmFactory.reset();
  // The run lock goes last, so it is still held while the metadata and factory are torn down.
  FRunLock.reset();
}

// Also true with no parent at all, because dynamic_cast of a null pointer gives null.
bool TSyncBaseDBController::IsTopOfChain() const {
  return dynamic_cast<TSyncBaseDBController*>(Parent()) == nullptr;
}

TSyncBaseDB* TSyncBaseDBController::DBInfo() {
  // Never creates ControllerParams, unlike ControllerParams(); it gives null before they exist.
  const TProcessParams* params = FindControllerParams();
  return params ? params->DBInfo() : nullptr;
}

TBaseSyncTransfer* TSyncBaseDBController::TransferMethod() {
  const TProcessParams* params = FindControllerParams();
  return params ? params->TransferMethod() : nullptr;
}

TSyncDMFactoryBase& TSyncBaseDBController::GetdmFactory() {
  // Recursion climbs to the top of the chain, so only the top ever caches a factory; a child's
  // FSyncdmFactory stays empty.
  if (FSyncdmFactory)
    return *FSyncdmFactory;
  if (auto* parent = dynamic_cast<TSyncBaseDBController*>(Parent()))
    return parent->GetdmFactory();
  if (!DBInfo())
    throw EDeveloperException(u"DBInfo must be assigned before getting the data module factory"_s);
  FSyncdmFactory = CreateDMFactory(DBInfo());
  return *FSyncdmFactory;
}

TSyncMetaDataLoader TSyncBaseDBController::MetaDataLoader() {
  // Checked separately so the exception names ControllerParams rather than DBInfo, which would
  // also be null here.
  if (!FindControllerParams())
    throw EDeveloperException(u"ControllerParams must be assigned before getting metadata"_s);
  if (!DBInfo())
    throw EDeveloperException(u"DBInfo must be assigned before getting metadata"_s);
  return TSyncMetaDataLoader(this, *DBInfo(), *dmMetaData(GetdmFactory()));
}

TSyncMetaData& TSyncBaseDBController::GetMetaData() {
  // Like GetdmFactory, the metadata is cached only at the top; a child forwards every call.
  if (FMetaData)
    return *FMetaData;
  if (auto* parent = dynamic_cast<TSyncBaseDBController*>(Parent()))
    return parent->GetMetaData();
  FMetaData = MetaDataLoader().Load();
  return *FMetaData;
}

TSyncMetaData& TSyncBaseDBController::ReloadMetaDataFromDatabase() {
  if (auto* parent = dynamic_cast<TSyncBaseDBController*>(Parent()))
    return parent->ReloadMetaDataFromDatabase();
  // If LoadFromDatabase throws, the chain is left with no metadata, and the next GetMetaData loads
  // it again.
  FMetaData.reset();
  FMetaData = MetaDataLoader().LoadFromDatabase();
  return *FMetaData;
}

void TSyncBaseDBController::SetDBFailFlag(const QString& errorMsg, const QString& displayMsg) {
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  const QString previousUser = connection.GetCurrentUser();
  // Deviation: the failing operation's open work is rolled back before the user switch, which
  // would otherwise commit it.
  if (connection.InTransaction())
    connection.RollbackTransaction();
  connection.ConnectAs(DBInfo()->UserName());
  connection.StartTransaction();
  try {
    // The database object's agency is used only when the connection reports none.
    const int agencyNo = connection.GetAgencyNo().value_or(DBInfo()->AgencyNo());
    dmMaintenance(GetdmFactory())->SetDBErrorFlag(agencyNo, errorMsg, displayMsg);
    connection.CommitTransaction();
  } catch (...) {
    // The exception propagates with the connection still logged in as the database object's user;
    // previousUser is not restored.
    connection.MarkTransactionFailed();
    throw;
  }
  // The caller continues as the same user in a fresh transaction, but its earlier uncommitted work
  // is gone.
  connection.ConnectAs(previousUser);
  connection.StartTransaction();
}

void TSyncBaseDBController::ConnectRefreshAndCheck(const std::function<void()>& checks) {
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  try {
    connection.Connect();
    connection.StartTransaction();
    // On success the connection stays open with this transaction, for the caller to continue in.
    DBInfo()->RefreshInfo(GetdmFactory().dmSyncInfo(), connection.GetAgencyNo());
    checks();
  } catch (...) {
    // Disconnect rolls back a transaction marked failed.
    connection.MarkTransactionFailed();
    connection.Disconnect();
    throw;
  }
}

void TSyncBaseDBController::NoteUnresolvedCountForReport() {
  TRunReport* report = RunReportOf(Log());
  if (!report || !DBInfo())
    return;
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  const bool wasConnected = connection.GetConnected();
  // Three cases: already connected with a transaction uses the caller's transaction and touches
  // nothing; connected without one opens and rolls back a short transaction; not connected also
  // connects and disconnects. The rollback is enough because the count only reads.
  const bool ownTransaction = !wasConnected || !connection.InTransaction();
  try {
    if (!wasConnected)
      connection.Connect();
    if (ownTransaction)
      connection.StartTransaction();
    const int agencyNo = connection.GetAgencyNo().value_or(DBInfo()->AgencyNo());
    const qint64 count = dmMaintenance(GetdmFactory())->ActiveUnresolvedCount(agencyNo);
    if (ownTransaction)
      connection.RollbackTransaction();
    if (!wasConnected)
      connection.Disconnect();
    // Noted only after the cleanup succeeded; a cleanup that throws leads to the warning, and no
    // count is noted.
    report->NoteUnresolvedCount(count);
  } catch (const std::exception& e) {
    try {
      // The failure may have come before the connect or the transaction, so both are checked
      // before rolling back.
      if (ownTransaction && connection.GetConnected() && connection.InTransaction())
        connection.RollbackTransaction();
      if (!wasConnected)
        connection.Disconnect();
    } catch (const std::exception&) {
      // The connection is gone with the database; the warning below says why.
    }
    if (Log())
      Log()->AddWarning(ActionName(),
                        FormatMsg(u"The unresolved entries could not be counted for the run report.  %1"_s,
                                  ExceptionMessage(e)));
  }
}

void TSyncBaseDBController::AbandonPreparation(const QString& message, int msgNo) {
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  // Disconnect rolls back a transaction marked failed.
  connection.MarkTransactionFailed();
  connection.Disconnect();
  // Without a transfer method, the failure is only rolled back and disconnected, not reported. A
  // transfer marked connected here is set back to disconnected by
  // TBaseSyncInOutController::PostProcess at the top.
  if (TBaseSyncTransfer* transfer = TransferMethod()) {
    if (!transfer->Connected())
      transfer->SetConnected(true);
    transfer->ReportErrorMessage(DBInfo(), message, msgNo);
  }
}

int TSyncBaseDBController::AgencyNo() {
  // value_or evaluates its argument eagerly, so DBInfo() must be non-null even when the connection
  // has an agency.
  return GetdmFactory().ConnectionDM().GetAgencyNo().value_or(DBInfo()->AgencyNo());
}

void TSyncBaseDBController::RaiseError(int msgNo, const QString& message) {
  if (Log())
    Log()->AddErrorAndRaise(ActionName(), message, msgNo);
  // Reached when there is no log, or if AddErrorAndRaise returns, so the method never returns
  // either way.
  throw ELogExceptionError(message, msgNo);
}

void TSyncBaseDBController::PreProcess() {
  TSyncBaseController::PreProcess();
  // Children of a database controller and read-only operations skip the lock; the top's lock
  // covers the whole chain.
  if (IsTopOfChain() && ChangesDatabase() && DBInfo()) {
    TSyncBaseDB& db = *DBInfo();
    FRunLock = std::make_unique<TDatabaseRunLock>(
        TDatabaseRunLock::LockFileNameFor(db.DatabaseTypeName(), LockKeyPath(db.DBPath())));
    const std::chrono::seconds maxWait = TDatabaseRunLock::DefaultWait();
    const bool acquired = FRunLock->Acquire(Clock(), maxWait, [&] {
      if (Log())
        Log()->AddInformation(
            ActionName(),
            FormatMsg(
                u"Another run is working on database \"%1\".  Waiting up to %2 seconds for it to finish."_s,
                db.DBPath(), QString::number(maxWait.count())));
    });
    if (!acquired) {
      const QString message = FormatMsg(
          u"Another run is still working on database \"%1\" after %2 seconds of waiting.  Try again when it has finished (lock file \"%3\")."_s,
          db.DBPath(), QString::number(maxWait.count()), FRunLock->LockFileName());
      // Dropped before raising, so a run that timed out keeps no lock object.
      FRunLock.reset();
      if (Log())
        Log()->AddErrorAndRaise(ActionName(), message, RunLockTimeoutMsgNo);
      throw ELogExceptionError(message, RunLockTimeoutMsgNo);
    }
  }
  // Reset after any lock wait, so the statistics logged in PostProcess cover only this run's
  // statements.
  if (EnableDebugging())
    TDataSetWrapper::ResetCounters();
}

void TSyncBaseDBController::PostProcess() {
  TSyncBaseController::PostProcess();
  // Runs even after a failed PreProcess or Process, because Execute always calls PostProcess.
  if (EnableDebugging() && Log())
    Log()->AddInformation(ActionName(), TDataSetWrapper::StatisticsText());
}

void TSyncBaseDBController::CheckSyncCheckVal() {
  const TProcessParams* params = FindControllerParams();
  if (!params || !params->SyncParams() || !params->SyncParams()->SyncCheckValEnabled())
    return;
  // DBInfo is dereferenced unchecked: it is required whenever the check is enabled.
  TSyncBaseDB& db = *DBInfo();
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  QString dbValue;
  QString localValue;
  // An empty GUID is passed when the database object has no identity info.
  const QString myGuid = db.MyGUIDInfo() ? db.MyGUIDInfo()->Guid() : QString();
  if (!dmMaintenance(GetdmFactory())
           ->IsSyncCheckValOk(connection.GetAgencyNo().value_or(db.AgencyNo()), db.DBPath(),
                              dbValue, localValue, myGuid)) {
    // dbValue and localValue are filled by IsSyncCheckValOk for this message, and the path shown
    // is the connection's own.
    const QString message =
        SyncCheckValMismatchMessage(localValue, dbValue, connection.GetDBPath());
    if (Log())
      Log()->AddErrorAndRaise(ActionName(), message, SyncCheckValMismatchMsgNo);
    throw ELogExceptionError(message, SyncCheckValMismatchMsgNo);
  }
}

void TSyncBaseDBController::CommitWithNewSyncCheckVal(
    const std::function<TSyncCheckValRenewal(TdmMaintenance&)>& work) {
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  // Declared outside the try so the catch can abandon whatever work had prepared; if work threw,
  // renewal is still default-constructed.
  TSyncCheckValRenewal renewal;
  try {
    connection.ConnectAsSYNCUSER();
    connection.StartTransaction();
    renewal = work(*dmMaintenance(GetdmFactory()));
    connection.CommitTransaction();
  } catch (...) {
    connection.MarkTransactionFailed();
    TdmMaintenance::AbandonSyncCheckValRenewal(renewal);
    connection.Disconnect();
    throw;
  }
  // Runs only after a successful commit, so the previous value's file is removed only once the new
  // value is stored.
  const QString leftOver = TdmMaintenance::FinishSyncCheckValRenewal(renewal);
  if (!leftOver.isEmpty() && Log())
    Log()->AddWarning(ActionName(), leftOver);
}

void TSyncBaseDBController::ReleaseRunLock() {
  FRunLock.reset();
}

// ---- TBaseSyncInOutController ------------------------------------------------------------------

bool TBaseSyncInOutController::IsTopInOutController() const {
  // This differs from IsTopOfChain. An in/out controller whose parent is a plain database
  // controller is top here but not top of the chain, so it still renews the check value.
  return dynamic_cast<TBaseSyncInOutController*>(Parent()) == nullptr;
}

void TBaseSyncInOutController::PostProcess() {
  TSyncBaseDBController::PostProcess();
  // Child in/out controllers neither renew nor disconnect the transfer; that is left to the top.
  if (!IsTopInOutController())
    return;
  const TProcessParams* params = FindControllerParams();
  // Deviation: a successful run with the check switched off (CVOFF) renews the value too, which
  // makes the database and this machine agree again; with the check on, a mismatch still fails.
  if (ProcessSuccessful() && params && params->SyncParams()) {
    // Deviation: the files were delivered or applied and committed; a value that cannot be
    // renewed now does not turn that into a failed run. The database and this machine keep the
    // previous value, which the next run compares as every run does.
    try {
      UpdateSyncCheckVal();
    } catch (const std::exception& e) {
      if (Log())
        Log()->AddWarning(ActionName(),
                          FormatMsg(u"The SYNCCHECKVAL could not be renewed after the run; the "
                                    u"database and this machine keep the previous value.  "
                                    u"Reason: %1"_s,
                                    ExceptionMessage(e)));
    }
  }
  // Runs whether the run succeeded or not, and also clears a connected flag set by
  // AbandonPreparation.
  if (TBaseSyncTransfer* transfer = TransferMethod(); transfer && transfer->Connected())
    transfer->SetConnected(false);
}

void TBaseSyncInOutController::UpdateSyncCheckVal() {
  TSyncBaseDB& db = *DBInfo();
  if (!db.MyGUIDInfo())
    return;
  // Safe to dereference only because PostProcess checked ControllerParams and SyncParams before
  // calling. With the check off, Repair replaces any mismatching value instead of failing on it.
  const bool checkEnabled = FindControllerParams()->SyncParams()->SyncCheckValEnabled();
  CommitWithNewSyncCheckVal([&](TdmMaintenance& maintenance) {
    TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
    const int agencyNo = connection.GetAgencyNo().value_or(db.AgencyNo());
    const QString myGuid = db.MyGUIDInfo()->Guid();
    if (!checkEnabled)
      return maintenance.RepairSyncCheckVal(agencyNo, db.DBPath(), myGuid);
    return maintenance.UpdateSyncCheckVal(agencyNo, db.DBPath(), myGuid);
  });
  // Reached only on success; on failure CommitWithNewSyncCheckVal has already disconnected.
  GetdmFactory().ConnectionDM().Disconnect();
}

}  // namespace qvpsync
