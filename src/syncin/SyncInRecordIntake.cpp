/*
 * Turns each record of a sync file into an applied change or an unresolved-log entry.
 * ReadAndApplyRecord reads the block and LoadRecordBlock decodes it into a table cache. TakeRecord
 * then queues a plain insert or update with the applier or applies the record directly, and
 * UnresolvedHandling writes whatever cannot be applied. FQueued mirrors the applier's queue with
 * each record's bytes so that FlushQueued can replay the records a batch did not take. Key-only
 * records form a register, held in FEofRecords or as "N" entries through FStatements. StartFile
 * opens a file, and FinishFile or FileRolledBack closes it; only FRunUnresolved carries over from
 * one file to the next.
 */
#include "syncin/SyncInRecordIntake.h"

#include <QBuffer>
#include <QTimeZone>

#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDMFactory.h"
#include "base/Exception.h"
#include "base/SyncLists.h"
#include "log/BaseLog.h"
#include "schema/SyncMetadata.h"
#include "syncfile/SyncDateTime.h"
#include "syncfile/SyncRecordBlocks.h"
#include "syncfile/SyncStreamReader.h"
#include "syncin/SyncInClock.h"
#include "syncin/SyncInTable.h"
#include "syncin/dmSyncIn.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// Action name used for every log call in this file.
const QString SyncInAction = u"SYNCIN"_s;
// ErrorMsg of the register's database-form entries.
const QString EofWaitingText = u"Record was EOF.  Waiting for Delete"_s;

QString Num(qsizetype value) {
  return QString::number(value);
}

bool IsDeleteOp(TOpType op) {
  return op == TOpType::sfopDelete || op == TOpType::sfopDeleteRefresh;
}

QString OpName(TOpType op) {
  switch (op) {
    case TOpType::sfopInsert:
      return u"Insert"_s;
    case TOpType::sfopUpdate:
      return u"Update"_s;
    case TOpType::sfopDelete:
      return u"Delete"_s;
    case TOpType::sfopDeleteButDoNotUnresolve:
      return u"DeleteButDoNotUnresolve"_s;
    case TOpType::sfopDeleteRefresh:
      return u"DeleteRefresh"_s;
    default:
      return u"None"_s;
  }
}

// For example, sfopDelete gives "sfopDelete"; this is used only in the KORDO_SETTINGS warning
// text.
QString OpEnumName(TOpType op) {
  return u"sfop"_s + OpName(op);
}

// A reader over bytes held by the caller. The zone is the file's: asking the system for it reads
// three files (Qt checks whether the zone changed), which cost every record that much.
struct TBlockReader {
  // Bytes must be declared before Buffer and Reader, since both are built from it. The buffer is
  // opened before any read.
  TBlockReader(const QByteArray& bytes, const QTimeZone& zone) : Bytes(bytes), Buffer(&Bytes) {
    Buffer.open(QIODevice::ReadOnly);
    Reader.SetTimeZone(zone);
  }
  QByteArray Bytes;
  QBuffer Buffer;
  TSyncStreamReader Reader{&Buffer};
};

}  // namespace

TSyncInRecordIntake::TSyncInRecordIntake(TSyncInApplier& applier, TSyncDMFactoryBase& factory,
                                         TSyncBaseDB& db, TBaseLog* log, bool storeEofInDatabase)
    : FApplier(applier),
      FFactory(factory),
      FDB(db),
      FLog(log),
      FStoreEofInDatabase(storeEofInDatabase) {
  // The unresolved-log statements and the composite reader share dmSyncIn's data set factory and
  // SQL library. The statements are also given the database's agency number.
  TdmSyncIn& dm = *dmSyncIn(factory);
  FStatements = std::make_unique<TSyncUnresolvedLogStatements>(*dm.DataSetFactory(),
                                                               *dm.SQLLibrary(), db.AgencyNo());
  FComposites = std::make_unique<TSyncInCompositeReader>(applier, *dm.DataSetFactory(),
                                                         *dm.SQLLibrary(), db, log);
}

