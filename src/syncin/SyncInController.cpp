/*
 * Runs one Sync In. PreProcess connects, opens a transaction and checks that the database is sync
 * enabled and activated. Process collects the transfer's download items, orders them by the start
 * log number in their archive comments, and applies each one in its own transaction through
 * ProcessFile. ProcessFile unzips the stream, checks the header and the start and end numbers
 * against the last number applied from that sender, and then ApplyFileBody reads table
 * definitions, records (through FRecordStep), the refresh list and the terminator. After any file
 * is applied, identity tables without an index are warned of and the registered unresolved-log
 * step runs. PostProcess frees the intake and applier before the base step and disconnects.
 */
#include "syncin/SyncInController.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

#include "Databases/DatabaseInfo.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncInfo.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/SyncLists.h"
#include "framework/BaseSyncTransfer.h"
#include "framework/ProcessParams.h"
#include "log/BaseLog.h"
#include "log/RunReport.h"
#include "platform/Clock.h"
#include "platform/TempFiles.h"
#include "schema/SyncMetadata.h"
#include "schema/dmMaintenance.h"
#include "schema/dmMetaData.h"
#include "schema/dmSyncLogging.h"
#include "syncfile/SyncFileComment.h"
#include "syncfile/SyncFileError.h"
#include "syncfile/SyncHeaderInfo.h"
#include "syncfile/SyncRecordBlocks.h"
#include "syncfile/SyncStreamConsts.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncZipper.h"
#include "syncin/SyncInApplier.h"
#include "syncin/SyncInExternalItem.h"
#include "syncin/SyncInParams.h"
#include "syncin/SyncInRecordIntake.h"
#include "syncin/SyncInRefreshList.h"
#include "syncin/SyncInTable.h"
#include "transfer/AfterSyncInFileHandler.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// These status texts are also listed as the overall progress indicators.
const QString ConnectingStatus = u"Connecting to Database"_s;
const QString ValidatingStatus = u"Validating Database"_s;
const QString DownloadStatus = u"Getting Download Information"_s;
const QString ProcessingStatus = u"Processing File(s)"_s;
const QString UnresolvedStatus = u"Processing Unresolved Log"_s;
const QString FinishingStatus = u"Finishing Process"_s;

// The message number for errors that carry none of their own.
constexpr int UnexpectedMsgNo = 10;
constexpr int SyncDbGuidTableIdNo = 130;

// Logged errors keep their number. File errors keep theirs unless it is 0. Every other exception
// maps to 10.
int MsgNoOf(const std::exception& e) {
  if (const auto* logged = dynamic_cast<const ELogExceptionError*>(&e))
    return logged->MsgNo();
  if (const auto* file = dynamic_cast<const ESyncFileError*>(&e))
    return file->MsgNo() != 0 ? file->MsgNo() : UnexpectedMsgNo;
  return UnexpectedMsgNo;
}

// Failed, and any value outside the switch, maps to Failed.
TRunFileResult RunFileResultOf(TSyncInFileResult result) {
  switch (result) {
    case TSyncInFileResult::Applied:
      return TRunFileResult::Applied;
    case TSyncInFileResult::AlreadyApplied:
      return TRunFileResult::AlreadyApplied;
    case TSyncInFileResult::Refused:
      return TRunFileResult::Refused;
    case TSyncInFileResult::Failed:
      break;
  }
  return TRunFileResult::Failed;
}

// Process-wide, set once by startup before any run (SetUnresolvedStep).
TSyncInController::TUnresolvedStep UnresolvedStepFunc = nullptr;

// A download item with the change-log numbers its archive comment announces.
struct TPendingFile {
  std::unique_ptr<TDownloadItem> Item;
  // Stays -1 when the archive comment cannot be read, and the file is sorted by that value.
  int StartLogNo = -1;
};

}  // namespace

// By default each record goes to the intake through ApplyStreamRecord.
TSyncInController::TSyncInController(TCustomSync* aParent)
    : TSyncBaseInController(aParent), FRecordStep(&ApplyStreamRecord) {}

