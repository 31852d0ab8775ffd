/*
 * Runs Initial Sync In. PreProcess requires a single-agency InterBase target that does not exist
 * yet, a reachable service manager and a valid sync file. Process restores the file through
 * TSyncImportIBDis, then prepares the new copy in four stages, each on a fresh connection and
 * mostly in small committed steps. If any stage fails, the restored database is dropped and the
 * remembered password put back before rethrowing. StageA sets the database's fail flag and StageD
 * clears it, so an interrupted run leaves the copy flagged.
 */
#include "initialsync/InitialSyncInController.h"

#include <QFileInfo>

#include "Databases/DatabaseInfo.h"
#include "Databases/SqlHelpers/InitialSyncInSQLHelper.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/SyncLists.h"
#include "framework/ProcessParams.h"
#include "initialsync/BackupLibrary.h"
#include "initialsync/InitialSyncInParams.h"
#include "initialsync/SyncExportFileValidator.h"
#include "initialsync/SyncImportIBDistributed.h"
#include "initialsync/dmSyncInitialIn.h"
#include "log/BaseLog.h"
#include "schema/MetaDataLoader.h"
#include "schema/SyncMetaDataValidator.h"
#include "schema/SyncMetadata.h"
#include "schema/dmGenerators.h"
#include "schema/dmMaintenance.h"
#include "schema/dmMetaData.h"
#include "schema/dmSyncLogging.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

const QString ConnectingStatus = u"Connecting to Database"_s;
const QString ValidatingStatus = u"Validating Database"_s;
const QString ImportingStatus = u"Importing Database"_s;
const QString AfterImportStatus = u"Performing After Import Setup..."_s;
const QString FinishingStatus = u"Finishing Process"_s;

// Field-type codes of text columns (string, memo, wide memo): cleared to '' rather than null.
bool IsTextFieldType(int code) {
  // Text columns are cleared to '' and every other column to null; the codes are compared exactly
  // as given.
  return code == 1 || code == 16 || code == 39;
}

}  // namespace

TInitialSyncInController::TInitialSyncInController(TCustomSync* aParent)
    : TSyncBaseDBController(aParent) {}

TInitialSyncInController::~TInitialSyncInController() = default;

QString TInitialSyncInController::GetActionName() const {
  return u"INITIALSYNCIN"_s;
}

void TInitialSyncInController::AddOverallProgressIndicators(QStringList& list) {
  TSyncBaseDBController::AddOverallProgressIndicators(list);
  list << ConnectingStatus << ValidatingStatus << ImportingStatus << AfterImportStatus
       << FinishingStatus;
}

TSyncExportFileValidator& TInitialSyncInController::Validator() {
  // Created on first use and kept for the controller's lifetime.
  if (!FValidator)
    FValidator = std::make_unique<TSyncExportFileValidator>();
  return *FValidator;
}

TInitialSyncInParams& TInitialSyncInController::InParams() {
  auto* params = dynamic_cast<TInitialSyncInParams*>(ControllerParams().SyncParams());
  if (!params)
    throw EDeveloperException(u"TInitialSyncInController needs TInitialSyncInParams"_s);
  return *params;
}

// The data module is null for database types without Initial Sync In support.
TdmSyncInitialIn& TInitialSyncInController::InitialInDM() {
  TdmSyncInitialIn* dataModule = dmSyncInitialIn(GetdmFactory());
  if (!dataModule)
    throw Exception(u"This database type is not supported for Initial Sync In."_s);
  return *dataModule;
}

void TInitialSyncInController::Info(const QString& text) {
  if (Log())
    Log()->AddInformation(ActionName(), text);
}