TSyncInRecordIntake::~TSyncInRecordIntake() = default;

void TSyncInRecordIntake::Status(const QString& text) {
  if (FLog)
    FLog->AddStatus(SyncInAction, text);
}

// Must run before a file's first record; it discards everything left by the previous file except
// the run count.
void TSyncInRecordIntake::StartFile(const QString& inputEncoding) {
  FTimeZone = QTimeZone::systemTimeZone();
  FInputEncoding = inputEncoding;
  FComposites->SetInputEncoding(inputEncoding);
  FEofRecords.clear();
  FFileUnresolved = 0;
  FQueued.clear();
  // Entries from an earlier file that were still waiting to be written are discarded, not written.
  FStatements->DropWaiting();
  FStatements->ForgetKnownKeys();
}

// Both paths leave with ELogExceptionError 98; the throw also covers the case where no log is set.
void TSyncInRecordIntake::WriteWaitingEntries() {
  try {
    FStatements->Flush();
  } catch (const std::exception& e) {
    if (FLog)
      FLog->AddErrorAndRaise(SyncInAction, ExceptionMessage(e), 98);
    throw ELogExceptionError(ExceptionMessage(e), 98);
  }
}

void TSyncInRecordIntake::FinishFile() {
  WriteWaitingEntries();
  FEofRecords.clear();
  if (FStoreEofInDatabase)
    FStatements->PurgeEofRecords();
}

// Subtracts the file's own additions from the run count: for example, a run count of 10 with 3
// added by this file becomes 7.
void TSyncInRecordIntake::FileRolledBack() {
  FEofRecords.clear();
  FQueued.clear();
  FStatements->DropWaiting();
  FRunUnresolved -= FFileUnresolved;
  FFileUnresolved = 0;
}

void TSyncInRecordIntake::ReadAndApplyRecord(TSyncStreamReader& reader, TSyncInSender& sender,
                                             int logNo, const QString& tableName, TOpType op) {
  Status(u"Loading Record.  TableName=\"%1\" Action=\"%2\" LogNo=\"%3\""_s.arg(
      tableName, OpName(op), Num(logNo)));
  TSyncInTable& table = FApplier.SyncInTable(tableName);
  // A record that cannot join the queued inserts sees them written first.
  if (!FQueued.isEmpty() && !FApplier.CanJoinQueue(table, op))
    FlushQueued();
  FApplier.ClearErrMsg();
  const bool deleteMode = IsDeleteOp(op);
  // Delete blocks carry no key-only flag, so the flag is read only for inserts and updates. The
  // stream order is flag, length, then block bytes.
  const bool keyOnly = deleteMode ? false : reader.ReadBoolean();
  const qint64 length = reader.ReadBlockLength();
  const QByteArray block = reader.ReadBytes(length, u"a record block");

  bool loaded = false;
  bool clean = true;
  // A key-only record leaves loaded false. TakeRecord therefore skips queueing and, since the
  // queue is already empty, counts it as ignored under its log number.
  if (keyOnly) {
    try {
      // The queue is emptied first so that queued inserts of the same keys are written before the
      // register is consulted.
      if (!FQueued.isEmpty()) {
        FlushQueued();
        FApplier.ClearErrMsg();
      }
      ReadEofKeys(table, block, sender, logNo);
    } catch (...) {
      table.ResetDataSetsFieldsAndParams();
      throw;
    }
  } else {
    // A false result, meaning the record cannot be applied as it stands, makes TakeRecord send it
    // to UnresolvedHandling.
    clean = LoadRecordBlock(table, op, block);
    loaded = true;
  }
  TakeRecord(table, sender, logNo, op, block, loaded, clean);
}