// Created on first use. It is reset before the unresolved step and in PostProcess, so a later use
// builds it again with the applier current at that time.
TSyncInRecordIntake& TSyncInController::Intake() {
  if (!FIntake)
    FIntake = std::make_unique<TSyncInRecordIntake>(Applier(), GetdmFactory(), *DBInfo(), Log(),
                                                    InParams().StoreEofRecordsInDatabase());
  return *FIntake;
}

// External items that outlive a run are cleared when the controller goes away.
TSyncInController::~TSyncInController() {
  if (TProcessParams* params = FindControllerParams(); params && params->SyncParams())
    params->SyncParams()->ExternalItems().Clear();
}

QString TSyncInController::GetActionName() const {
  return u"SYNCIN"_s;
}

void TSyncInController::SetUnresolvedStep(TUnresolvedStep step) {
  UnresolvedStepFunc = step;
}

TSyncInController::TUnresolvedStep TSyncInController::UnresolvedStep() {
  return UnresolvedStepFunc;
}

void TSyncInController::AddOverallProgressIndicators(QStringList& list) {
  TSyncBaseInController::AddOverallProgressIndicators(list);
  list << ConnectingStatus << ValidatingStatus << DownloadStatus << ProcessingStatus
       << UnresolvedStatus << FinishingStatus;
}

TSyncInParams& TSyncInController::InParams() {
  // The run cannot proceed without Sync In parameters, so any other parameter type is a developer
  // error.
  auto* params = dynamic_cast<TSyncInParams*>(ControllerParams().SyncParams());
  if (!params)
    throw EDeveloperException(u"TSyncInController needs TSyncInParams"_s);
  return *params;
}

// ------------------------------------------------------------------------------------ prepare

void TSyncInController::PreProcess() {
  TSyncBaseInController::PreProcess();
  if (!DBInfo())
    throw EDeveloperException(u"DBInfo must be assigned before Sync In"_s);
  SetStatus(ConnectingStatus);
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  TBaseSyncTransfer* transfer = TransferMethod();
  try {
    connection.Connect();
    connection.StartTransaction();
    TSyncBaseDB& db = *DBInfo();
    db.RefreshInfo(GetdmFactory().dmSyncInfo(), connection.GetAgencyNo());
    SetStatus(ValidatingStatus);
    if (!db.IsSyncEnabled())
      RaiseError(MsgNoSyncNotEnabled, u"Database is not sync enabled."_s);
    if (!db.IsSyncActivated())
      RaiseError(MsgNoSyncNotActivated, u"Database is not sync activated."_s);
    // Runs only after both database checks, inside the transaction opened above.
    CheckSyncCheckVal();
    NoteUnresolvedCountForReport();
    if (transfer)
      transfer->SetConnected(true);
  } catch (const std::exception& e) {
    // Any failure while preparing is recorded with its message number, and then rethrown so the
    // run stops.
    AbandonPreparation(ExceptionMessage(e), MsgNoOf(e));
    throw;
  }
}

// ------------------------------------------------------------------------------------ process