void TInitialSyncInController::PreProcess() {
  TSyncBaseDBController::PreProcess();
  if (!DBInfo())
    throw EDeveloperException(u"DBInfo must be assigned before Initial Sync In"_s);
  TSyncBaseDB& db = *DBInfo();
  SetStatus(ConnectingStatus);
  // Only a TSyncIB with agency number 0 is accepted; any other type, or a nonzero agency, is
  // refused with the type message.
  if (!dynamic_cast<TSyncIB*>(&db) || db.AgencyNo() != 0)
    RaiseError(ISITypeNotSupportedMsgNo,
               u"This database type is not supported for Initial Sync In."_s);
  // A failed service manager check is raised as ISIBackupUtilityMsgNo with the check's message.
  try {
    ValidateBackupUtility(db);
  } catch (const std::exception& e) {
    RaiseError(ISIBackupUtilityMsgNo, ExceptionMessage(e));
  }
  SetStatus(ValidatingStatus);
  // Deviation: existence is decided positively: the server opens the file, or the path names a
  // local file. A failure of any other kind (wrong password, server down) is raised as it is and
  // never taken for "the database does not exist".
  const QString localFile = db.DBPath();
  // A path with no colon is checked on disk first. Otherwise, or when no such file is found, the
  // server is asked, and it throws on unrelated failures. E.g. "srv:/data/a.fdb" goes to the
  // server, while an existing "/data/a.fdb" is refused without it.
  if ((!localFile.contains(u':') && QFileInfo::exists(localFile)) || DatabaseExists(db))
    RaiseError(ISIDatabaseExistsMsgNo, u"Database already exists."_s);
  // Here FileNameDir names the initial sync file to load.
  Validator().LoadFromFile(InParams().FileNameDir());
  QStringList reasons;
  if (!Validator().ImportFileCommentValid(reasons))
    RaiseError(ISIFileInvalidMsgNo, reasons.join(u"\r\n"_s));
  // Refused when the file marks the database as keeping its own password but carries none.
  if (Validator().DBHasOwnPassword() && !Validator().DBPasswordExists())
    RaiseError(ISIEUAPasswordMsgNo,
               u"This is an EUA enabled database.  File does not contain database password."_s);
}

void TInitialSyncInController::Process() {
  TSyncBaseDBController::Process();
  TSyncBaseDB& db = *DBInfo();
  // Saved before the import may switch passwords, so that a failed stage can put it back.
  const QString rememberedPassword = db.Password();
  SetStatus(ImportingStatus);
  {
    // Scoped, so the importer is destroyed before the stages run.
    auto importer = CreateSync<TSyncImportIBDis>(this);
    importer->SetRaiseOnError(true);
    importer->Execute();
    // The previous password becomes the server password and the file's password the database
    // password; StageA and StageD compare the two to decide about forced writes.
    if (importer->DBHasOwnPassword()) {
      db.SetServerPassword(db.Password());
      db.SetPassword(importer->DBPassword());
    }
  }
  try {
    StageA();
    StageB();
    StageC();
    StageD();
  } catch (...) {
    Info(u"Dropping database ..."_s);
    // Disconnects before dropping; failures of either step are swallowed so the original exception
    // is rethrown.
    try {
      GetdmFactory().ConnectionDM().Disconnect();
      DropRestoredDatabase(db);
    } catch (const std::exception&) {
      // The failure that brought us here is the one to report.
    }
    db.SetPassword(rememberedPassword);
    throw;
  }
  SetProcessSuccessful(true);
}

// Runs the work in a new transaction on the current connection: it commits on success, or marks
// the transaction failed, rolls back and rethrows on any exception.
void TInitialSyncInController::Step(const QString& text, const std::function<void()>& work) {
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  Info(text);
  connection.StartTransaction();
  try {
    work();
    connection.CommitTransaction();
  } catch (...) {
    connection.MarkTransactionFailed();
    connection.RollbackTransaction();
    throw;
  }
}

void TInitialSyncInController::StageA() {
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  TSyncBaseDB& db = *DBInfo();
  Info(AfterImportStatus);
  SetStatus(AfterImportStatus);
  try {
    connection.ConnectAsSYSDBA();
    // Metadata is checked inside the refresh transaction, after the sync-enabled and centralized
    // checks have passed.
    Step(u"Refreshing Sync Info"_s, [&] {
      db.RefreshInfo(GetdmFactory().dmSyncInfo(), connection.GetAgencyNo());
      if (!db.IsSyncEnabled())
        RaiseError(MsgNoSyncNotEnabled, u"Database is not sync enabled."_s);
      if (db.IsMultiAgencyDB() || connection.IsMultiAgencyDatabase())
        RaiseError(ISICentralizedMsgNo, u"Initial Sync In on centralized database not allowed."_s);
      Info(u"Getting Metadata"_s);
      CheckMetaData();
    });
    // Runs outside Step and is committed by the explicit commit that follows; the flag stays set
    // until StageD clears it.
    Info(u"Setting DB Error Flag"_s);
    SetDBFailFlag(u"Initial Sync In Failed"_s,
                  u"Restore was successful, but Initial Sync In failed."_s);
    connection.CommitTransaction();
    // Forced writes are turned off only when the server and database passwords match, and StageD
    // turns them back on under the same test; a new SYSDBA connection is made for it.
    if (db.ServerPassword() == db.Password()) {
      Info(u"Disabling Forced Writes"_s);
      connection.ConnectAsSYSDBA();
      connection.DisableForcedWrites();
    }
  } catch (...) {
    connection.Disconnect();
    throw;
  }
}