// Only a loaded, clean insert or update of an enabled table may be queued. Every other record
// flushes the queue first, unless it may be applied beside the queue.
void TSyncInRecordIntake::TakeRecord(TSyncInTable& table, TSyncInSender& sender, int logNo,
                                     TOpType op, const QByteArray& block, bool loaded, bool clean) {
  const bool deleteMode = IsDeleteOp(op);
  const TSyncTableDef& def = table.TableDef();
  bool besideQueue = false;
  if (loaded && clean && def.Enabled() &&
      (op == TOpType::sfopInsert || op == TOpType::sfopUpdate)) {
    const auto queued = [&] {
      if (!(op == TOpType::sfopInsert ? FApplier.QueueInsert(sender, table, logNo, true)
                                      : FApplier.QueueUpdate(sender, table, logNo, true)))
        return false;
      // The block is kept with the record so that FlushQueued can decode it again if the batch
      // stops before it.
      FQueued.append({&table, &sender, logNo, op, block});
      table.ResetDataSetsFieldsAndParams();
      return true;
    };
    if (queued())
      return;
    // When the flush reloaded other records into the caches, this record's block is read again
    // before the second queue attempt. If that second attempt also fails, the record falls through
    // to direct application below.
    if (FApplier.QueueRefusedForQueuedParent()) {
      // Its parent waits in the queue: once the queue ran, the record may start the next one.
      if (FlushQueued()) {
        table.ResetDataSetsFieldsAndParams();
        FApplier.ClearErrMsg();
        clean = LoadRecordBlock(table, op, block);
      }
      if (clean && queued())
        return;
    } else {
      // Set only for a refused record that is not waiting on a queued parent; when true, the queue
      // is left waiting.
      besideQueue = FApplier.CanApplyBesideQueue(table);
    }
  }
  // The queued records go first (unless this one writes nothing they could change); applying
  // them may have loaded other records into the caches and left their reasons with the applier.
  if (!FQueued.isEmpty() && !besideQueue && FlushQueued() && loaded) {
    table.ResetDataSetsFieldsAndParams();
    FApplier.ClearErrMsg();
    clean = LoadRecordBlock(table, op, block);
  }
  if (loaded && def.Enabled()) {
    bool applied = false;
    TSyncInCache& cache = deleteMode ? table.DeleteCache() : table.InsertCache();
    const TSyncGuidItem* me = FDB.MyGUIDInfo();
    // A clean record of the PCC field (FIELDNAME "SPPCCINFO") of KORDO_SETTINGS on a QVO database
    // is never applied. A warning is logged, and because applied stays false the record is written
    // as unresolved.
    if (clean && def.TableName() == u"KORDO_SETTINGS"_s && me && me->IsQVO() &&
        cache.IndexOf(u"FIELDNAME"_s) >= 0 &&
        cache.Value(cache.IndexOf(u"FIELDNAME"_s)).toString().trimmed() == u"SPPCCINFO"_s) {
      const qsizetype value = cache.IndexOf(u"FIELDSTRVALUE"_s);
      const QString text = u"QVSYNC is attempting operation "_s + OpEnumName(op) +
                           u" on the QVO KORDO_SETTINGS PCC record field with value \""_s +
                           (value >= 0 ? cache.Value(value).toString() : QString()) + u"\""_s;
      FApplier.AddErrMsg(text);
      if (FLog)
        FLog->AddWarning(SyncInAction, text);
    } else if (clean && op == TOpType::sfopDeleteRefresh) {
      const qsizetype fieldNo = cache.IndexOf(u"FIELDNO"_s);
      // The record is ignored when it is a KORDO_SETTINGS row whose FIELDNO the table definition
      // lists as an ignore record, or a BRANCH row on a primary database.
      const bool ignored =
          (def.TableName() == u"KORDO_SETTINGS"_s && fieldNo >= 0 && cache.IntValue(fieldNo) &&
           def.IsIgnoreRecord(*cache.IntValue(fieldNo))) ||
          (def.TableName() == u"BRANCH"_s && me && me->IsPrimary());
      if (ignored) {
        // This counts the record with -1 in place of its log number.
        FApplier.CountIgnored(sender, -1);
        applied = true;
      }
    } else if (clean) {
      applied = FApplier.ApplyRecord(sender, table, logNo, true, op);
    }
    // A record that is not clean also reaches this point and is recorded as unresolved.
    if (!applied)
      UnresolvedHandling(table, sender, logNo, op, block);
  } else {
    // This is reached for disabled tables and for key-only records.
    FApplier.CountIgnored(sender, logNo);
  }
  table.ResetDataSetsFieldsAndParams();
}