void TSyncInController::Process() {
  TSyncBaseInController::Process();
  TBaseSyncTransfer* transfer = TransferMethod();
  TSyncBaseDB* db = DBInfo();
  SetStatus(DownloadStatus);
  std::vector<TPendingFile> files;
  if (transfer) {
    transfer->GetDownloadInfo(db, &InParams());
    // The transfer hands out items until it returns null.
    while (std::unique_ptr<TDownloadItem> item = transfer->GetNextDownloadItem(db)) {
      TPendingFile file;
      try {
        file.StartLogNo =
            TSyncFileComment::Parse(TSyncZipper().GetZipComment(item->SyncFileName)).StartUpLogNo;
      } catch (const std::exception&) {
        // An unreadable archive fails in its turn, with its own message.
      }
      file.Item = std::move(item);
      files.push_back(std::move(file));
    }
  }
  // Each sender numbers its changes upwards, so applying every file in the order of its start
  // number applies each sender's files in sequence, whatever order the transfer listed them in.
  std::stable_sort(files.begin(), files.end(), [](const TPendingFile& a, const TPendingFile& b) {
    return a.StartLogNo < b.StartLogNo;
  });
  // Progress counts one step more than there are files.
  SetStatus(ProcessingStatus, 0, static_cast<qint64>(files.size()) + 1);
  int lastImportNo = -1;
  bool anyCompleted = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const QString& fileName = files[i].Item->SyncFileName;
    SetStatus(FormatMsg(u"Syncing In File: %1"_s, fileName), static_cast<qint64>(i) + 1,
              static_cast<qint64>(files.size()) + 1);
    int importNo = -1;
    int endLogNo = -1;
    const QDateTime started = Clock().NowUtc();
    TRunFile reported;
    // Each file's outcome is recorded, and the run report also gets its timing and counts when a
    // report is attached.
    const TSyncInFileResult result = ProcessFile(fileName, importNo, endLogNo, reported);
    FFileResults.append(result);
    if (TRunReport* report = RunReportOf(Log())) {
      reported.Result = RunFileResultOf(result);
      reported.Milliseconds = started.msecsTo(Clock().NowUtc());
      report->AddFile(reported);
    }
    // A file whose numbers were applied before is no success and is left where it is: its sender
    // may have been restored from a backup, and a person decides what becomes of it.
    if (result == TSyncInFileResult::Applied) {
      lastImportNo = importNo;
      anyCompleted = true;
      AfterSyncIn(fileName);
      SetProcessSuccessful(true);
    }
  }
  // The unresolved log is processed only if at least one file was applied. It uses the import
  // number of the last applied file.
  if (anyCompleted) {
    WarnOfUnindexedIdentities();
    ProcessUnresolvedLog(lastImportNo);
  }
  // Requests are posted for items that were listed but not downloaded in this run.
  if (transfer)
    transfer->PostFutureRequestsForNotDownloaded(db);
  NoteUnresolvedCountForReport();
}

// Each received record of a table with a key generator is looked up by its identity. Without an
// index on it every lookup reads the agency's rows of the table, and Sync In slows with the
// square of the table's size: the person who runs it should hear of it before that happens.
void TSyncInController::WarnOfUnindexedIdentities() {
  if (!Log())
    return;
  QSet<QString> indexed;
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  try {
    // The files' transactions are committed: the catalogue is read in one of its own.
    const bool own = !connection.InTransaction();
    if (own)
      connection.StartTransaction();
    indexed = dmMetaData(GetdmFactory())->GetIdentityIndexedTables();
    if (own)
      connection.RollbackTransaction();
  } catch (const std::exception& e) {
    // When the catalogue cannot be read, the rollback is attempted, one warning is logged and no
    // table is reported.
    try {
      if (connection.InTransaction())
        connection.RollbackTransaction();
    } catch (const std::exception&) {
      // A read-only transaction that cannot be ended: the next file's start says so.
    }
    Log()->AddWarning(ActionName(),
                      FormatMsg(u"Could not read the indexes of the synchronized tables: %1"_s,
                                ExceptionMessage(e)));
    return;
  }
  const TSyncTableDefList& tables = GetMetaData().SyncTables();
  for (qsizetype i = 0; i < tables.Count(); ++i) {
    const TSyncTableDef& table = tables.Item(i);
    // Names are compared in upper case. Only enabled tables with key generators are checked.
    if (table.Enabled() && table.UsesGenerator() && !indexed.contains(table.TableName().toUpper()))
      Log()->AddWarning(
          ActionName(),
          FormatMsg(
              u"Table %1 has no index on AGENCY_LINKNO, CREATE_DBGUIDNO, CREATE_RECNO1.  Sync In finds each received record of it by these columns and slows as the table grows; create the index."_s,
              table.TableName()));
  }
}

