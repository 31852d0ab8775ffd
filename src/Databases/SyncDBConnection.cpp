/*
 * Implements the shared flow of the connection data module: connecting with driver information,
 * switching the login user, and a transaction lifecycle that keeps the session's agency context in
 * step. StartTransaction determines the agency unless it is already cached, then runs
 * SETAGENCYCONNECTIONVALUES; CommitTransaction first runs CLEARAGENCYCONNECTIONVALUES.
 * FTransactionFailed records a failed commit, so EndOpenTransaction, used by Disconnect and
 * ConnectAs, rolls back instead of committing. The Do* calls come from each database kind, and
 * failures of the agency procedures are logged, not thrown.
 */
#include "Databases/SyncDBConnection.h"

#include <QFileInfo>
#include <atomic>
#include <exception>

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/Firebird/FbClient.h"
#include "Databases/SqlHelpers/BaseSQLHelper.h"
#include "Databases/SqlHelpers/SyncConnectionSQLHelper.h"
#include "Databases/SqlHelpers/SyncMetaDataSQLHelper.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncSQLLibrary.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "log/BaseLog.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// A process-wide counter; being atomic, it can be read and incremented without a lock.
std::atomic<int> GSyncUserChecks{0};
// The class that last logged its driver information.
QString GDriverInfoLoggedBy;

}  // namespace

TdmSyncDBConnection::TdmSyncDBConnection(TCustomSync* aParent, TSyncBaseDB* dbInfo)
    : TdmSyncBaseData(aParent), FDBInfo(dbInfo), FMyGUID(dbInfo ? dbInfo->MyGUID() : QString()) {}

TdmSyncDBConnection::~TdmSyncDBConnection() = default;

QString TdmSyncDBConnection::GetActionName() const {
  return u"DBCONNECTION"_s;
}

int TdmSyncDBConnection::SyncUserCheckCount() {
  return GSyncUserChecks;
}

void TdmSyncDBConnection::NoteSyncUserCheck() {
  ++GSyncUserChecks;
}

QStringList TdmSyncDBConnection::GetDriverFileNames() {
  const QString path = FbClientLibraryPath();
  // Falls back to the plain library name when no client path is known.
  return {path.isEmpty() ? u"libfbclient.so"_s : path};
}

void TdmSyncDBConnection::AddIndirectDriversInfo(QStringList& lines) {
  Q_UNUSED(lines);
}

void TdmSyncDBConnection::FillDriverInfo() {
  QStringList lines;
  const bool debugging = FDBInfo && FDBInfo->EnableDebugging();
  for (const QString& path : GetDriverFileNames()) {
    QString version = u"<unknown>"_s;
    if (QFileInfo(path).fileName().startsWith(u"libfbclient"_s)) {
      // The version is packed with the major number in the high byte and the minor in the low
      // byte: 0x0305 gives "3.5".
      const unsigned client = FbClientVersion();
      version = u"%1.%2"_s.arg(client >> 8).arg(client & 0xFF);
    }
    // Full paths are shown only when debugging; otherwise only the file name.
    lines.append(FormatMsg(u"%1: %2"_s, debugging ? path : QFileInfo(path).fileName(), version));
  }
  AddIndirectDriversInfo(lines);
  if (FDBInfo)
    FDBInfo->SetDriverInfo(lines);
  // The lines are logged only when the class differs from the one that logged last, so repeated
  // connects of one kind log them once.
  if (GDriverInfoLoggedBy != ClassName()) {
    GDriverInfoLoggedBy = ClassName();
    if (Log())
      Log()->AddInformation(ClassName(), FormatMsg(u"%1: %2"_s, u"Driver Information"_s,
                                                   lines.join(u"\r\n"_s).trimmed()));
  }
}

// Order: driver information, then the kind's settings hook, then the connect itself; the result is
// the kind's connected state.
bool TdmSyncDBConnection::Connect() {
  FillDriverInfo();
  DoSettingsHook();
  DoConnect();
  return GetConnected();
}

// It is noexcept and catches std exceptions, so it can run on error paths and while unwinding; the
// failure flag is cleared whether or not the rollback worked.
void TdmSyncDBConnection::RollbackQuietly() noexcept {
  try {
    DoRollbackTransaction();
  } catch (const std::exception& e) {
    if (Log())
      Log()->AddWarning(ActionName(), u"Rollback failed: "_s + QString::fromUtf8(e.what()));
  }
  FTransactionFailed = false;
}

void TdmSyncDBConnection::EndOpenTransaction() {
  // There is nothing to end when disconnected or when no transaction is open.
  if (!GetConnected() || !InTransaction())
    return;
  // Deviation: an open transaction is committed only when no failure is known; a failed commit,
  // a marked failure or an exception unwinding through here rolls it back instead.
  if (FTransactionFailed || std::uncaught_exceptions() > 0)
    RollbackQuietly();
  else
    CommitTransaction();
}