// The loop repeats because re-taking the records after a stop may queue them again.
bool TSyncInRecordIntake::FlushQueued() {
  bool reloaded = false;
  while (!FQueued.isEmpty()) {
    // FQueued is emptied before the batch runs so that the records taken again below can queue
    // anew.
    const QList<TQueuedRecord> records = std::exchange(FQueued, {});
    // The value is the number of records the batch applied, counted from the front. For example,
    // with 5 queued and 2 applied, records[2] goes alone, records[3] and [4] are taken again, and
    // the loop continues if they queued.
    const qsizetype done = FApplier.RunQueued();
    if (done == records.size())
      break;
    reloaded = true;
    // The record the batch stopped at (a parent not here, a record not plainly new, a record not
    // here to update) goes on its own. It and those after it were read cleanly when they were
    // queued: the same bytes read the same way.
    const TQueuedRecord& stopped = records.at(done);
    FApplier.ClearErrMsg();
    LoadRecordBlock(*stopped.Table, stopped.Op, stopped.Block);
    ApplyOrRecord(*stopped.Table, *stopped.Sender, stopped.LogNo, stopped.Op, stopped.Block);
    // The others come again as they came in the file: one record that stops a batch leaves the
    // rest to batches, not to requests of their own.
    for (qsizetype i = done + 1; i < records.size(); ++i) {
      const TQueuedRecord& record = records.at(i);
      if (!FQueued.isEmpty() && !FApplier.CanJoinQueue(*record.Table, record.Op))
        FlushQueued();
      FApplier.ClearErrMsg();
      const bool clean = LoadRecordBlock(*record.Table, record.Op, record.Block);
      TakeRecord(*record.Table, *record.Sender, record.LogNo, record.Op, record.Block, true, clean);
    }
  }
  return reloaded;
}

// The caches are reset on both the normal and the throwing path, so the next record starts from
// empty caches.
void TSyncInRecordIntake::ApplyOrRecord(TSyncInTable& table, TSyncInSender& sender, int logNo,
                                        TOpType op, const QByteArray& block) {
  try {
    if (!FApplier.ApplyRecord(sender, table, logNo, true, op))
      UnresolvedHandling(table, sender, logNo, op, block);
  } catch (...) {
    table.ResetDataSetsFieldsAndParams();
    throw;
  }
  table.ResetDataSetsFieldsAndParams();
}

bool TSyncInRecordIntake::LoadRecordBlock(TSyncInTable& table, TOpType op,
                                          const QByteArray& block) {
  try {
    TBlockReader blockReader(block, FTimeZone);
    // Delete blocks hold keys only: they are read with the table's key layout into the delete
    // cache and always count as clean. Other blocks are read with the file definition, and the
    // composite reader decides whether they are clean.
    if (IsDeleteOp(op)) {
      table.LoadKeyBlock(ReadKeyBlock(blockReader.Reader, table.TableDef().KeyLayout()), FTimeZone);
      TranslateDeleteKeys(table);
      return true;
    }
    return FComposites->LoadRecord(table,
                                   ReadDataBlock(blockReader.Reader, table.FileDefinition()));
  } catch (...) {
    table.ResetDataSetsFieldsAndParams();
    throw;
  }
}