void TSyncInController::ProcessUnresolvedLog(int lastImportNo) {
  if (Log())
    Log()->AddInformation(
        ActionName(), FormatMsg(u"Last import history number %1"_s, QString::number(lastImportNo)));
  SetStatus(UnresolvedStatus);
  // The step must have been registered with SetUnresolvedStep. Without it the run stops with a
  // developer error.
  if (!UnresolvedStepFunc)
    throw EDeveloperException(u"No processing of the unresolved log is registered for Sync In"_s);
  // The processing makes table objects of its own; a table definition serves one at a time.
  FIntake.reset();
  FreeApplier();
  UnresolvedStepFunc(*this, lastImportNo);
}

void TSyncInController::AfterSyncIn(const QString& fileName) {
  const TSyncInParams& params = InParams();
  PerformAfterSyncInFileHandling(*this, fileName, params.AfterSyncInFileHandler(),
                                 params.RenameFileExtension(), params.MoveToDirectory());
}

TSyncInFileResult TSyncInController::ProcessFile(const QString& fileName, int& importNo,
                                                 int& endLogNo, TRunFile& reported) {
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  TBaseSyncTransfer* transfer = TransferMethod();
  TSyncBaseDB& db = *DBInfo();
  TSyncInParams& params = InParams();

  // The temporary directory and the extracted stream are removed when tempDir goes out of scope.
  QTemporaryDir tempDir(QDir(TempFolder()).filePath(u"SYNCXXXXXX"_s));
  if (!tempDir.isValid())
    RaiseError(UnexpectedMsgNo,
               FormatMsg(u"Unable to create a temporary directory in \"%1\".  %2"_s, TempFolder(),
                         tempDir.errorString()));
  // Taken now: the file may be moved or deleted once it is applied.
  const QFileInfo fileInfo(fileName);
  reported.Name = fileInfo.fileName();
  reported.Bytes = fileInfo.size();
  if (const TSyncGuidItem* mine = db.MyGUIDInfo())
    reported.Receiver = mine->Guid();
  QString streamFile;
  TSyncFileComment comment;
  // A bad archive or comment fails the file before any database work starts.
  try {
    TSyncZipper zipper;
    comment = TSyncFileComment::Parse(zipper.GetZipComment(fileName));
    reported.StartLogNo = comment.StartUpLogNo;
    reported.EndLogNo = comment.EndUpLogNo;
    streamFile = zipper.ExtractSyncStream(tempDir.path(), fileName);
  } catch (const std::exception& e) {
    if (Log())
      Log()->AddError(ActionName(), ExceptionMessage(e), MsgNoOf(e));
    return TSyncInFileResult::Failed;
  }
  QFile file(streamFile);
  // Unreadable extracted streams also fail before the transaction.
  if (!file.open(QIODevice::ReadOnly)) {
    if (Log())
      Log()->AddError(
          ActionName(),
          FormatMsg(u"Unable to open file \"%1\".  %2"_s, streamFile, file.errorString()),
          UnexpectedMsgNo);
    return TSyncInFileResult::Failed;
  }

  // The file's changes are written as SYNCUSER inside one transaction.
  connection.ConnectAsSYNCUSER();
  connection.StartTransaction();
  TExternalItemList& items = params.ExternalItems();
  // Empties the external item list on every return from here on, including early returns and
  // exceptions.
  struct TEmptyItems {
    TExternalItemList& List;
    ~TEmptyItems() { List.Clear(); }
  } emptyItems{items};
  auto created = CreateSync<TSyncInExternalItem>(this);
  TSyncInExternalItem& item = *created;
  items.Add(std::move(created));
  item.SetStreamBufferSize(params.StreamBufferSize());
  item.SetDBInfo(&db);
  item.SetSyncFileName(fileName);
  item.SetCommentLogNos(comment.StartUpLogNo, comment.EndUpLogNo);
  bool committed = false;
  // Rolls back only when the commit has not happened. The transaction is marked failed first.
  const auto rollBack = [&] {
    if (!committed) {
      connection.MarkTransactionFailed();
      connection.RollbackTransaction();
    }
  };
  try {
    item.SetDataStream(&file);
  } catch (const std::exception& e) {
    rollBack();
    if (Log())
      Log()->AddError(
          ActionName(),
          FormatMsg(u"Error syncing in file.  Error Message: %1"_s, ExceptionMessage(e)),
          SyncInFileErrorMsgNo);
    return TSyncInFileResult::Failed;
  }
  TSyncGuidItem* sender = item.FromGUIDInfo();
  if (sender)
    item.SetLastKnownUpLogFromDB(
        GetdmFactory().dmSyncInfo()->ReadLastKnownUpLog(AgencyNo(), sender->GuidNo()));
  // A refused header changes nothing, and a known sender is asked for its data again.
  if (!item.HeaderIsValid()) {
    rollBack();
    // A known sender is asked again for the data from the last number applied here.
    if (transfer && sender)
      transfer->PostFutureRequest(&db, sender, item.LastKnownUpLogFromDB());
    return TSyncInFileResult::Refused;
  }
  // Reached only with a valid header, so the sender is used here without a null check.
  reported.Sender = sender->Guid();
  reported.StartLogNo = item.StartLogNo();
  reported.EndLogNo = item.EndLogNo();
  if (Log())
    Log()->AddInformation(ActionName(),
                          FormatMsg(u"Syncing In file from GUID: %1"_s, sender->Guid()));
  TSyncInFileResult result = CheckStartEnd(item);
  // Files already applied and files out of sequence are rolled back, and the sender is asked again
  // from the last number applied here.
  if (result != TSyncInFileResult::Applied) {
    rollBack();
    if (transfer)
      transfer->PostFutureRequest(&db, sender, item.LastKnownUpLogFromDB());
    return result;
  }
  try {
    importNo = ApplyFileBody(item, item.StreamReader());
    connection.CommitTransaction();
    committed = true;
  } catch (const std::exception& e) {
    rollBack();
    Applier().FileRolledBack();
    if (FIntake)
      FIntake->FileRolledBack();
    if (Log())
      Log()->AddError(
          ActionName(),
          FormatMsg(u"Error syncing in file.  Error Message: %1"_s, ExceptionMessage(e)),
          SyncInFileErrorMsgNo);
    result = TSyncInFileResult::Failed;
  }
  // Counts are taken only for committed files. The unresolved count is also added to the run's
  // total.
  if (committed) {
    FTotalUnresCount += Applier().UnresCount();
    const TSyncInApplier& applier = Applier();
    reported.Records = {applier.InsCount(), applier.ModCount(), applier.DelCount(),
                        applier.IgnoreCount(), applier.UnresCount()};
  }
  endLogNo = item.EndLogNo();
  if (committed && transfer)
    transfer->ReportProcessingComplete(&db, sender);
  // After a commit the next request starts from the file's end number. Otherwise it starts from
  // the last number known here.
  if (transfer)
    transfer->PostFutureRequest(&db, sender,
                                committed ? item.EndLogNo() : item.LastKnownUpLogFromDB());
  return result;
}