void TdmSyncDBConnection::Disconnect() {
  // The guard's destructor clears the agency number and the failure flag even when ending the
  // transaction or disconnecting throws.
  struct TForget {
    TdmSyncDBConnection& Self;
    ~TForget() {
      Self.FAgencyNo.reset();
      Self.FTransactionFailed = false;
    }
  } forget{*this};
  EndOpenTransaction();
  DoDisconnect();
}

void TdmSyncDBConnection::ConnectAs(const QString& userName) {
  EndOpenTransaction();
  // Reconnects only when disconnected or logged in as another user, compared without case;
  // otherwise the session is kept, with its transaction ended.
  if (!GetConnected() || GetCurrentUser().compare(userName, Qt::CaseInsensitive) != 0) {
    Disconnect();
    SetLoginUser(userName);
    Connect();
  }
}

void TdmSyncDBConnection::ConnectAsSYNCUSER() {
  ConnectAs(u"SYNCUSER"_s);
}

void TdmSyncDBConnection::ConnectAsSYSDBA() {
  ConnectAs(u"SYSDBA"_s);
}

void TdmSyncDBConnection::StartTransaction() {
  DoStartTransaction();
  FTransactionFailed = false;
  // The agency is determined inside the newly started transaction, so its queries run within it.
  try {
    if (!FAgencyInfoCached)
      DetermineAgency();
  } catch (...) {
    // Deviation: the transaction just started is rolled back before the failure propagates.
    RollbackQuietly();
    throw;
  }
  // Runs once the agency is known and passes FAgencyNo, or 0 when there is none, together with the
  // quoted current user.
  SetAgencyContext();
}

void TdmSyncDBConnection::CommitTransaction() {
  // The context is cleared inside the transaction being committed.
  ClearAgencyContext();
  try {
    DoCommitTransaction();
  } catch (...) {
    // Marks the transaction so a later EndOpenTransaction rolls it back instead of committing
    // again.
    FTransactionFailed = true;
    throw;
  }
  FTransactionFailed = false;
}

void TdmSyncDBConnection::RollbackTransaction() {
  // Cleared first, so an explicit rollback ends the failed state even if the rollback throws.
  FTransactionFailed = false;
  DoRollbackTransaction();
}

void TdmSyncDBConnection::SetSnapShotTransaction() {
  // Each setter stores the level and then applies it through the kind.
  FIsolationLevel = TSyncIsolationLevel::Snapshot;
  ApplyIsolationLevel();
}

void TdmSyncDBConnection::SetReadCommitedTransaction() {
  FIsolationLevel = TSyncIsolationLevel::ReadCommitted;
  ApplyIsolationLevel();
}

void TdmSyncDBConnection::SetSerializableTransaction() {
  FIsolationLevel = TSyncIsolationLevel::Serializable;
  ApplyIsolationLevel();
}

void TdmSyncDBConnection::EnableForcedWrites() {
  // The base supports none of these three operations and throws; a kind that can do them overrides
  // them.
  throw EDeveloperException(ClassName() + u" does not support EnableForcedWrites"_s);
}

void TdmSyncDBConnection::DisableForcedWrites() {
  throw EDeveloperException(ClassName() + u" does not support DisableForcedWrites"_s);
}

void TdmSyncDBConnection::DropDatabase() {
  throw EDeveloperException(ClassName() + u" does not support DropDatabase"_s);
}

void TdmSyncDBConnection::SetAgencyContext() {
  QStringList sql;
  // The user name is passed as a quoted SQL literal.
  SQLLibrary()->SyncMetadataSQLs().GetStoredProcedureSQL(
      sql, u"SETAGENCYCONNECTIONVALUES"_s,
      {QString::number(FAgencyNo.value_or(0)), TBaseSQLHelper::QuotedStr(GetCurrentUser())});
  try {
    std::unique_ptr<TDataSetWrapper> wrapper = DataSetFactory()->MakeDataSetWrapper(dstStoredProc);
    wrapper->SetSQL(sql);
    wrapper->ExecSQL();
  } catch (const std::exception& e) {
    // Deviation: still not fatal, but no longer silent.
    ReportAgencyProcedureFailure(
        u"SETAGENCYCONNECTIONVALUES failed: "_s + QString::fromUtf8(e.what()),
        FSetAgencyFailureReported);
  }
}