// Category numbers among the keys of a delete become local keys, as in a data block.
void TSyncInRecordIntake::TranslateDeleteKeys(TSyncInTable& table) {
  const TSyncTableDef& def = table.TableDef();
  // Tables that use a generator keep their key values as read.
  if (def.UsesGenerator())
    return;
  TSyncInCache& cache = table.DeleteCache();
  const QList<TPKFieldMap>& maps = table.PKFieldMaps(true);
  // The loop stops at the shorter of the key maps and the primary key count.
  for (qsizetype i = 0; i < maps.size() && i < def.PrimaryKeyCount(); ++i) {
    const TPKFieldMap& map = maps.at(i);
    // Keys that are mapped through VPK, unmapped (PKIndex below 0) or null are left unchanged.
    if (map.UseVPK || map.PKIndex < 0 || cache.IsNull(map.PKIndex))
      continue;
    const TSyncField* field = def.IsFieldMoreFieldKey(def.PrimaryKey(i).FieldName());
    if (!field)
      continue;
    bool translated = false;
    const std::optional<int> local =
        FComposites->TranslateMoreFieldKey(*field, cache.Value(map.PKIndex).toInt(), &translated);
    // A key is written back only when a translation happened, and it becomes null when there is no
    // local number.
    if (translated)
      cache.SetValue(map.PKIndex, local ? QVariant(*local) : QVariant());
  }
}

// ---- end-of-file register ---------------------------------------------------------------------

bool TSyncInRecordIntake::FindEof(const TUnresolvedIdentity& id, int* entryNo) {
  // In the memory form, entryNo is never written.
  if (!FStoreEofInDatabase)
    return FEofRecords.contains(id.KeyText());
  const std::optional<int> found = FStatements->FindEofEntry(id);
  if (found && entryNo)
    *entryNo = *found;
  return found.has_value();
}

void TSyncInRecordIntake::ReadEofKeys(TSyncInTable& table, const QByteArray& block,
                                      TSyncInSender& sender, int logNo) {
  TBlockReader blockReader(block, FTimeZone);
  const TSyncTableDef& def = table.TableDef();
  const TSyncKeyBlock keys = ReadKeyBlock(blockReader.Reader, def.KeyLayout());
  const TUnresolvedIdentity id = IdentityFromKeyBlock(def, keys);
  // A key already in the register writes nothing and does not search for a waiting delete.
  if (FindEof(id, nullptr))
    return;
  std::optional<QDateTime> time;
  // The UTC day count from the block is converted to this file's zone; without it, time stays
  // empty.
  if (keys.SyncModDateTimeUtc)
    time = DayCountToDateTime(UtcDayCountToLocal(*keys.SyncModDateTimeUtc, FTimeZone));
  if (!FStoreEofInDatabase) {
    try {
      // The false value means no delete has matched this key yet.
      FEofRecords.insert(id.KeyText(), false);
    } catch (const std::exception& e) {
      const QString text =
          u"Error when inserting EOF record to local cache.  If sync file contains a large number of records, using the %1 parameter may resolve the issue.\r\n\r\nError Message: %2"_s
              .arg(u"CACHEEOFINDB"_s, ExceptionMessage(e));
      if (FLog)
        FLog->AddErrorAndRaise(SyncInAction, text, 97);
      throw ELogExceptionError(text, 97);
    }
  } else {
    if (FLog)
      FLog->AddInformation(SyncInAction,
                           u"Executing Unresolved Insert (EOF Cache).  TableName=%1 LogNo=%2"_s.arg(
                               def.TableName(), Num(logNo)));
    try {
      TUnresolvedEntryValues values;
      values.SyncModDateTime = time;
      values.LogAction = u"N"_s;
      values.SenderGuidNo = sender.GuidNo;
      values.FromChangeLogNo = logNo;
      values.ErrorMsg = EofWaitingText;
      values.ZNWVersionNo = FDB.ZNWVersion();
      values.QVPVersionNo = FDB.QVPVersionNo();
      FStatements->Insert(id, values);
    } catch (const std::exception& e) {
      if (FLog)
        FLog->AddError(SyncInAction, ExceptionMessage(e), 101);
      // The error is rethrown unchanged, not wrapped as ELogExceptionError.
      throw;
    }
  }
  // A delete that waited here for this record since an earlier file: the record is gone at the
  // sender too, so both the waiting delete and the key-only record are done with.
  for (const TUnresolvedEntryRef& entry : FStatements->FindActive(def, id)) {
    // Only the first active delete entry whose time is not earlier than the key-only record's time
    // is matched and removed.
    if (entry.LogAction == u"D"_s && !ClockLater(time, entry.SyncModDateTime)) {
      MarkEofDeleteFound(table, id, sender, logNo);
      FStatements->Delete(entry.UnresolvedLogNo);
      break;
    }
  }
}