// Only a cache loaded from a file is compared. Differences the validator reports become a warning.
// A failure outside the validator becomes an error followed by a reload from the database, and
// only the reload can throw to the caller.
void TInitialSyncInController::CheckMetaData() {
  try {
    const TSyncMetaData& meta = GetMetaData();
    if (meta.SourceType() != u"file"_s)
      return;
    // The cache was checked against the identities of the tables only; the copy's first Sync In
    // and Out rely on its columns too, so they are compared with a full load here.
    const std::unique_ptr<TSyncMetaData> fromDatabase =
        TSyncMetaDataLoader(this, *DBInfo(), *dmMetaData(GetdmFactory())).LoadFromDatabase();
    auto validator = CreateSync<TSyncMetaDataValidator>(this);
    // With RaiseOnError off the validator collects its findings in Errors(); an exception it
    // throws anyway becomes the differences text.
    validator->SetRaiseOnError(false);
    QString differences;
    try {
      validator->Validate(&meta, fromDatabase.get());
      differences = validator->Errors().join(u"\r\n"_s);
    } catch (const std::exception& e) {
      differences = ExceptionMessage(e);
    }
    if (!differences.isEmpty() && Log())
      Log()->AddWarning(ActionName(),
                        FormatMsg(u"Metadata cache file contains differences that may affect "
                                  u"sync.  Errors: %1"_s,
                                  differences),
                        ISIMetadataWarningMsgNo);
  } catch (const std::exception& e) {
    if (Log())
      Log()->AddError(
          ActionName(),
          FormatMsg(u"Metadata cache file constains severe differences that will affect sync.  "
                    u"Initial Sync In will resume, but Sync In/Out will not resume until cache "
                    u"issue is resolved.  Errors: %1"_s,
                    ExceptionMessage(e)),
          ISIMetadataErrorMsgNo);
    ReloadMetaDataFromDatabase();
  }
}

