/*
 * Drives one Sync Out run in three phases. PreProcess connects as SYNCUSER inside a transaction,
 * reads the current change-log number into FCurrLogNo, refreshes the database and last-synced
 * info, validates, finishes or discards deliveries left pending by an earlier run, and builds the
 * receiver list. Process marks the own identity row, may purge exported rows, resolves each
 * request's start number, re-logs late commits, flags rows and commits. It then writes every
 * receiver's streams in one read-only snapshot transaction. In a last transaction it flags the
 * rows, compresses and transmits the files and records the export history, and only after that
 * commit are pending files renamed to their final names. PostProcess reports files whose export
 * was never committed, disconnects and frees the run and the external items, which
 * CreateExternalItems made and the writing and transmitting steps rely on.
 */
#include "syncout/SyncOutController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <algorithm>

#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/DatabaseInfo.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/ProgramVersion.h"
#include "base/SyncLists.h"
#include "framework/ProcessParams.h"
#include "log/BaseLog.h"
#include "log/RunReport.h"
#include "platform/Clock.h"
#include "platform/TempFiles.h"
#include "schema/SyncMetadata.h"
#include "schema/dmGenerators.h"
#include "schema/dmMaintenance.h"
#include "schema/dmSyncLogging.h"
#include "syncfile/SyncFileComment.h"
#include "syncfile/SyncStreamWriter.h"
#include "syncfile/SyncZipper.h"
#include "syncout/SkippedRowsBubbleUp.h"
#include "syncout/SyncOutExternalItem.h"
#include "syncout/SyncOutParams.h"
#include "syncout/SyncOutRun.h"
#include "syncout/TempStreamsToWriter.h"
#include "syncout/dmSyncOut.h"
#include "transfer/FileRoutines.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Status texts in the order AddOverallProgressIndicators lists them and the run sets them.
const QString ConnectingStatus = u"Connecting to Database"_s;
const QString ValidatingStatus = u"Validating Database"_s;
const QString RequestStatus = u"Getting Request Information"_s;
const QString ImplementingStatus = u"Implementing Request Settings"_s;
const QString WritingStatus = u"Writing Data"_s;
const QString TransmittingStatus = u"Compressing and Transmitting Data"_s;
const QString FinishingStatus = u"Finishing Process"_s;

// Used for exceptions that carry no message number and for checks with no number of their own.
constexpr int UnexpectedMsgNo = 10;
constexpr int InformationMsgNo = 1;
// The identity table's number in SYNCTABLEID.
constexpr int SyncDbGuidTableIdNo = 130;
// The generator that ReadCurrLogNo turns into FCurrLogNo.
const QString ChangeLogGenerator = u"SYNCCHANGELOGNO_GEN"_s;

// Takes the message number from the two exception types that carry one; every other exception maps
// to UnexpectedMsgNo.
int MsgNoOf(const std::exception& e) {
  if (const auto* logged = dynamic_cast<const ELogExceptionError*>(&e))
    return logged->MsgNo();
  if (const auto* syncOut = dynamic_cast<const ESyncOutError*>(&e))
    return syncOut->MsgNo();
  return UnexpectedMsgNo;
}

}  // namespace

// The name of a sync file made safe for any file system.
QString SafeSyncFileName(QString name) {
  for (QChar& c : name)
    if (QStringView(u" \\/:*?\"<>|").contains(c))
      c = u'_';
  return name;
}

QString WithSyncExtension(const QString& name) {
  // An empty name is returned unchanged, and so is a name whose suffix is already tsf in any case:
  // "out.TSF" stays, "out." becomes "out.tsf" and "out" becomes "out.tsf".
  if (name.isEmpty() || QFileInfo(name).suffix().compare(u"tsf"_s, Qt::CaseInsensitive) == 0)
    return name;
  return name.endsWith(u'.') ? name + u"tsf"_s : name + u".tsf"_s;
}

TSyncOutController::TSyncOutController(TCustomSync* aParent) : TBaseSyncInOutController(aParent) {}

TSyncOutController::~TSyncOutController() {
  // The items' streams live in the run's temporary directory: they go before it.
  FRun.reset();
  // The external items are owned by the params' list while FItems holds raw pointers into it, so
  // both are emptied together.
  if (TProcessParams* params = FindControllerParams(); params && params->SyncParams())
    params->SyncParams()->ExternalItems().Clear();
  FItems.clear();
}

QString TSyncOutController::GetActionName() const {
  return u"SYNCOUT"_s;
}

void TSyncOutController::AddOverallProgressIndicators(QStringList& list) {
  TBaseSyncInOutController::AddOverallProgressIndicators(list);
  list << ConnectingStatus << ValidatingStatus << RequestStatus << ImplementingStatus
       << WritingStatus << TransmittingStatus << FinishingStatus;
}

// Every caller depends on the params being TSyncOutParams; any other params type is a developer
// error.
TSyncOutParams& TSyncOutController::OutParams() {
  auto* params = dynamic_cast<TSyncOutParams*>(ControllerParams().SyncParams());
  if (!params)
    throw EDeveloperException(u"TSyncOutController needs TSyncOutParams"_s);
  return *params;
}

// Created once per controller under TempFolder from a random-suffix template; later calls return
// the same path, and the directory goes when FTempDir is destroyed.
QString TSyncOutController::TempDir() {
  if (!FTempDir) {
    FTempDir = std::make_unique<QTemporaryDir>(QDir(TempFolder()).filePath(u"SYNCXXXXXX"_s));
    if (!FTempDir->isValid())
      throw Exception(FormatMsg(u"Unable to create a temporary directory in \"%1\".  %2"_s,
                                TempFolder(), FTempDir->errorString()));
  }
  return FTempDir->path();
}

void TSyncOutController::ReadCurrLogNo() {
  bool hadToGetNext = false;
  const std::optional<std::int64_t> value =
      dmGenerators(GetdmFactory())->GetCurrentGeneratorValue(ChangeLogGenerator, hadToGetNext);
  if (!value)
    throw Exception(FormatMsg(u"Failed To Get Current Generator Value.  (Generator Name: %1)"_s,
                              ChangeLogGenerator));
  // If the generator had to be advanced, its value is taken as is; otherwise one is added, so a
  // read of 500 gives 501. The result is narrowed to int.
  FCurrLogNo = static_cast<int>(hadToGetNext ? *value : *value + 1);
}