// Marks a register entry as matched by a delete. In the memory form this sets the flag. In the
// database form it rewrites the "N" entry with the data "Data Found", and does nothing when no
// entry is found.
void TSyncInRecordIntake::MarkEofDeleteFound(TSyncInTable& table, const TUnresolvedIdentity& id,
                                             TSyncInSender& sender, int logNo) {
  if (!FStoreEofInDatabase) {
    FEofRecords.insert(id.KeyText(), true);
    return;
  }
  int entryNo = 0;
  if (!FindEof(id, &entryNo))
    return;
  Status(u"Executing Unresolved Update.  TableName=%1 LogNo=%2 UnresolvedLogNo=%3"_s.arg(
      table.TableName(), Num(logNo), Num(entryNo)));
  TUnresolvedEntryValues values;
  values.LogAction = u"N"_s;
  values.SenderGuidNo = sender.GuidNo;
  values.FromChangeLogNo = logNo;
  values.ZNWVersionNo = FDB.ZNWVersion();
  values.QVPVersionNo = FDB.QVPVersionNo();
  values.Data = QByteArray("Data Found\r\n");
  FStatements->Update(entryNo, values);
}

// ---- unresolved entries -----------------------------------------------------------------------

void TSyncInRecordIntake::UnresolvedHandling(TSyncInTable& table, TSyncInSender& sender, int logNo,
                                             TOpType op, const QByteArray& block) {
  const bool deleteMode = IsDeleteOp(op);
  std::optional<TUnresolvedIdentity> id;
  try {
    // A failure to build the identity is kept with the applier's messages, which EntryValues
    // copies into the entry written below.
    id = IdentityFromCache(table, deleteMode);
  } catch (const std::exception& e) {
    FApplier.AddErrMsg(ExceptionMessage(e));
  }
  // Only a plain delete consults the register; a delete-refresh of a key-only record is logged as
  // usual.
  if (id && op == TOpType::sfopDelete && FindEof(*id, nullptr)) {
    MarkEofDeleteFound(table, *id, sender, logNo);
  } else if (id) {
    LogUnresolvedRecord(table, sender, logNo, op, block, *id);
  } else {
    // Without an identity nothing could ever find the entry again; it is written with what the
    // record has so that it is seen, and it stays until someone removes it.
    TUnresolvedIdentity partial;
    partial.TableId = table.TableDef().SyncTableIDNo();
    partial.KeyCount = int(table.TableDef().PrimaryKeyCount());
    LogUnresolvedRecord(table, sender, logNo, op, block, partial);
  }
  // The sender's last known log number only rises; negative log numbers never change it.
  if (logNo >= 0 && logNo > sender.LastKnownUpLogFromDB)
    sender.LastKnownUpLogFromDB = logNo;
}

TUnresolvedEntryValues TSyncInRecordIntake::EntryValues(TSyncInTable& table, TSyncInSender& sender,
                                                        int logNo, TOpType op,
                                                        const QByteArray& block, bool deleteMode) {
  TUnresolvedEntryValues values;
  TSyncInCache& cache = deleteMode ? table.DeleteCache() : table.InsertCache();
  // The entry's time comes from the cache only when the table has a sync-modified-time field.
  const qsizetype smdt = table.SyncModDateTimeIndex(deleteMode);
  if (smdt >= 0)
    values.SyncModDateTime = cache.ClockValue(smdt);
  values.LogAction = OpTypeToLetter(op);
  values.SenderGuidNo = sender.GuidNo;
  values.FromChangeLogNo = logNo;
  values.ErrorMsg = FApplier.ErrMsg();
  values.ZNWVersionNo = FDB.ZNWVersion();
  values.QVPVersionNo = FDB.QVPVersionNo();
  values.Data =
      WriteUnresolvedData(FInputEncoding, deleteMode ? nullptr : &table.MetaDataStream(), block);
  return values;
}