void TInitialSyncInController::StageB() {
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  TInitialSyncInParams& params = InParams();
  // MyGUIDInfo is dereferenced without a check, so the parameters must carry it.
  const int myGuidNo = params.MyGUIDInfo()->GuidNo();
  Info(AfterImportStatus);
  try {
    connection.ConnectAsSYSDBA();
    connection.ConnectAsSYNCUSER();
    TdmGenerators& generators = *dmGenerators(GetdmFactory());
    TdmSyncInitialIn& dm = InitialInDM();
    // SYNCDBGUIDNO_PTR holds this copy's number while CC data is cleared, 0 during the resets, and
    // the number again at the end.
    Step(u"Re-Activating Sync"_s,
         [&] { generators.SetGeneratorValue(u"SYNCDBGUIDNO_PTR"_s, myGuidNo); });
    // Each table with ignored-encrypt fields is cleared in its own transaction; tables without
    // such fields are skipped.
    if (!params.MyGUIDInfo()->AllowCC()) {
      Info(u"Clearing CC Data"_s);
      const TSyncTableDefList& tables = GetMetaData().SyncTables();
      for (qsizetype i = 0; i < tables.Count(); ++i) {
        const TSyncTableDef& table = tables.Item(i);
        if (table.IgnoreEncryptFieldCount() == 0)
          continue;
        QList<TSQLClearField> fields;
        for (qsizetype f = 0; f < table.IgnoreEncryptFieldCount(); ++f) {
          const TSyncField& field = table.IgnoreEncryptField(f);
          fields.append({field.FieldName(), IsTextFieldType(field.FieldType())});
        }
        connection.StartTransaction();
        try {
          dm.ClearFields(AgencyNo(), table.TableName(), fields);
          connection.CommitTransaction();
        } catch (...) {
          connection.MarkTransactionFailed();
          connection.RollbackTransaction();
          throw;
        }
      }
    }
    Step(u"De-Activating Sync"_s, [&] { generators.SetGeneratorValue(u"SYNCDBGUIDNO_PTR"_s, 0); });
    QString initCheckSum;
    // The checksum is read before the resets but compared only after them, so a mismatch is raised
    // once the logs are already cleared, and Process then drops the database.
    Step(u"Getting Initial Check Sum"_s,
         [&] { initCheckSum = dm.GetSyncDBGUID_INITCHECKSUM(AgencyNo(), myGuidNo); });
    Step(u"Clearing Sync Check Val"_s, [&] { dm.ClearSyncCheckVal(AgencyNo()); });
    Step(u"Clearing Interface text"_s, [&] { dm.ClearInterfaceText(AgencyNo()); });
    Step(u"Clearing JEDTL Table"_s, [&] { dm.ClearJEDTL(AgencyNo()); });
    Step(u"Clearing Next Sale Refund Invoice No"_s,
         [&] { dm.ClearNextSaleRefundInvoiceNo(AgencyNo()); });
    Step(u"Resetting Sync Change Log"_s, [&] {
      dm.ClearSyncChangeLog(AgencyNo());
      generators.SetGeneratorValue(u"SYNCCHANGELOGNO_GEN"_s, 0);
    });
    Step(u"Resetting Sync Export History"_s, [&] {
      dm.ClearSyncExpHistory(AgencyNo());
      generators.SetGeneratorValue(u"SYNCEXPHISTORYNO_GEN"_s, 0);
    });
    Step(u"Resetting Sync Import History"_s, [&] {
      dm.ClearSyncImpHistory(AgencyNo());
      generators.SetGeneratorValue(u"SYNCIMPHISTORYNO_GEN"_s, 0);
    });
    Step(u"Resetting Sync Unresolved Log"_s, [&] {
      dm.ClearSyncUnresolvedLog(AgencyNo());
      generators.SetGeneratorValue(u"SYNCUNRESOLVEDLOGNO_GEN"_s, 0);
    });
    // Deviation: an empty checksum on either side proves nothing; only equal non-empty values
    // tie the backup to the settings it came with.
    if (initCheckSum.isEmpty() || params.InitCheckSum().isEmpty() ||
        initCheckSum != params.InitCheckSum())
      RaiseError(ISIChecksumMsgNo,
                 u"Database restore failed... checksum does not match expected value"_s);
    const TSyncGuidItem& from = *params.FromGUIDInfo();
    // Records an import of type "F" from the source identity, passing 1 and the source's last
    // known up log from the database.
    Step(u"Creating Import Record"_s, [&] {
      dmSyncLogging(GetdmFactory())
          ->CreateImportRecord(u"F"_s, AgencyNo(), from.GuidNo(), 1, from.LastKnownUpLogFromDB());
    });
    Step(u"Re-Activating Sync"_s,
         [&] { generators.SetGeneratorValue(u"SYNCDBGUIDNO_PTR"_s, myGuidNo); });
  } catch (...) {
    connection.Disconnect();
    throw;
  }
}

void TInitialSyncInController::StageC() {
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  TInitialSyncInParams& params = InParams();
  Info(u"Performing Non-SYNCUSER After Import Setup ..."_s);
  try {
    // This stage connects as the database object's own user, not as SYSDBA or SYNCUSER.
    connection.ConnectAs(DBInfo()->UserName());
    TdmSyncInitialIn& dm = InitialInDM();
    if (!params.MyGUIDInfo()->AllowCC())
      Step(u"Clearing CHANGELOG Table"_s, [&] { dm.ClearChangeLog(AgencyNo()); });
    Step(u"Clearing Initial Check Sum"_s,
         [&] { dm.ClearSyncDBGUID_INITCHECKSUM(AgencyNo(), params.MyGUIDInfo()->GuidNo()); });
  } catch (...) {
    connection.Disconnect();
    throw;
  }
}

void TInitialSyncInController::StageD() {
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  TSyncBaseDB& db = *DBInfo();
  try {
    // Same password test as StageA, so forced writes are turned back on only where they were
    // turned off.
    if (db.ServerPassword() == db.Password()) {
      connection.ConnectAsSYSDBA();
      connection.EnableForcedWrites();
    }
    connection.ConnectAs(db.UserName());
    // Clearing the error flag is the last step, so only a run that reaches it leaves the database
    // unflagged.
    Step(u"Clearing DB Error Flag"_s,
         [&] { dmMaintenance(GetdmFactory())->ClearDBErrorFlag(AgencyNo()); });
  } catch (...) {
    connection.Disconnect();
    throw;
  }
}

void TInitialSyncInController::PostProcess() {
  TSyncBaseDBController::PostProcess();
  SetStatus(FinishingStatus);
  // PreProcess throws before connecting when DBInfo is unassigned, so only an assigned DBInfo can
  // have a connection to close.
  if (DBInfo())
    GetdmFactory().ConnectionDM().Disconnect();
}

}  // namespace qvpsync