// ------------------------------------------------------------------------------------ prepare

void TSyncOutController::PreProcess() {
  TBaseSyncInOutController::PreProcess();
  if (!DBInfo())
    throw EDeveloperException(u"DBInfo must be assigned before Sync Out"_s);
  SetStatus(ConnectingStatus);
  TDataSetWrapper::ResetCounters();
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  TBaseSyncTransfer* transfer = TransferMethod();
  try {
    // The operation's own changes (the identity row's online-edition flag, the re-logged rows)
    // must not be taken by the triggers for a user's changes: they are made as SYNCUSER.
    connection.ConnectAsSYNCUSER();
    connection.StartTransaction();
    // A generator failure is only held here, so the database and last-synced info are still read
    // before the error is raised.
    QString generatorFailure;
    try {
      ReadCurrLogNo();
    } catch (const std::exception& e) {
      generatorFailure = ExceptionMessage(e);
    }
    TSyncBaseDB& db = *DBInfo();
    db.RefreshInfo(GetdmFactory().dmSyncInfo(), connection.GetAgencyNo());
    // Fills the last-synced info of each identity in GuidList; LargestExportedNo,
    // ImplementRequests and the recovery of pending deliveries read it.
    dmSyncLogging(GetdmFactory())->GetLastSyncedInfo(AgencyNo(), &db.GuidList());
    if (!generatorFailure.isEmpty())
      RaiseError(UnexpectedMsgNo,
                 FormatMsg(u"Failed to get Current Log No Value.  Reason: %1"_s, generatorFailure));
    SetStatus(ValidatingStatus);
    ValidateDatabase();
    // Runs before any new export, so a file from an earlier run is renamed or removed before a new
    // file could take its final name.
    RecoverPendingDeliveries();
    BuildReceiverList();
    // A fixed name is known before anything changes; generated names need the start numbers.
    if (OutParams().FileNameGenMethod() == TSyncOutFileNameGen::sofnFileName)
      RefuseSharedFileNames(FAllUploadList);
    GetMetaData();
    // Sync Out leaves the unresolved log as it is: one count is the one before and after.
    NoteUnresolvedCountForReport();
    if (transfer)
      transfer->SetConnected(true);
  } catch (const std::exception& e) {
    // Every preparation failure is handed to AbandonPreparation with its own message number and
    // then rethrown.
    AbandonPreparation(ExceptionMessage(e), MsgNoOf(e));
    throw;
  }
}

void TSyncOutController::ValidateDatabase() {
  TSyncBaseDB& db = *DBInfo();
  if (!db.IsSyncEnabled())
    RaiseError(MsgNoSyncNotEnabled, u"Database is not sync enabled."_s);
  if (!db.IsSyncActivated())
    RaiseError(MsgNoSyncNotActivated, u"Database is not sync activated."_s);
  const TSyncGuidItem& mine = *db.MyGUIDInfo();
  const TSyncOutParams& params = OutParams();
  // Sending to self is refused when either the GUID number or the GUID string matches the own
  // identity; the string is compared case-insensitively.
  if ((params.ToGUIDNo() && *params.ToGUIDNo() == mine.GuidNo()) ||
      (!params.ToGUID().isEmpty() &&
       params.ToGUID().compare(mine.Guid(), Qt::CaseInsensitive) == 0))
    RaiseError(SyncOutToSelfMsgNo, u"Cannot Sync Out to Self"_s);
  CheckSyncCheckVal();
  if (!db.InterfaceIDDefaultValid())
    RaiseError(MsgNoInterfaceIDDefault, InterfaceIDDefaultMessage());
  TBaseSyncTransfer* transfer = TransferMethod();
  // The directory is only checked for transfers that send under the sync file name, and only when
  // a directory was set.
  if (transfer && transfer->GetSendUsesSyncFileName() &&
      !params.SyncOutDirectoryAsSet().isEmpty() &&
      !QFileInfo(params.SyncOutDirectoryAsSet()).isDir())
    RaiseError(UnexpectedMsgNo, u"Sync Out Directory does not exist."_s);
}

void TSyncOutController::BuildReceiverList() {
  FAllUploadList.Clear();
  TSyncBaseDB& db = *DBInfo();
  const TSyncGuidItem& mine = *db.MyGUIDInfo();
  const TSyncOutParams& params = OutParams();
  // A sync to all external databases is only allowed from the primary; every other active identity
  // becomes a receiver.
  if (params.SyncToAllExternalDBs()) {
    if (!mine.IsPrimary())
      RaiseError(SyncOutAllNotPrimaryMsgNo,
                 u"Cannot Sync Out to all databases.  From database is not the primary."_s);
    // Deviation: the own identity is active too, but is never a receiver.
    for (TSyncGuidItem* item : db.ActiveGUIDList())
      if (item->GuidNo() != mine.GuidNo())
        FAllUploadList.Add(std::make_unique<TUploadItem>(item));
    return;
  }
  const auto& active = db.ActiveGUIDList();
  // ToGUID wins over ToGUIDNo; only active identities are searched, and a request that names
  // neither is an error.
  if (!params.ToGUID().isEmpty()) {
    const auto found = std::find_if(active.begin(), active.end(), [&](const TSyncGuidItem* item) {
      return item->Guid().compare(params.ToGUID(), Qt::CaseInsensitive) == 0;
    });
    if (found == active.end())
      RaiseError(SyncOutToGUIDNotFoundMsgNo, u"To GUID Not Found"_s);
    FAllUploadList.Add(std::make_unique<TUploadItem>(*found));
  } else if (params.ToGUIDNo()) {
    const auto found = std::find_if(active.begin(), active.end(), [&](const TSyncGuidItem* item) {
      return item->GuidNo() == *params.ToGUIDNo();
    });
    if (found == active.end())
      RaiseError(SyncOutToGUIDNoNotFoundMsgNo, u"To GUIDNo Not Found"_s);
    FAllUploadList.Add(std::make_unique<TUploadItem>(*found));
  } else {
    RaiseError(SyncOutToGUIDUndefinedMsgNo, u"To GUID/GUID No not defined."_s);
  }
}