TSyncInFileResult TSyncInController::CheckStartEnd(TSyncInExternalItem& item) {
  const int start = item.StartLogNo();
  const int end = item.EndLogNo();
  // With 100 applied, expected is 101. End 90 gives AlreadyApplied, start 95 with end 120 overlaps
  // and is refused, start 105 leaves a gap and is refused, and start 101 is applied. An end of 0
  // or less skips every check.
  const int expected = item.LastKnownUpLogFromDB() + 1;
  const QString senderGuid = item.FromGUID();
  if (end > 0 && end < expected) {
    if (Log())
      Log()->AddInformation(
          ActionName(),
          FormatMsg(
              u"This data file has no NEW data that can be processed.\r\nPlease request from \"%1\" a data file "
              u"starting with Sync Change Log Number (%2)."_s,
              senderGuid, QString::number(expected)),
          SyncInNoNewDataMsgNo);
    if (Log())
      Log()->AddInformation(ActionName(),
                            FormatMsg(u"The file \"%1\" is left as it is."_s, item.SyncFileName()));
    return TSyncInFileResult::AlreadyApplied;
  }
  if (end > 0 && start > 0 && start < expected) {
    if (Log())
      Log()->AddError(ActionName(),
                      FormatMsg(u"Please request sync out to start at Sync Change Log Number %1"_s,
                                QString::number(expected)),
                      SyncInOutOfSequenceMsgNo);
    return TSyncInFileResult::Refused;
  }
  if (end > 0 && start > expected) {
    if (Log())
      Log()->AddError(
          ActionName(),
          FormatMsg(
              u"This data file starts at (%1).\r\nPlease request from \"%2\" a data file starting with "
              u"Sync Change Log Number (%3)."_s,
              QString::number(start), senderGuid, QString::number(expected)),
          SyncInOutOfSequenceMsgNo);
    return TSyncInFileResult::Refused;
  }
  return TSyncInFileResult::Applied;
}