void TSyncInRecordIntake::LogUnresolvedRecord(TSyncInTable& table, TSyncInSender& sender, int logNo,
                                              TOpType op, const QByteArray& block,
                                              const TUnresolvedIdentity& id) {
  const bool deleteMode = IsDeleteOp(op);
  TUnresolvedEntryValues values = EntryValues(table, sender, logNo, op, block, deleteMode);
  const QList<TUnresolvedEntryRef> entries = FStatements->FindActive(table.TableDef(), id);
  const auto fits = [deleteMode](const TUnresolvedEntryRef& candidate) {
    return deleteMode ? candidate.LogAction == u"D"_s
                      : candidate.LogAction == u"I"_s || candidate.LogAction == u"U"_s;
  };
  const TUnresolvedEntryRef* entry = nullptr;
  for (const TUnresolvedEntryRef& candidate : entries) {
    if (fits(candidate)) {
      entry = &candidate;
      break;
    }
  }
  if (!entry && !entries.isEmpty())
    entry = &entries.last();

  enum class TAction { Add, Update, Nothing } action = TAction::Update;
  if (!entry) {
    action = op == TOpType::sfopDeleteRefresh ? TAction::Nothing : TAction::Add;
  } else {
    const bool sameVersions =
        entry->ZNWVersionNo == values.ZNWVersionNo && entry->QVPVersionNo == values.QVPVersionNo;
    // An entry later than the record and written by the same versions is kept as it is.
    if (ClockLater(entry->SyncModDateTime, values.SyncModDateTime) && sameVersions)
      action = TAction::Nothing;
    else if (op == TOpType::sfopDelete && entry->LogAction == u"D"_s)
      action = TAction::Nothing;
    else if (op == TOpType::sfopDeleteRefresh && entry->LogAction == u"D"_s)
      action = TAction::Update;
    else if (op == TOpType::sfopDelete &&
             ClockLater(values.SyncModDateTime, entry->SyncModDateTime))
      action = TAction::Add;
    // Deviation: an entry's letter says how its data is read, so a record of the other kind
    // (a delete and an insert or update) never rewrites it: the entry would keep its letter with
    // data of the other form and could never be read again. The record gets an entry of its own;
    // a delete-refresh, which adds none of its own, changes nothing.
    if (action == TAction::Update && !fits(*entry))
      action = op == TOpType::sfopDeleteRefresh ? TAction::Nothing : TAction::Add;
  }

  const QString& tableName = table.TableName();
  if (action == TAction::Add) {
    try {
      FStatements->Add(id, values);
    } catch (const std::exception& e) {
      if (FLog)
        FLog->AddErrorAndRaise(SyncInAction, ExceptionMessage(e), 98);
      throw ELogExceptionError(ExceptionMessage(e), 98);
    }
    // Only added entries raise the file and run counts.
    ++FFileUnresolved;
    ++FRunUnresolved;
    FApplier.AddUnresolved();
    if (FLog)
      FLog->AddInformation(
          SyncInAction,
          u"Unresolved Entry Added.  TableName=%1 LogNo=%2 UnresolvedLogNo=%3"_s.arg(
              tableName, Num(logNo), OpTypeToLetter(op)),
          3);
  } else if (action == TAction::Update && entry) {
    // The entry keeps its letter, except that an insert over a U entry turns it into I.
    values.LogAction = entry->LogAction;
    if (op == TOpType::sfopInsert && entry->LogAction == u"U"_s)
      values.LogAction = u"I"_s;
    try {
      FStatements->Update(entry->UnresolvedLogNo, values);
    } catch (const std::exception& e) {
      if (FLog)
        FLog->AddErrorAndRaise(SyncInAction, ExceptionMessage(e), 102);
      throw ELogExceptionError(ExceptionMessage(e), 102);
    }
    Status(u"Unresolved Entry Updated.  TableName=%1 LogNo=%2 UnresolvedLogNo=%3"_s.arg(
        tableName, Num(logNo), Num(entry->UnresolvedLogNo)));
  }
}

}  // namespace qvpsync