// ------------------------------------------------------------------------------------ process

void TSyncOutController::Process() {
  TBaseSyncInOutController::Process();
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  TdmSyncOut& dm = *dmSyncOut(GetdmFactory());
  const int agencyNo = AgencyNo();

  // Must come before LargestExportedNo: it may push a change-log row and re-read FCurrLogNo.
  PropagateOwnGuidRow();
  const int largestExported = LargestExportedNo();
  // Purging only happens when MaxPurgeCount is positive.
  if (OutParams().MaxPurgeCount() > 0)
    Purge(largestExported);
  // A refused request has already been logged and reported, so the run ends here.
  if (!ImplementRequests())
    return;
  if (FUploadList.Count() == 0) {
    if (Log())
      Log()->AddInformation(ActionName(), u"All GUIDs are up to date."_s, InformationMsgNo);
    return;
  }
  // Checked again now that start numbers are known, since generated names contain them.
  RefuseSharedFileNames(FUploadList);
  BubbleUpSkippedRows(connection, dm, *dmSyncLogging(GetdmFactory()), agencyNo, largestExported,
                      u"SyncOut"_s);
  SetStatus(u"Updating Processed Records Flag ..."_s);
  // Rows flagged 0 move to -1 through the data module and are committed; after the snapshot, -1
  // moves to 1 in the transaction that records the exports, so a run failing in between leaves its
  // rows at -1.
  dm.ChangeProcessedFlag(agencyNo, largestExported, 0, -1);
  SetStatus(u"Processed Records Flag Updated."_s);
  connection.CommitTransaction();

  // Made after the commit: one item, stream set and temp file per receiver, all owned by the run's
  // params and FRun.
  CreateExternalItems();

  // Every table is read as of one moment while users go on working; nothing may be changed.
  connection.SetSnapShotTransaction();
  bool changesFound = false;
  // The transaction starts and ends outside read-only mode: the agency context is set at its start
  // and cleared before its commit.
  connection.StartTransaction();
  try {
    // The guard leaves read-only mode on every exit from this block, before the commit or the
    // rollback.
    TDataSetWrapper::SetReadOnlyMode(true);
    struct TLeaveReadOnly {
      ~TLeaveReadOnly() { TDataSetWrapper::SetReadOnlyMode(false); }
    } leaveReadOnly;
    changesFound = WriteAllStreams();
    // Streams are closed inside the transaction, so each temp file is complete before anything is
    // compressed.
    for (TSyncOutExternalItem* item : FItems)
      item->CloseStream();
  } catch (...) {
    // Any failure while writing rolls back, returns to read-committed isolation and rethrows.
    connection.MarkTransactionFailed();
    connection.RollbackTransaction();
    connection.SetReadCommitedTransaction();
    throw;
  }
  connection.CommitTransaction();
  connection.SetReadCommitedTransaction();

  // Flag update, file transmission and export history share one transaction, so the history and
  // the 1 flags are only kept together.
  connection.StartTransaction();
  dm.ChangeProcessedFlag(agencyNo, largestExported, -1, 1);
  if (changesFound)
    CompressAndTransmit();
  connection.CommitTransaction();
  // Pending files get their final names only now that the export history is committed.
  RenameDelivered();
  ReportFiles(true);
}

void TSyncOutController::ReportFiles(bool committed) {
  TRunReport* report = RunReportOf(Log());
  for (TRunFile& file : FReportFiles) {
    // A file handed over counts as sent only once its export is recorded.
    if (!committed && file.Result == TRunFileResult::Sent)
      file.Result = TRunFileResult::Failed;
    if (report)
      report->AddFile(file);
  }
  // Emptied so the call in PostProcess reports nothing twice after a successful run.
  FReportFiles.clear();
}

QString TSyncOutController::PendingNameOf(const QString& finalName) {
  const QFileInfo info(finalName);
  // Hidden and without the sync extension, so no Sync In lists it; the own identity in the name
  // keeps the files of several databases delivering to one directory apart.
  return info.dir().filePath(u"."_s + info.fileName() + u"."_s +
                             SafeSyncFileName(DBInfo()->MyGUIDInfo()->Guid()) + u".pending"_s);
}

void TSyncOutController::RenameDelivered() {
  // Each pending file is moved to its final name; a failed move is logged and the others still go.
  // The list is emptied either way.
  for (const auto& [pending, final] : std::as_const(FDelivered)) {
    try {
      MoveFileReplacing(pending, final, TFileOperation::Move);
    } catch (const Exception&) {
      if (Log())
        Log()->AddError(
            ActionName(),
            FormatMsg(u"Unable to move file (%1) to new location (%2)."_s, pending, final),
            SyncOutMoveMsgNo);
    }
  }
  FDelivered.clear();
}