void TdmSyncDBConnection::ClearAgencyContext() {
  QStringList sql;
  SQLLibrary()->SyncMetadataSQLs().GetStoredProcedureSQL(sql, u"CLEARAGENCYCONNECTIONVALUES"_s, {});
  try {
    std::unique_ptr<TDataSetWrapper> wrapper = DataSetFactory()->MakeDataSetWrapper(dstStoredProc);
    wrapper->SetSQL(sql);
    wrapper->ExecSQL();
  } catch (const std::exception& e) {
    ReportAgencyProcedureFailure(
        u"CLEARAGENCYCONNECTIONVALUES failed: "_s + QString::fromUtf8(e.what()),
        FClearAgencyFailureReported);
  }
}

// reported is a per-procedure flag owned by the caller. After the first warning, repeats are
// logged as information only when debugging. Without a log nothing is recorded and the flag stays
// unset.
void TdmSyncDBConnection::ReportAgencyProcedureFailure(const QString& message, bool& reported) {
  if (!Log())
    return;
  // A broken procedure fails in every transaction: one warning tells it, more would flood the
  // log and make every run look troubled.
  if (!reported)
    Log()->AddWarning(ActionName(), message);
  else if (FDBInfo && FDBInfo->EnableDebugging())
    Log()->AddInformation(ActionName(), message);
  reported = true;
}

void TdmSyncDBConnection::DetermineAgency() {
  // Runs a query and tells only whether it returned a row.
  auto hasRow = [this](const QStringList& sql) {
    std::unique_ptr<TDataSetWrapper> wrapper = DataSetFactory()->MakeDataSetWrapper(dstQuery);
    wrapper->SetSQL(sql);
    wrapper->Open();
    const bool result = !wrapper->Eof();
    wrapper->Close();
    return result;
  };
  QStringList sql;
  SQLLibrary()->SyncMetadataSQLs().GetTableExistsSQL(u"AGENCY_GLOBAL"_s, sql);
  const bool hasAgencyGlobal = hasRow(sql);
  bool multiAgency = false;
  // Multi-agency is checked only when AGENCY_GLOBAL exists.
  if (hasAgencyGlobal) {
    sql.clear();
    SQLLibrary()->SyncConnectionSQLs().GetIsMultiAgencyDatabaseSQL(sql);
    multiAgency = hasRow(sql);
  }
  // Without a GUID, agency 0 and count 1 pass every check below. With a GUID, they start as empty
  // and 0 and are set from the rows found.
  int count = 1;
  std::optional<int> agency = 0;
  if (!FMyGUID.isEmpty()) {
    agency.reset();
    sql.clear();
    if (multiAgency)
      SQLLibrary()->SyncConnectionSQLs().GetAgencyNoViaDBGUIDSQLMulti(sql);
    else
      SQLLibrary()->SyncConnectionSQLs().GetAgencyNoViaDBGUIDSQLSingle(sql);
    count = 0;
    try {
      std::unique_ptr<TDataSetWrapper> wrapper = DataSetFactory()->MakeDataSetWrapper(dstQuery);
      wrapper->SetSQL(sql);
      wrapper->ParamByName(u"DBGUID"_s).SetAsString(FMyGUID);
      wrapper->Open();
      // Counts every row; agency keeps the last row's value, or becomes empty when its
      // AGENCY_LINKNO is null.
      while (!wrapper->Eof()) {
        ++count;
        const TDSWField& field = wrapper->FieldByName(u"AGENCY_LINKNO"_s);
        agency = field.IsNull() ? std::nullopt : std::optional<int>(field.AsInteger());
        wrapper->Next();
      }
      wrapper->Close();
    } catch (const std::exception& e) {
      // Errors of this query are not fatal: the checks below decide.
      if (Log() && EnableDebugging())
        Log()->AddInformation(ActionName(), QString::fromUtf8(e.what()));
    }
  }
  // Examples: in a single-agency database, a GUID found once with AGENCY_LINKNO 5 throws here;
  // found twice in a multi-agency database, it fails the count check. Not found, count stays 0 and
  // agency stays empty, failing the second or fourth check.
  if (agency && *agency > 0 && !multiAgency)
    throw Exception(u"Invalid Mutli-Agency Database.  A Valid AGENCY_GLOBAL does not exist."_s);
  if (!agency && multiAgency)
    throw Exception(
        FormatMsg(u"Active agency does not exist in database (My GUID=\"%1\")"_s, FMyGUID));
  if (count != 1 && multiAgency)
    throw Exception(FormatMsg(
        u"Invalid Database.  Multiple active agencies have the same GUID (My GUID=\"%1\")"_s,
        FMyGUID));
  if (count != 1 && !multiAgency && !FMyGUID.isEmpty())
    throw Exception(
        FormatMsg(u"Invalid Database.  My GUID not found. (My GUID=\"%1\")"_s, FMyGUID));
  // Reached only when every check passes; from then on StartTransaction skips this while
  // FAgencyInfoCached stays set.
  FAgencyNo = agency;
  FMultiAgencyDatabase = multiAgency;
  FAgencyInfoCached = true;
}

}  // namespace qvpsync