int TSyncInController::ApplyFileBody(TSyncInExternalItem& item, TSyncStreamReader& reader) {
  TSyncBaseDB& db = *DBInfo();
  TdmSyncLogging& logging = *dmSyncLogging(GetdmFactory());
  const int agencyNo = AgencyNo();
  TSyncGuidItem& senderInfo = *item.FromGUIDInfo();
  SetStatus(u"Start/End Values are valid"_s);
  // The import record is created first, because its number is returned and updated once the file
  // is done.
  const int importNo = logging.CreateImportRecord(u"F"_s, agencyNo, senderInfo.GuidNo(),
                                                  item.StartLogNo(), item.LastKnownUpLogFromDB());
  logging.LogToSystemChangeLog(
      agencyNo, u"SyncIn Info"_s, std::nullopt,
      FormatMsg(u"From GUID=%1\rLog From %2 to %3"_s, senderInfo.Guid(),
                QString::number(item.StartLogNo()), QString::number(item.EndLogNo())),
      QString(), QString(), QString());
  TSyncInApplier& applier = Applier();
  TSyncInSender sender;
  sender.GuidNo = senderInfo.GuidNo();
  sender.AllowCC = senderInfo.AllowCC();
  sender.LastKnownUpLogFromDB = item.LastKnownUpLogFromDB();

  // The table definitions come first, each one announced by a true flag. The sender's CC setting
  // is applied to every table's field set.
  while (reader.ReadBoolean()) {
    const QString tableName = reader.ReadString();
    applier.SyncInTable(tableName).SetDataSetFieldsFromReader(reader, sender.AllowCC, false, Log());
  }
  if (!db.MyGUIDInfo()->IsPrimary())
    SetStatus(u"Cache And Clearing EOP"_s);
  applier.StartFile();
  Intake().StartFile(item.Header().EncodingType);
  // If reading records fails, the applier's record phase is still finished before the error goes
  // up to roll back the file.
  try {
    ReadRecords(item, sender, reader);
    Intake().FlushQueued();
    Intake().WriteWaitingEntries();
  } catch (...) {
    applier.FinishRecords();
    throw;
  }
  if (!db.MyGUIDInfo()->IsPrimary())
    SetStatus(u"Updating EOP"_s);
  applier.FinishRecords();
  HandleRefreshList(reader);
  // Without the terminator the file is taken as incomplete, and the whole transaction is rolled
  // back.
  if (reader.ReadString() != QStringView(SyncDataFileTerminator))
    throw ELogExceptionError(u"Invalid data file terminator. Data file processing unsuccessful."_s,
                             SyncInTerminatorMsgNo);
  applier.FinishFile();
  Intake().FinishFile();
  // This database's own identity row travels on as Sync Out would send it.
  const int myNo = db.MyGUIDInfo()->GuidNo();
  // This database's own identity row is logged as a change only when UpdateGUIDIsQVO reports an
  // update.
  if (dmMaintenance(GetdmFactory())->UpdateGUIDIsQVO(agencyNo, myNo))
    logging.PushIntoSyncChangeLog(agencyNo, SyncDbGuidTableIdNo, {myNo},
                                  Clock().NowUtc().toLocalTime(), 1, {myNo}, u"SYNCUSER"_s, u"U"_s,
                                  std::nullopt);
  logging.UpdateImportLog(agencyNo, importNo, item.EndLogNo(), applier.InsCount(),
                          applier.ModCount(), applier.DelCount(), applier.UnresCount(),
                          applier.IgnoreCount());
  // Keeps the larger number, so a known 150 and a file ending at 140 leave 150.
  item.SetLastKnownUpLogFromDB(std::max(sender.LastKnownUpLogFromDB, item.EndLogNo()));
  SetStatus(FormatMsg(u"Processing File: %1 completed."_s, item.SyncFileName()));
  return importNo;
}