void TSyncOutController::RecoverPendingDeliveries() {
  TBaseSyncTransfer* transfer = TransferMethod();
  // Only transfers that send under the sync file name leave pending files.
  if (!transfer || !transfer->GetSendUsesSyncFileName())
    return;
  const QString suffix = u"."_s + SafeSyncFileName(DBInfo()->MyGUIDInfo()->Guid()) + u".pending"_s;
  const QDir directory(OutParams().SyncOutDirectory());
  TdmSyncOut& dm = *dmSyncOut(GetdmFactory());
  // Hidden files that end in this database's pending suffix; other databases' files in the same
  // directory don't match.
  for (const QString& name : directory.entryList({u".*"_s + suffix}, QDir::Files | QDir::Hidden)) {
    const QString pending = directory.filePath(name);
    // Drops the leading dot and the suffix: ".A-to-B(251).tsf.X.pending" gives "A-to-B(251).tsf".
    const QString final = directory.filePath(name.mid(1, name.size() - 1 - suffix.size()));
    bool committed = false;
    try {
      const TSyncFileComment comment =
          TSyncFileComment::Parse(TSyncZipper().GetZipComment(pending));
      const int index = DBInfo()->GuidList().IndexOfGuid(comment.ToGuid);
      if (index >= 0) {
        const std::optional<int> end =
            dm.LastExportEndLogNo(AgencyNo(), DBInfo()->GuidList().Guids(index).GuidNo());
        // The delivery counts as committed only when the receiver's last recorded export ends at
        // or beyond the file's end number; an unknown receiver, no export history or a negative
        // end number counts as uncommitted.
        committed = end && comment.EndUpLogNo >= 0 && *end >= comment.EndUpLogNo;
      }
    } catch (const std::exception&) {
      // An unreadable archive was never completed.
    }
    if (committed) {
      FDelivered.append({pending, final});
      RenameDelivered();
    } else {
      // An uncommitted delivery is deleted, so the rows it carried are sent again by a later
      // export.
      QFile::remove(pending);
      if (Log())
        Log()->AddInformation(ActionName(),
                              FormatMsg(u"Unfinished delivery \"%1\" removed."_s, final));
    }
  }
}

void TSyncOutController::PropagateOwnGuidRow() {
  TSyncBaseDB& db = *DBInfo();
  const int myNo = db.MyGUIDInfo()->GuidNo();
  const int agencyNo = AgencyNo();
  // When UpdateGUIDIsQVO returns false, nothing is logged.
  if (!dmMaintenance(GetdmFactory())->UpdateGUIDIsQVO(agencyNo, myNo))
    return;
  // Logs the change to the own identity row as an update by SYNCUSER, keyed by the own GUID
  // number.
  dmSyncLogging(GetdmFactory())
      ->PushIntoSyncChangeLog(agencyNo, SyncDbGuidTableIdNo, {myNo}, Clock().NowUtc().toLocalTime(),
                              1, {myNo}, u"SYNCUSER"_s, u"U"_s, std::nullopt);
  // Re-read so FCurrLogNo also covers the row just pushed.
  ReadCurrLogNo();
}

