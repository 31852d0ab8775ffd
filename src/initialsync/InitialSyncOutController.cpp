/*
 * Runs Initial Sync Out in the controller's three phases. PreProcess connects as SYSDBA inside a
 * transaction, refreshes the database info and last-synced data, then validates the database and
 * its keys. Process brings skipped change-log rows forward, records the latest change-log number,
 * reserves an identity per new copy and commits, then disconnects and runs the exporter.
 * PostProcess marks the transfer disconnected and drops the connection. A failure inside
 * PreProcess's try block abandons the preparation with its message number before re-raising; a
 * failure before the commit in Process rolls back and clears the external items.
 */
#include "initialsync/InitialSyncOutController.h"

#include <algorithm>

#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/DatabaseInfo.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/SyncLists.h"
#include "framework/BaseExternalItem.h"
#include "framework/BaseSyncTransfer.h"
#include "framework/ProcessParams.h"
#include "initialsync/BackupLibrary.h"
#include "initialsync/InitialSyncOutExternalItem.h"
#include "initialsync/InitialSyncOutParams.h"
#include "initialsync/NewDatabaseGUID.h"
#include "initialsync/SyncExportIBDistributed.h"
#include "initialsync/dmSyncActivate.h"
#include "initialsync/dmSyncInitialOut.h"
#include "log/BaseLog.h"
#include "schema/SyncMetadata.h"
#include "schema/dmGenerators.h"
#include "schema/dmMaintenance.h"
#include "schema/dmSyncLogging.h"
#include "syncout/SkippedRowsBubbleUp.h"
#include "syncout/dmSyncOut.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

const QString ConnectingStatus = u"Connecting to Database"_s;
const QString ValidatingStatus = u"Validating Database"_s;
const QString AddingStatus = u"Adding New GUID"_s;
const QString ExportingStatus = u"Exporting Database"_s;
const QString FinishingStatus = u"Finishing Process"_s;

// A logged error keeps its own message number; any other exception is reported as number 10.
int MsgNoOf(const std::exception& e) {
  if (const auto* logged = dynamic_cast<const ELogExceptionError*>(&e))
    return logged->MsgNo();
  return 10;
}

}  // namespace

TInitialSyncOutController::TInitialSyncOutController(TCustomSync* aParent)
    : TSyncBaseDBController(aParent) {}

TInitialSyncOutController::~TInitialSyncOutController() = default;

QString TInitialSyncOutController::GetActionName() const {
  return u"INITIALSYNCOUT"_s;
}

void TInitialSyncOutController::AddOverallProgressIndicators(QStringList& list) {
  TSyncBaseDBController::AddOverallProgressIndicators(list);
  list << ConnectingStatus << ValidatingStatus << AddingStatus << ExportingStatus
       << FinishingStatus;
}

// A params object of another type is a developer error, so this throws instead of handing back a
// null reference.
TInitialSyncOutParams& TInitialSyncOutController::OutParams() {
  auto* params = dynamic_cast<TInitialSyncOutParams*>(ControllerParams().SyncParams());
  if (!params)
    throw EDeveloperException(u"TInitialSyncOutController needs TInitialSyncOutParams"_s);
  return *params;
}

// A factory without the Initial Sync Out data module means the database type is unsupported; this
// raises a plain exception, not a numbered error.
TdmSyncInitialOut& TInitialSyncOutController::InitialOutDM() {
  TdmSyncInitialOut* dataModule = dmSyncInitialOut(GetdmFactory());
  if (!dataModule)
    throw Exception(u"This database type is not supported for Initial Sync Out."_s);
  return *dataModule;
}

void TInitialSyncOutController::PreProcess() {
  TSyncBaseDBController::PreProcess();
  if (!DBInfo())
    throw EDeveloperException(u"DBInfo must be assigned before Initial Sync Out"_s);
  SetStatus(ConnectingStatus);
  // This check runs before the try block, so its error does not go through AbandonPreparation.
  if (OutParams().NewISODatabases().empty())
    RaiseError(ISONoNewDatabasesMsgNo, u"No new databases created to Inital Sync Out to."_s);
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  TBaseSyncTransfer* transfer = TransferMethod();
  try {
    connection.ConnectAsSYSDBA();
    connection.StartTransaction();
    TSyncBaseDB& db = *DBInfo();
    // RefreshInfo must come before validation: ValidateDatabase reads the identity and flags it
    // loads, and the last-synced info it leaves in the GUID list is what ValidateKeys and
    // StartLogNo read.
    db.RefreshInfo(GetdmFactory().dmSyncInfo(), connection.GetAgencyNo());
    dmSyncLogging(GetdmFactory())->GetLastSyncedInfo(AgencyNo(), &db.GuidList());
    SetStatus(ValidatingStatus);
    ValidateDatabase();
    ValidateKeys();
    // The transfer is marked connected only after every validation has passed.
    if (transfer)
      transfer->SetConnected(true);
  } catch (const std::exception& e) {
    // The message and number go to AbandonPreparation, then the original exception is re-raised
    // unchanged.
    AbandonPreparation(ExceptionMessage(e), MsgNoOf(e));
    throw;
  }
}