void TSyncInController::ReadRecords(TSyncInExternalItem& item, TSyncInSender& sender,
                                    TSyncStreamReader& reader) {
  // Used only for progress, and never negative.
  const int range = std::max(0, item.EndLogNo() - item.StartLogNo());
  int done = 0;
  while (reader.ReadBoolean()) {
    const int logNo = reader.ReadInteger();
    const QString tableName = reader.ReadString();
    const std::uint8_t opByte = reader.ReadByte();
    // Only insert, update, delete and delete-refresh are accepted. Any other byte stops the file
    // with its value in the message.
    switch (OpTypeFromByte(opByte)) {
      case TOpType::sfopInsert:
      case TOpType::sfopUpdate:
      case TOpType::sfopDelete:
      case TOpType::sfopDeleteRefresh:
        break;
      default:
        throw ELogExceptionError(
            FormatMsg(u"Sync In Record Operation Not Supported.  Operation Value=\"%1\""_s,
                      QString::number(opByte)),
            SyncInBadOperationMsgNo);
    }
    FRecordStep(*this, sender, reader, tableName, logNo, opByte);
    // Progress updates every 256 records and is capped at the range. 256 done with a range of 100
    // shows 100 of 100.
    if ((++done & 0xff) == 0)
      SetStatus(ProcessingStatus, std::min(done, range), range);
  }
}

void TSyncInController::HandleRefreshList(TSyncStreamReader& reader) {
  QStringList lines;
  reader.ReadRefreshSyncRecList(lines);
  // An empty refresh list does nothing and logs nothing.
  if (lines.isEmpty())
    return;
  if (Log())
    Log()->AddInformation(ActionName(), FormatMsg(u"%1 refresh request(s) received."_s,
                                                  QString::number(lines.size())));
  TSyncInRefreshContext context;
  context.AgencyNo = AgencyNo();
  context.MyGuidNo = DBInfo()->MyGUIDInfo()->GuidNo();
  context.Log = Log();
  context.ActionName = ActionName();
  PushRefreshRequests(lines, Applier(), GetMetaData(), *dmSyncLogging(GetdmFactory()), context);
}

void ApplyStreamRecord(TSyncInController& controller, TSyncInSender& sender,
                       TSyncStreamReader& reader, const QString& tableName, int logNo,
                       std::uint8_t opByte) {
  // The default record step, which hands the record to the intake that was set up for the current
  // file.
  controller.Intake().ReadAndApplyRecord(reader, sender, logNo, tableName, OpTypeFromByte(opByte));
}

// ------------------------------------------------------------------------------------- finish

void TSyncInController::PostProcess() {
  // The engine's statements belong to the connection the base step may close; the intake works
  // on the engine.
  FIntake.reset();
  // The intake and applier are freed first, because their statements belong to a connection the
  // base step may close.
  FreeApplier();
  TSyncBaseInController::PostProcess();
  SetStatus(FinishingStatus);
  // Only a run that had database information disconnects.
  if (DBInfo())
    GetdmFactory().ConnectionDM().Disconnect();
}

}  // namespace qvpsync