// Takes the largest NextSyncOutNo - 1 over active identities on the other side of the primary line
// that have last-synced info. Next numbers 101 and 251 give 250; with none, 0.
int TSyncOutController::LargestExportedNo() {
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

int TSyncOutController::StartNumberOf(const TUploadItem& item) {
  // A start number already set on the request, such as one from request info, is used as it is.
  if (item.StartLogNo >= 0)
    return item.StartLogNo;
  const TSyncOutParams& params = OutParams();
  TdmSyncOut& dm = *dmSyncOut(GetdmFactory());
  switch (params.StartAt()) {
    case TSyncOutStartAt::sosLastKnown: {
      const std::optional<int> end = dm.LastExportEndLogNo(AgencyNo(), item.GUIDInfo->GuidNo());
      // One past the last recorded export's end: an end of 250 gives 251; a receiver with no
      // export starts at 0.
      return end ? *end + 1 : 0;
    }
    case TSyncOutStartAt::sosChangeLogNo:
      return params.ChangeLogNo().value_or(0);
    case TSyncOutStartAt::sosChangeLogDate:
      // Deviation: the first change on or after the date is sent too; starting one above it
      // would leave that change with no receiver ever.
      return dm.StartLogNoForDate(AgencyNo(), params.ChangeLogDate());
  }
  // Reached only for a start setting outside the cases above.
  throw EDeveloperException(FormatMsg(u"SyncOutStartAt value of \"%1\" is not supported."_s,
                                      QString::number(static_cast<int>(params.StartAt()))));
}

bool TSyncOutController::ImplementRequests() {
  SetStatus(RequestStatus);
  TBaseSyncTransfer* transfer = TransferMethod();
  // The transfer may fill request details into FAllUploadList, such as start numbers and download
  // numbers.
  if (transfer)
    transfer->GetRequestInfo(DBInfo(), FAllUploadList);
  FUploadList.Clear();
  // With no receivers, FUploadList stays empty and Process reports everything up to date.
  if (FAllUploadList.Count() == 0)
    return true;
  SetStatus(ImplementingStatus);
  const TSyncOutParams& params = OutParams();
  for (int i = 0; i < FAllUploadList.Count(); ++i) {
    const TUploadItem& request = FAllUploadList.Items(i);
    const int start = StartNumberOf(request);
    // A start beyond the newest number, such as 900 when FCurrLogNo is 800, means the two sides'
    // numbers no longer agree.
    if (start > FCurrLogNo) {
      const QString explanation = FormatMsg(
          u"Probable restore was done prior to request. Start Log No (%1) is greater than the Current Log No (%2)"_s,
          QString::number(start), QString::number(FCurrLogNo));
      if (Log())
        Log()->AddError(
            ActionName(),
            FormatMsg(
                u"Request made for Sync Change Log No \"%1\", but the last Sync Change Log is \"%2\""_s,
                QString::number(start), QString::number(FCurrLogNo)) +
                u"\r\n"_s + explanation,
            SyncOutRequestAfterCurrentMsgNo);
      // The work of the open transaction is committed before the fail flag is set and the run
      // stops.
      GetdmFactory().ConnectionDM().CommitTransaction();
      // The database was probably restored from an older backup: its numbers are reused and any
      // further synchronization would mix up changes, so it is marked unsafe until a person looks.
      SetDBFailFlag(
          u"Sync Out: request for Sync Change Log No %1 beyond the last (%2)"_s.arg(start).arg(
              FCurrLogNo),
          explanation);
      if (transfer)
        transfer->ReportErrorMessage(DBInfo(), explanation, SyncOutRequestAfterCurrentMsgNo);
      return false;
    }
    const TSyncLastSyncedInfo* synced = request.GUIDInfo->LastSyncedInfo();
    // Only for sosLastKnown, and only once a successful export above 1 is known: with 300 last
    // successful, a start of 251 is refused.
    if (params.StartAt() == TSyncOutStartAt::sosLastKnown && synced &&
        synced->LastSuccessfulSyncOutNo() > 1 && start < synced->LastSuccessfulSyncOutNo()) {
      const QString message = FormatMsg(
          u"Possible restore was done prior to request. Requested Start Log No (%1) is less than the know Next Sync Out "
          u"Starting Log No (%2) for Guid (%3).\r\nCheck requestor and requestee locations for possible restore."_s,
          QString::number(start), QString::number(synced->NextSyncOutNo()),
          request.GUIDInfo->Guid());
      if (Log())
        Log()->AddError(ActionName(), message, SyncOutPossibleRestoreMsgNo);
      if (transfer)
        transfer->ReportErrorMessage(DBInfo(), message, SyncOutPossibleRestoreMsgNo);
      return false;
    }
    // A new item carries the resolved start number, so FUploadList holds resolved numbers while
    // FAllUploadList keeps the requests.
    auto item = std::make_unique<TUploadItem>(request.GUIDInfo);
    item->StartLogNo = start;
    item->DownloadNo = request.DownloadNo;
    FUploadList.Add(std::move(item));
  }
  return true;
}

void TSyncOutController::Purge(int largestExported) {
  TdmSyncOut& dm = *dmSyncOut(GetdmFactory());
  const int agencyNo = AgencyNo();
  // The oldest change-log row at or below the largest exported number; with none, nothing is
  // purged.
  const std::optional<int> smallest = dm.SmallestLogNoAtOrBelow(agencyNo, largestExported);
  if (!smallest)
    return;
  int limit = *smallest;
  TSyncBaseDB& db = *DBInfo();
  const bool primary = db.MyGUIDInfo()->IsPrimary();
  QList<int> partners;
  // Only active identities on the other side of the primary line must be past a row before it can
  // go.
  for (const TSyncGuidItem* item : db.ActiveGUIDList())
    if (item->IsPrimary() != primary)
      partners.append(item->GuidNo());
  if (partners.isEmpty())
    return;
  QHash<int, int> firstBegin;
  // For each partner, the first row seen is kept and the first later row with a lower begin ends
  // that partner's search. The whole scan stops at a begin below smallest.
  for (const TdmSyncOut::TExportBegin& row : dm.ExportBeginsFrom(agencyNo, *smallest)) {
    if (!partners.contains(row.GuidNo))
      continue;
    if (row.BeginLogNo < *smallest)
      break;
    if (!firstBegin.contains(row.GuidNo)) {
      firstBegin.insert(row.GuidNo, row.BeginLogNo);
      continue;
    }
    if (row.BeginLogNo < firstBegin.value(row.GuidNo)) {
      // The partner's second newest export: rows before it are no longer needed by that partner.
      if (row.BeginLogNo > *smallest)
        limit = limit == *smallest ? row.BeginLogNo : std::min(limit, row.BeginLogNo);
      partners.removeAll(row.GuidNo);
      if (partners.isEmpty())
        break;
    }
  }
  // Purging needs every partner to be settled and a limit above smallest.
  if (!partners.isEmpty() || limit <= *smallest)
    return;
  const std::optional<QDateTime> newest = dm.NewestModifiedAtOrBelow(agencyNo, limit);
  if (!newest || !newest->isValid())
    return;
  // Rows modified within PurgeDaysPrior days before the newest modification below limit are kept.
  const QDateTime cutOff = newest->addDays(-OutParams().PurgeDaysPrior());
  int purgeEnd = *smallest - 1;
  {
    std::unique_ptr<TDataSetWrapper> rows = dm.OpenExportedRows(agencyNo, *smallest);
    int passed = 0;
    // Walks rows from smallest up, stopping at MaxPurgeCount rows, at limit or at a row modified
    // on or after cutOff; a null modification time never stops the walk. With limit 250 and old
    // rows, purgeEnd becomes 249.
    for (; !rows->Eof() && passed < OutParams().MaxPurgeCount(); rows->Next()) {
      const int logNo = rows->Fields(0).AsInteger();
      const QDateTime modified =
          rows->Fields(1).IsNull() ? QDateTime() : rows->Fields(1).AsDateTime();
      if (logNo >= limit || (modified.isValid() && modified >= cutOff))
        break;
      purgeEnd = logNo;
      ++passed;
    }
  }
  // purgeEnd still below smallest means the first row already stopped the walk.
  if (purgeEnd < *smallest)
    return;
  const std::int64_t deleted = dm.DeleteExportedRows(agencyNo, *smallest, purgeEnd);
  dmSyncLogging(GetdmFactory())
      ->LogToSystemChangeLog(
          agencyNo, u"SyncOut"_s, std::nullopt,
          FormatMsg(
              u"%1 records from SYNCCHANGELOG (Start#=\"%2\"  End#=\"%3\") have been been purged."_s,
              QString::number(deleted), QString::number(*smallest), QString::number(purgeEnd)),
          QString(), QString(), QString());
}

void TSyncOutController::CreateExternalItems() {
  const TSyncOutParams& params = OutParams();
  if (params.StartAt() == TSyncOutStartAt::sosChangeLogNo && !params.ChangeLogNo())
    RaiseError(UnexpectedMsgNo, u"Cannot add parameter.  ChangeLogNo not in Sync Out Parameters"_s);
  if (!params.SyncToAllExternalDBs()) {
    // Without syncing to all, exactly one receiver with GUID details is allowed.
    if (FUploadList.Count() > 1)
      RaiseError(UnexpectedMsgNo,
                 u"Sync Out List cannot be greater than one if not syncing to <<ALL>>"_s);
    if (params.ToGUID().isEmpty() && !params.ToGUIDNo())
      RaiseError(UnexpectedMsgNo,
                 u"Cannot add parameter.  Sync Out Parameters are missing GUID Information"_s);
  }
  TSyncBaseDB& db = *DBInfo();
  TExternalItemList& externalItems = OutParams().ExternalItems();
  std::vector<TSyncOutReceiverStreams*> receivers;
  for (int i = 0; i < FUploadList.Count(); ++i) {
    const TUploadItem& upload = FUploadList.Items(i);
    TSyncGuidItem* receiver = upload.GUIDInfo;
    // The single receiver must match whichever of ToGUID and ToGUIDNo is set.
    if (!params.SyncToAllExternalDBs() &&
        ((!params.ToGUID().isEmpty() &&
          receiver->Guid().compare(params.ToGUID(), Qt::CaseInsensitive) != 0) ||
         (params.ToGUIDNo() && receiver->GuidNo() != *params.ToGUIDNo())))
      RaiseError(UnexpectedMsgNo, u"Cannot add parameter.  GUID/Guid No does not match."_s);
    auto item = CreateSync<TSyncOutExternalItem>(this);
    item->SetStreamBufferSize(params.StreamBufferSize());
    item->SetDBInfo(&db);
    item->SetToGUIDInfo(receiver);
    item->Header().EncodingType = GetMetaData().EncodingType();
    item->Header().SyncDataFileVerNo = SyncFileVersion;
    item->SetStartLogNo(upload.StartLogNo);
    item->SetDownloadNo(upload.DownloadNo);
    item->Streams().GuidNo = receiver->GuidNo();
    item->Streams().StartLogNo = upload.StartLogNo;
    // Ownership goes to the params' list; FItems and receivers keep raw pointers, which is why
    // every cleanup empties them with that list.
    FItems.push_back(item.get());
    receivers.push_back(&item->Streams());
    externalItems.Add(std::move(item));
  }
  // Database facts the run consults while writing the streams.
  TSyncOutDatabaseFacts facts;
  facts.AgencyNo = AgencyNo();
  facts.IsMultiAgency = db.IsMultiAgencyDB();
  facts.MayExportCardData = db.AllowCC();
  for (int i = 0; i < db.GuidList().Count(); ++i) {
    const TSyncGuidItem& guid = db.GuidList().Guids(i);
    facts.GuidNos.insert(guid.GuidNo());
    if (guid.IsQVO())
      facts.OnlineEditionGuidNos.insert(guid.GuidNo());
  }
  facts.ZNWVersion = db.ZNWVersion();
  facts.QVPVersionNo = db.QVPVersionNo();
  FRun = std::make_unique<TSyncOutRun>(facts, dmSyncOut(GetdmFactory()), TempDir(),
                                       params.StreamBufferSize(), receivers);
  // Each item's stream file is a temp file made by the run, so this has to follow the creation of
  // FRun.
  for (TSyncOutExternalItem* item : FItems)
    item->SetStreamFile(FRun->CreateTempFile());
}

QList<TSyncTableDef*> TSyncOutController::TablesToExport(int smallestStart) {
  TSyncMetaData& meta = GetMetaData();
  const bool primary = DBInfo()->MyGUIDInfo()->IsPrimary();
  QStringList names;
  // Only tables with change-log rows from smallestStart on; unknown and disabled tables are
  // skipped.
  for (const int id : dmSyncOut(GetdmFactory())->ChangedTableIds(AgencyNo(), smallestStart)) {
    const TSyncTableDef* table = meta.SyncTables().FindTableDefByID(id);
    if (!table || !table->Enabled())
      continue;
    // BRANCH rows only leave the primary.
    if (table->TableName() == u"BRANCH"_s && !primary)
      continue;
    names.append(table->TableName());
  }
  // Dependency order lets inserts be written parents first and updates and deletes children first.
  if (names.size() >= 2)
    meta.OrderTableListByDependancy(names);
  QList<TSyncTableDef*> tables;
  for (const QString& name : names)
    tables.append(meta.FindSyncTable(name));
  return tables;
}

bool TSyncOutController::WriteAllStreams() {
  if (Log())
    Log()->AddInformation(ActionName(), FormatMsg(u"Starting Sync Out to %1 GUID(s)"_s,
                                                  QString::number(FItems.size())));
  SetStatus(WritingStatus);
  // FItems is never empty here: Process stops when FUploadList is empty, and CreateExternalItems
  // makes one item per upload.
  int smallestStart = FItems.front()->StartLogNo();
  for (const TSyncOutExternalItem* item : FItems)
    smallestStart = std::min(smallestStart, item->StartLogNo());
  const QList<TSyncTableDef*> tables = TablesToExport(smallestStart);
  if (tables.isEmpty()) {
    if (Log())
      Log()->AddInformation(
          ActionName(),
          FormatMsg(
              u"Sync Change Log is empty or there no records greater or equal to log no \"%1\"."_s,
              QString::number(smallestStart)),
          InformationMsgNo);
  } else {
    // The progress range covers the numbers to read; a start of 251 with FCurrLogNo 800 gives 550.
    SetStatus(WritingStatus, 0, FCurrLogNo - smallestStart + 1);
    try {
      for (TSyncTableDef* table : tables)
        TTempStreamsToWriter(*FRun, *table, this).ProcessTable(smallestStart);
    } catch (const ESyncOutError& e) {
      // A sync-out error keeps its own message number instead of UnexpectedMsgNo.
      RaiseError(e.MsgNo(), e.Message());  // logged with its own number
    }
  }
  // Receivers that start after everything there is get nothing.
  TExternalItemList& externalItems = OutParams().ExternalItems();
  // Runs backwards because Delete(i) shifts the later items. With an end number of 800, a receiver
  // starting at 900 is dropped.
  for (int i = externalItems.Count() - 1; i >= 0; --i) {
    auto* item = static_cast<TSyncOutExternalItem*>(&externalItems.Items(i));
    if (item->StartLogNo() <= FRun->EndLogNo())
      continue;
    if (Log())
      Log()->AddInformation(ActionName(), FormatMsg(u"%1 is up to date."_s, item->ToGUID()));
    // The raw pointer and the run's reference are removed before Delete destroys the item.
    FItems.erase(std::find(FItems.begin(), FItems.end(), item));
    FRun->RemoveReceiver(&item->Streams());
    item->Streams().InsertStreams.Clear();
    item->Streams().UpdateStreams.Clear();
    item->Streams().DeleteStreams.Clear();
    externalItems.Delete(i);
  }
  if (FItems.empty()) {
    if (Log())
      Log()->AddInformation(ActionName(), u"All GUIDs are up to date."_s, InformationMsgNo);
    return false;
  }
  WriteItemStreams(tables);
  // True only when tables were written, so nothing is compressed or sent without them.
  return !tables.isEmpty();
}

// Each file gets a header, definitions of the tables the receiver has inserts or updates for, a
// false marker, inserts in dependency order, then updates and deletes in reverse order. After all
// items come a second false marker, the refresh list and the terminator.
void TSyncOutController::WriteItemStreams(const QList<TSyncTableDef*>& tables) {
  TSyncTablesStreamWriterList& definitions = FRun->TableHeaderStreams();
  const auto copyWhole = [](TSyncStreamWriter& target, TSyncTableStreamWriter& source) {
    source.ResetStreamPosition();
    target.CopyFromSyncStream(source, source.StreamSize());
  };
  const auto copyAndDrop = [this, &copyWhole](TSyncStreamWriter& target,
                                              TSyncTablesStreamWriterList& list,
                                              const QString& tableName) {
    TSyncTableStreamWriter* stream = list.GetStreamByTablename(tableName);
    if (!stream)
      return;
    copyWhole(target, *stream);
    const QString fileName = stream->FileName();
    // Remove is expected to delete the temp file; a file still on disk only earns a warning.
    list.Remove(*stream);
    if (QFile::exists(fileName) && Log())
      Log()->AddWarning(ActionName(), FormatMsg(u"Unable to delete temp file \"%1\"."_s, fileName));
  };
  for (TSyncOutExternalItem* item : FItems) {
    // Every item ends at the same number, the run's end.
    item->SetEndLogNo(FRun->EndLogNo());
    TSyncStreamWriter& writer = item->StreamWriter();
    writer.SetBufferStreamEnabled(false);
    writer.WriteHeader(item->Header());
    TSyncOutReceiverStreams& streams = item->Streams();
    for (const TSyncTableDef* table : tables) {
      const QString& name = table->TableName();
      if (!streams.InsertStreams.GetStreamByTablename(name) &&
          !streams.UpdateStreams.GetStreamByTablename(name))
        continue;
      // Definitions are shared by all items, so they are copied and not dropped; they are cleared
      // once every item has them.
      if (TSyncTableStreamWriter* definition = definitions.GetStreamByTablename(name))
        copyWhole(writer, *definition);
    }
    writer.WriteBoolean(false);
    for (const TSyncTableDef* table : tables)
      copyAndDrop(writer, streams.InsertStreams, table->TableName());
    for (auto it = tables.rbegin(); it != tables.rend(); ++it)
      copyAndDrop(writer, streams.UpdateStreams, (*it)->TableName());
    for (auto it = tables.rbegin(); it != tables.rend(); ++it)
      copyAndDrop(writer, streams.DeleteStreams, (*it)->TableName());
  }
  definitions.Clear();
  for (TSyncOutExternalItem* item : FItems)
    item->StreamWriter().WriteBoolean(false);
  if (Log())
    Log()->AddInformation(ActionName(), u"Processing Sync Change Log Complete"_s);
  const QStringList& refresh = FRun->RefreshList();
  for (TSyncOutExternalItem* item : FItems)
    item->StreamWriter().WriteRefreshSyncRecList(refresh);
  if (Log())
    Log()->AddInformation(ActionName(), u"Processing Sync Refresh List Complete"_s);
  for (TSyncOutExternalItem* item : FItems)
    item->StreamWriter().WriteTerminator();
}

QString TSyncOutController::FileNameOf(const TSyncOutExternalItem& item) {
  return FileNameFor(item.ToGUIDAlias(), item.StartLogNo(), Clock().NowUtc().toLocalTime());
}

QString TSyncOutController::FileNameFor(const QString& toAlias, int startLogNo,
                                        const QDateTime& at) {
  const TSyncOutParams& params = OutParams();
  const QString fromAlias = DBInfo()->MyGUIDInfo() ? DBInfo()->MyGUIDInfo()->Alias() : QString();
  QString name;
  switch (params.FileNameGenMethod()) {
    case TSyncOutFileNameGen::sofnCreateDateLogNo:
      // With sofnChangeLogNo, aliases A and B and start 251, the name is "A-to-B(251).tsf";
      // generated names are made safe, while a set file name is used as given and only gets the
      // extension.
      name = SafeSyncFileName(u"%1-to-%2_%3(%4).tsf"_s.arg(
          fromAlias, toAlias, at.toString(u"yyyyMMddhhmm"_s), QString::number(startLogNo)));
      break;
    case TSyncOutFileNameGen::sofnChangeLogNo:
      name = SafeSyncFileName(
          u"%1-to-%2(%3).tsf"_s.arg(fromAlias, toAlias, QString::number(startLogNo)));
      break;
    case TSyncOutFileNameGen::sofnFileName:
      name = params.SyncOutFileName();
      break;
  }
  return WithSyncExtension(name);
}

void TSyncOutController::RefuseSharedFileNames(const TUploadList& list) {
  // Deviation: two receivers given one file name would see the second file replace the first
  // while an export is recorded for both; the first receiver then misses a file for good.
  const QDateTime at = Clock().NowUtc().toLocalTime();
  // Names are compared upper-cased, so names that differ only in case count as one. A single time
  // for all receivers makes dated names comparable.
  QHash<QString, const TSyncGuidItem*> seen;
  for (int i = 0; i < list.Count(); ++i) {
    const TUploadItem& item = list.Items(i);
    const QString name = FileNameFor(item.GUIDInfo->Alias(), item.StartLogNo, at);
    const QString key = name.toUpper();
    if (const TSyncGuidItem* other = seen.value(key))
      RaiseError(
          SyncOutSameFileNameMsgNo,
          FormatMsg(
              u"The sync files for GUID %1 and GUID %2 would have the same name \"%3\"; one would "
              u"replace the other.  Give every receiver a file name of its own."_s,
              other->Guid(), item.GUIDInfo->Guid(), name));
    seen.insert(key, item.GUIDInfo);
  }
}

void TSyncOutController::CompressAndTransmit() {
  if (Log())
    Log()->AddInformation(ActionName(), u"Compressing and Transmitting File(s)"_s);
  TBaseSyncTransfer* transfer = TransferMethod();
  TSyncBaseDB& db = *DBInfo();
  const int agencyNo = AgencyNo();
  const qint64 count = static_cast<qint64>(FItems.size());
  TRunReport* report = RunReportOf(Log());
  int sent = 0;
  for (qint64 i = 0; i < count; ++i) {
    TSyncOutExternalItem& item = *FItems[static_cast<std::size_t>(i)];
    SetStatus(TransmittingStatus, i, count);
    const QDateTime started = Clock().NowUtc();
    const QString name = FileNameOf(item);
    SetStatus(u"Compressing File"_s);
    // The archive is built next to the stream file in the run's temporary directory.
    const QString compressed = QFileInfo(item.StreamFile()->fileName()).dir().filePath(name);
    // An existing archive of that name is removed first; if it can't be removed the run fails.
    if (QFile::exists(compressed) && !QFile::remove(compressed))
      RaiseError(
          SyncOutCompressMsgNo,
          FormatMsg(
              u"Unable to create file \"%1\" because file already exists and is open by another process"_s,
              compressed));
    TSyncFileComment comment;
    comment.PLXVer = db.ZNWVersion();
    comment.QVPVer = db.QVPVersionNo();
    comment.ToGuid = item.ToGUID();
    comment.SDSV = db.SyncVerNo();
    comment.SDFV = SyncFileVersion;
    // RecoverPendingDeliveries reads these numbers back from a pending file to decide whether its
    // export was committed.
    comment.StartUpLogNo = item.StartLogNo();
    comment.EndUpLogNo = item.EndLogNo();
    try {
      TSyncZipper().CompressFile(item.StreamFile()->fileName(), compressed, comment.ToText());
    } catch (const std::exception& e) {
      RaiseError(SyncOutCompressMsgNo, ExceptionMessage(e));
    }
    // Taken now: the directory transfer moves the file away.
    const qint64 bytes = QFileInfo(compressed).size();
    const auto reportFile = [&](TRunFileResult result) {
      if (!report)
        return;
      const TSyncOutReceiverStreams& streams = item.Streams();
      TRunFile file;
      file.Result = result;
      file.Name = name;
      file.Sender = db.MyGUIDInfo()->Guid();
      file.Receiver = item.ToGUID();
      file.StartLogNo = item.StartLogNo();
      file.EndLogNo = item.EndLogNo();
      file.Records = {streams.InsertCount, streams.UpdateCount, streams.DeleteCount, 0, 0};
      file.Bytes = bytes;
      file.Milliseconds = started.msecsTo(Clock().NowUtc());
      FReportFiles.append(file);
    };
    // SyncOutDirectory is joined to the name without a separator.
    const QString finalName = OutParams().SyncOutDirectory() + name;
    // Transfers that send under the sync file name deliver to a hidden pending name, which is
    // renamed after the commit.
    const bool pending = transfer && transfer->GetSendUsesSyncFileName();
    item.SetSyncFileName(pending ? PendingNameOf(finalName) : finalName);
    SetStatus(u"Transmitting File"_s);
    // The final name is only taken after the commit; what would block it then refuses the send now.
    const bool finalBlocked =
        pending && QFileInfo::exists(finalName) && !QFileInfo(finalName).isFile();
    // An unsent file is logged and reported as NotSent and gets no export history; the other
    // receivers still go.
    if (!transfer || finalBlocked || !transfer->Send(&db, item, compressed)) {
      if (Log())
        Log()->AddError(ActionName(),
                        FormatMsg(u"File not sent successfully.  GUID=\"%1\" Filename=\"%2\""_s,
                                  item.ToGUID(), finalName),
                        SyncOutNotSentMsgNo);
      reportFile(TRunFileResult::NotSent);
      continue;
    }
    // A transfer that keeps the file leaves it here; the directory transfer has moved it already.
    if (!transfer->GetDeleteFileAfterSuccessfulSend() && QFile::exists(compressed) &&
        QFileInfo(compressed).absoluteFilePath() !=
            QFileInfo(item.SyncFileName()).absoluteFilePath()) {
      try {
        MoveFileReplacing(compressed, item.SyncFileName(), TFileOperation::Move);
      } catch (const Exception&) {
        if (Log())
          Log()->AddError(ActionName(),
                          FormatMsg(u"Unable to move file (%1) to new location (%2)."_s, compressed,
                                    item.SyncFileName()),
                          SyncOutMoveMsgNo);
      }
    }
    // Renamed by RenameDelivered after the commit, or by recovery in a later run.
    if (pending)
      FDelivered.append({item.SyncFileName(), finalName});
    TdmSyncLogging& logging = *dmSyncLogging(GetdmFactory());
    // Recorded in the open transaction, so it is kept only if the whole transaction commits.
    logging.LogSyncExportHistory(agencyNo, item.ToGUIDNo(), item.StartLogNo(), item.EndLogNo());
    logging.LogToSystemChangeLog(agencyNo, u"SyncOut"_s, std::nullopt,
                                 FormatMsg(u"To GUID=%1 Sucessful"_s, item.ToGUID()), QString(),
                                 QString(), QString());
    reportFile(TRunFileResult::Sent);
    ++sent;
  }
  // The run counts as successful when at least one file was sent.
  SetProcessSuccessful(sent > 0);
}

// ------------------------------------------------------------------------------------- finish

void TSyncOutController::PostProcess() {
  // Files still waiting here were handed over in an export that was not committed.
  ReportFiles(false);
  TBaseSyncInOutController::PostProcess();
  SetStatus(FinishingStatus);
  // Disconnects only when database info was assigned, since PreProcess throws before connecting
  // without it.
  if (DBInfo())
    GetdmFactory().ConnectionDM().Disconnect();
  // As in the destructor, the run goes before the items whose streams live in its directory.
  FRun.reset();
  FItems.clear();
  if (TProcessParams* params = FindControllerParams(); params && params->SyncParams())
    params->SyncParams()->ExternalItems().Clear();
}

}  // namespace qvpsync