void TInitialSyncOutController::ValidateDatabase() {
  TSyncBaseDB& db = *DBInfo();
  // Both the database object and the live connection must report single agency; either one
  // reporting multi-agency refuses the run.
  const bool singleAgency =
      !db.IsMultiAgencyDB() && !GetdmFactory().ConnectionDM().IsMultiAgencyDatabase();
  if (!dynamic_cast<TSyncIB*>(&db) || !singleAgency)
    RaiseError(ISOTypeNotSupportedMsgNo,
               u"This database type is not supported for Initial Sync Out."_s);
  // Any failure of the backup utility check becomes a numbered error that keeps the original
  // message.
  try {
    ValidateBackupUtility(db);
  } catch (const std::exception& e) {
    RaiseError(ISOBackupUtilityMsgNo, ExceptionMessage(e));
  }
  // A stored server password is required only when the database owns its password.
  if (db.DatabaseOwnsPassword() && db.StoredServerPassword().isEmpty())
    RaiseError(ISOServerPasswordMissingMsgNo, u"Server Password missing."_s);
  if (!db.IsSyncEnabled())
    RaiseError(MsgNoSyncNotEnabled, u"Database is not sync enabled."_s);
  if (!db.IsSyncActivated())
    RaiseError(MsgNoSyncNotActivated, u"Database is not sync activated."_s);
  if (!db.MyGUIDInfo()->IsPrimary())
    RaiseError(ISONotPrimaryMsgNo, u"Database is not primary."_s);
  const int agencyNo = AgencyNo();
  if (dmMaintenance(GetdmFactory())->ActiveUnresolvedCount(agencyNo) > 0)
    RaiseError(
        ISOUnresolvedExistMsgNo,
        u"Unresolved Sync items exist in your database. Cannot initiate Initial Sync Out."_s);
  if (InitialOutDM().QVOCopyUnknownStatusExists(agencyNo))
    RaiseError(ISOQVOUnknownMsgNo,
               u"Initial Sync Out cannot occur until all active copies confirm Synchronization to "
               u"Quorvex Online is disabled."_s);
  if (!db.InterfaceIDDefaultValid())
    RaiseError(ISOInterfaceIDDefaultMsgNo, InterfaceIDDefaultMessage());
  const auto& newDatabases = OutParams().NewISODatabases();
  // One new copy that excludes card data is enough to require an encrypted source, and an empty
  // cipher test counts as unencrypted.
  const bool excludes = std::any_of(newDatabases.begin(), newDatabases.end(),
                                    [](const auto& d) { return d->ExcludeCCData(); });
  if (db.KordoCipherTest().isEmpty() && excludes)
    RaiseError(ISOExcludeCCNotEncryptedMsgNo,
               u"Cannot perform an initial sync out with Excluded CC Data enabled from a "
               u"non-encrypted database."_s);
  CheckSyncCheckVal();
}

void TInitialSyncOutController::ValidateKeys() {
  const TSyncTableDefList& tables = GetMetaData().SyncTables();
  const TSyncGUIDList& guids = DBInfo()->GuidList();
  QList<int> known;
  // Identity numbers from the GUID list, passed to the index check so it can look for any value
  // outside them.
  for (int i = 0; i < guids.Count(); ++i)
    known << guids.Guids(i).GuidNo();
  const qsizetype count = tables.Count();
  for (qsizetype i = 0; i < count; ++i) {
    const TSyncTableDef& table = tables.Item(i);
    if (table.TableName() == u"AGENCY_VERSCHEDULE"_s)
      continue;
    // Progress counts tables from one, e.g. the third of 40 tables shows as 3 of 40.
    SetStatus(FormatMsg(u"Validating %1's VPK Data ..."_s, table.TableName()), i + 1, count);
    // Collecting every distinct value reads the whole table; asking the key index whether any
    // value lies outside the known numbers does not. The values are collected only for the
    // message of a table that has such a record.
    if (!InitialOutDM().HasOtherCreateDbGuidNo(table.TableName(), AgencyNo(), known))
      continue;
    QStringList invalid;
    for (const QString& value :
         InitialOutDM().CreateDbGuidNoValues(table.TableName(), AgencyNo())) {
      bool isNumber = false;
      const int guidNo = value.toInt(&isNumber);
      // A value that is not an integer, or an integer absent from the GUID list, is invalid; with
      // identities 1 and 2, the values "1", "7" and "x" report "7" and "x".
      if (!isNumber || guids.IndexOfGuidNo(guidNo) < 0)
        invalid << value;
    }
    // The first table with invalid values raises, so later tables are not examined in that run.
    if (!invalid.isEmpty())
      RaiseError(
          ISOInvalidCreateDbGuidNoMsgNo,
          FormatMsg(u"Table \"%1\" has the following invalid CREATE_DBGUIDNO values:\r\n\r\n%2\r\n"
                    u"The table must be repaired before continuing."_s,
                    table.TableName(), invalid.join(u"\r\n"_s)));
  }
}

// For each active identity whose primary flag differs from this database's and that has
// last-synced info, takes one below its NextSyncOutNo and returns the largest; e.g. copies at 101
// and 57 give 100. With no such identity the result is 0.
int TInitialSyncOutController::StartLogNo() {
  TSyncBaseDB& db = *DBInfo();
  const bool primary = db.MyGUIDInfo()->IsPrimary();
  int largest = 0;
  for (const TSyncGuidItem* item : db.ActiveGUIDList()) {
    if (item->IsPrimary() == primary || !item->LastSyncedInfo())
      continue;
    largest = std::max(largest, item->LastSyncedInfo()->NextSyncOutNo() - 1);
  }
  return largest;
}

// Each new database gets a number from SYNCDBGUIDNO_GEN, a GUID built from that number and its
// name, and a SYNCDBGUID row inserted in the open transaction; card data is allowed unless the
// copy excludes it. The items go into the params' external items, which Process clears on failure.
void TInitialSyncOutController::AddNewGUIDs() {
  TSyncBaseDB& db = *DBInfo();
  TInitialSyncOutParams& params = OutParams();
  TdmSyncActivate* activate = dmSyncActivate(GetdmFactory());
  if (!activate)
    throw Exception(u"This database type is not supported for Initial Sync Out."_s);
  TdmGenerators& generators = *dmGenerators(GetdmFactory());
  const int agencyNo = AgencyNo();
  for (const auto& newDb : params.NewISODatabases()) {
    SetStatus(AddingStatus);
    auto item = CreateSync<TInitialSyncOutExternalItem>(this);
    item->SetDBInfo(&db);
    const int guidNo = static_cast<int>(generators.GetNextGeneratorValue(u"SYNCDBGUIDNO_GEN"_s));
    auto to = std::make_unique<TSyncGuidItem>();
    to->SetGuidNo(guidNo);
    to->SetGuid(NewDatabaseGUID(guidNo, newDb->DatabaseName()));
    to->SetAlias(newDb->DatabaseName());
    to->SetIsActive(true);
    to->SetIsPrimary(false);
    to->SetAllowCC(!newDb->ExcludeCCData());
    to->SetIsQVO(false);
    // Ownership is set before the raw pointer is handed over, so the item deletes the identity it
    // receives.
    item->SetOwnsToGUIDInfo(true);
    item->SetToGUIDInfo(to.release());
    item->SetISOFileName(newDb->ISOFileName());
    activate->InsertIntoSyncDBGUID(agencyNo, guidNo, item->ToGUID(), item->ToGUIDAlias(),
                                   item->InitCheckSum(), true, false, db.KordoCipherActive(),
                                   !newDb->ExcludeCCData());
    params.ExternalItems().Add(std::move(item));
  }
}

void TInitialSyncOutController::Process() {
  TSyncBaseDBController::Process();
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  TInitialSyncOutParams& params = OutParams();
  try {
    const int startLogNo = StartLogNo();
    // Exactly the rows re-logged are deleted, as Sync Out does: a late row committed between the
    // read and the delete stays for the next round instead of being lost for the existing copies.
    // The search for such rows reads the whole change log; the key's index says first whether
    // there is one at all (a primary without copies has nothing below its start).
    if (InitialOutDM().UnprocessedBelow(AgencyNo(), startLogNo))
      BubbleUpSkippedRows(connection, *dmSyncOut(GetdmFactory()), *dmSyncLogging(GetdmFactory()),
                          AgencyNo(), startLogNo, u"Initial SyncOut"_s, FAfterRelog);
    // The greatest change-log number from startLogNo + 1 on is recorded, or startLogNo when there
    // is none; e.g. start 100 with rows 101 to 140 records 140.
    params.SetLatestSyncChangeLogNo(
        InitialOutDM().GreatestLogNoFrom(AgencyNo(), startLogNo + 1).value_or(startLogNo));
    AddNewGUIDs();
    // The processed-flag change shares the transaction with the new identity rows, so both commit
    // or roll back together.
    InitialOutDM().ChangeProcessedFlag(AgencyNo(), startLogNo, 1, 0);
    connection.CommitTransaction();
  } catch (...) {
    connection.MarkTransactionFailed();
    connection.RollbackTransaction();
    // Clearing the external items drops the items whose identity rows were just rolled back.
    params.ExternalItems().Clear();
    throw;
  }
  // Reached only after a successful commit; the export runs after this connection is closed.
  connection.Disconnect();
  SetStatus(ExportingStatus);
  auto exporter = CreateSync<TSyncExportIBDis>(this);
  // With RaiseOnError the exporter's failure propagates, so the process is marked successful only
  // when the export completes.
  exporter->SetRaiseOnError(true);
  exporter->Execute();
  SetProcessSuccessful(true);
}

void TInitialSyncOutController::PostProcess() {
  TSyncBaseDBController::PostProcess();
  SetStatus(FinishingStatus);
  if (TBaseSyncTransfer* transfer = TransferMethod())
    transfer->SetConnected(false);
  // The connection is dropped only when DBInfo is set, since PreProcess throws before connecting
  // when it is missing.
  if (DBInfo())
    GetdmFactory().ConnectionDM().Disconnect();
}

}  // namespace qvpsync
