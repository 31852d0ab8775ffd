/*
 * Applies the records of a received sync file to the local database, one at a time or in queued
 * batches of inserts and updates, and keeps the counts the run reports. A file goes through
 * StartFile, then ApplyRecord for each record (or QueueInsert and QueueUpdate, written later by
 * RunQueued), then FinishRecords and FinishFile, or FileRolledBack when its transaction is undone.
 * For each record, its file identity (FFileInfo) and what the database holds for it (FDBInfo) are
 * filled anew, and the lookup, parameter and statement methods that follow read them. Links to
 * other tables go through GetLinkNo, which answers from an identity cache, from a set of numbers
 * known to be missing, or from the database, and fills the first two. A record's statements run in
 * attempts; the second attempt, for inserts and updates only, uses the other statement.
 */
#include "syncin/SyncInApplier.h"

#include <algorithm>
#include <limits>

#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/Firebird/DatabaseError.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "base/Exception.h"
#include "base/SyncLists.h"
#include "log/BaseLog.h"
#include "schema/SyncMetadata.h"
#include "schema/TableStatements.h"
#include "schema/dmSyncLogging.h"
#include "syncin/SyncInClock.h"
#include "syncin/SyncInTable.h"
#include "syncin/dmSyncIn.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Action name under which this file's warnings and errors are logged.
const QString SyncInAction = u"SYNCIN"_s;
// User name written into every delete-log and change-log entry pushed from here.
const QString SyncUser = u"SYNCUSER"_s;

// A link that misses the identity cache brings the rows of this many record numbers around it
// along, when the cache has room for several such ranges.
constexpr int LinkPrefetchRows = 256;
// That is 1024 entries. From this cache size on, a link that misses the cache reads its whole
// range (FetchIdentityRange), and batches stop resolving links themselves (see SetBatchLinkLookups
// and LinkAskedAlone).
constexpr int LinkPrefetchMinimumCache = 4 * LinkPrefetchRows;

QString Num(qsizetype n) {
  return QString::number(n);
}

// A null or invalid value binds as SQL null. A QDateTime goes through ClockParam, so every date
// column is bound the same way. Anything else is bound unchanged.
void SetClockOrValue(TDSWParam& param, const QVariant& value) {
  if (!value.isValid() || value.isNull())
    param.SetValue(QVariant());
  else if (value.metaType() == QMetaType::fromType<QDateTime>())
    param.SetValue(ClockParam(value.toDateTime()));
  else
    param.SetValue(value);
}

// Errors that end the file pass through the attempts; every other failure becomes a reason.
bool EndsTheFile(const std::exception& e) {
  // Only an ELogExceptionError numbered 60 qualifies. This file raises that number when an update
  // or delete touches more than one row. Other logged errors, such as 63 from ClearSetNullLinks,
  // end up as the record's reason.
  const auto* logged = dynamic_cast<const ELogExceptionError*>(&e);
  return logged && logged->MsgNo() == 60;
}

}  // namespace

// A negative cache size is taken as 0, which switches the identity cache and the missing set off,
// since CacheUsable needs at least 1. The table objects, the queue and the caches all start empty.
TSyncInApplier::TSyncInApplier(TSyncDMFactoryBase& factory, TSyncMetaData& metaData,
                               TSyncBaseDB& db, TBaseLog* log, int vpkCacheSize)
    : FFactory(factory),
      FMetaData(metaData),
      FDB(db),
      FLog(log),
      FdmSyncIn(*dmSyncIn(factory)),
      FdmSyncLogging(*dmSyncLogging(factory)),
      FVPKCacheSize(vpkCacheSize < 0 ? 0 : vpkCacheSize),
      FAgencyNo(db.AgencyNo()),
      // The single statements are written in Firebird's SQL.
      FSingleStatements(dynamic_cast<TSyncIB*>(&db) != nullptr) {}

TSyncInApplier::~TSyncInApplier() = default;

// The site is primary only by its own GUID entry; with no entry it counts as non-primary.
bool TSyncInApplier::IsPrimary() const {
  const TSyncGuidItem* me = FDB.MyGUIDInfo();
  return me && me->IsPrimary();
}

// Table objects are made once per name and owned by FTables, so the returned reference stays valid
// until ForgetTables. A name without sync metadata throws instead of creating an entry.
TSyncInTable& TSyncInApplier::SyncInTable(const QString& tableName) {
  auto found = FTables.find(tableName);
  if (found != FTables.end())
    return *found->second;
  TSyncTableDef* def = FMetaData.FindSyncTable(tableName);
  if (!def)
    throw Exception(u"Table \"%1\" is not sync enabled or does not exist."_s.arg(tableName));
  auto table = std::make_unique<TSyncInTable>(*def, FdmSyncIn);
  table->SetSingleStatements(FSingleStatements);
  // Where the cache answers links (or reads their ranges), a batch has no lookups to take over:
  // its rows stay as many as without them.
  table->SetBatchLinkLookups(FVPKCacheSize < LinkPrefetchMinimumCache);
  TSyncInTable& result = *table;
  FTables.emplace(tableName, std::move(table));
  return result;
}

// The queue points at table objects, so it is emptied before they are destroyed.
void TSyncInApplier::ForgetTables() {
  FQueue.clear();
  FQueueTable = nullptr;
  FTables.clear();
}

// Switches the single-statement paths of every table already made; tables made later take the new
// value from FSingleStatements.
void TSyncInApplier::SetSingleStatementsForTest(bool value) {
  FSingleStatements = value;
  for (auto& entry : FTables)
    entry.second->SetSingleStatements(value);
}

// Reasons collect tab-separated, without repeats: adding A, then B, then A again leaves A, tab, B.
// Empty text is dropped.
void TSyncInApplier::AddErrMsg(const QString& text) {
  if (text.isEmpty())
    return;
  // The split compares whole reasons, so a text that is only part of an earlier reason is still
  // added.
  if (FErrMsg.split(u'\t').contains(text))
    return;
  FErrMsg = FErrMsg.isEmpty() ? text : FErrMsg + u"\t"_s + text;
}

// ---- file frame
// -----------------------------------------------------------------------------------

void TSyncInApplier::StartFile() {
  // Every counter is per file, and each table's guarded-insert counts start over with the file.
  FInsCount = FModCount = FDelCount = FIgnoreCount = FUnresCount = FBatchedCount = 0;
  FVerScheduleRows.reset();
  for (auto& entry : FTables)
    entry.second->ResetGuardedInsertCounts();
  // A non-primary site caches its agency's EOP values for the file; FinishRecords frees that
  // cache.
  if (!IsPrimary())
    FdmSyncIn.CacheEOP(FAgencyNo);
}

void TSyncInApplier::FinishRecords() {
  if (!IsPrimary())
    FdmSyncIn.FreeEOPCache(FAgencyNo);
}

// Must follow RunQueued. Queued rows left at this point are a programming error.
void TSyncInApplier::FinishFile() {
  if (!FQueue.empty())
    throw EDeveloperException(u"Queued inserts were not run before the end of the file"_s);
  // The schedule rows collected by ApplyVerSchedule are written only now, after every record of
  // the file.
  if (FVerScheduleRows) {
    TSyncInTable& table = SyncInTable(u"AGENCY_VERSCHEDULE"_s);
    const QString name = table.TableName();
    // The list is copied and the member reset before any statement, so a throw below leaves no
    // rows for the next file.
    const QList<TVerScheduleRow> rows = *FVerScheduleRows;
    FVerScheduleRows.reset();
    // When the database holds several agencies, the table is left untouched and only a warning is
    // logged.
    if (FDB.IsMultiAgencyDB() || FFactory.ConnectionDM().IsMultiAgencyDatabase()) {
      if (FLog)
        FLog->AddWarning(
            SyncInAction,
            u"Sync In action trying to occur on %1 when database contains multiple agencies.  Please investigate cause."_s
                .arg(name));
    } else {
      // Deviation: the table is replaced once from all of the file's rows, and a row that cannot
      // be inserted fails the file (rolled back) instead of leaving the table empty.
      Status(u"Executing Delete.  TableName=%1 LogNo=%2"_s.arg(name, Num(-1)));
      // One deletion is counted, however many rows the delete removed.
      if (table.DeleteSQLDataSet().ExecSQL() > 0)
        ++FDelCount;
      TDataSetWrapper& insert = table.InsertSQLDataSet();
      for (const TVerScheduleRow& row : rows) {
        // Delete operations only take part in the replacement; their rows are not inserted.
        if (row.Op != TOpType::sfopInsert && row.Op != TOpType::sfopUpdate)
          continue;
        // Each insert parameter takes the cached column its map names, or null where the map names
        // none.
        for (const TFieldParamMap& map : table.InsertParamMaps())
          SetClockOrValue(insert.ParamByName(map.ParamName),
                          map.CacheIndex >= 0 ? row.Values.value(map.CacheIndex) : QVariant());
        Status(u"Executing Insert.  TableName=%1 LogNo=%2"_s.arg(name, Num(-1)));
        // Any count other than one throws, which fails and rolls back the whole file.
        if (insert.ExecSQL() != 1)
          throw Exception(u"Insert to %1 inserted 0 rows"_s.arg(name));
        ++FInsCount;
      }
      // At the primary, every collected row is written to the change log with its sender's GUID
      // number, deletes included.
      if (IsPrimary())
        for (const TVerScheduleRow& row : rows)
          FdmSyncLogging.PushIntoSyncChangeLog(FAgencyNo, table.TableDef().SyncTableIDNo(), {},
                                               QDateTime(), row.SenderGuidNo, {}, SyncUser,
                                               OpTypeToLetter(row.Op), row.SenderGuidNo);
    }
  }
  // Known-missing numbers do not outlive the file. Each table then runs the parent updates it
  // collected through AddDummyUpdateKey.
  ForgetMissing();
  for (auto& entry : FTables)
    entry.second->RunDummyUpdates(FAgencyNo);
}

void TSyncInApplier::FileRolledBack() {
  // Deviation: the identity cache must not outlive what it describes: rows found, inserted or
  // deleted by the rolled-back file are as before it.
  if (!FKeepCacheOnRollback)
    FVPKCache.clear();
  // The rest of what describes the rolled-back file goes in any case: missing numbers, schedule
  // rows, the queue, the one-time skip of the guarded insert, each table's bound values and
  // collected parent updates, and the EOP cache.
  ForgetMissing();
  FVerScheduleRows.reset();
  FQueue.clear();
  FQueueTable = nullptr;
  FSkipGuardedOnce = false;
  for (auto& entry : FTables) {
    entry.second->ResetDataSetsFieldsAndParams();
    entry.second->ClearDummyUpdates();
  }
  FdmSyncIn.ForgetEOPCache();
}

// ---- identity lookup cache ----------------------------------------------------------------------

bool TSyncInApplier::CacheUsable(const TSyncTableDef& table) const {
  // Only tables keyed by one column that is not itself a link are cached, so the key (table,
  // creating GUID number, first record number) names exactly one row. A size below 1 turns caching
  // off.
  return FVPKCacheSize >= 1 && table.PrimaryKeyCount() == 1 &&
         !table.PrimaryKey(0).IsLinkedToAnotherSyncTable();
}

bool TSyncInApplier::FindInVPKCache(int tableId, TVPKStatus& status) const {
  const auto found = FVPKCache.constFind({tableId, status.CreateDBGuidNo, status.CreateRecNo1});
  // An entry whose epoch differs from its table's current one was made before
  // ForgetCascadeChildren may have removed the row, so it counts as a miss and the status becomes
  // vpksNoRecord.
  if (found == FVPKCache.constEnd() || found->Epoch != VPKEpoch(tableId)) {
    status.Status = TVPKStatusType::vpksNoRecord;
    return false;
  }
  status.LocalRecNo1 = found->LocalRecNo1;
  // An entry without a local number records a deletion here, answered as vpksDeleted. A stored
  // time replaces the caller's time; an entry without a time leaves the caller's time as it was.
  status.Status = found->LocalRecNo1 ? TVPKStatusType::vpksInDB : TVPKStatusType::vpksDeleted;
  if (found->SyncDateTime)
    status.SyncDateTime = found->SyncDateTime;
  return true;
}

// Records a row that is present (with its local number) or a row deleted here. A status of no
// record is a programming error; absence is kept in the missing set instead.
void TSyncInApplier::StoreInVPKCache(int tableId, const TVPKStatus& status) {
  if (status.Status == TVPKStatusType::vpksNoRecord)
    throw EDeveloperException(u"vpkrec.Status cannot be vpksNoRecord"_s);
  if (FVPKCacheSize < 1)
    return;
  const TVPKKey key{tableId, status.CreateDBGuidNo, status.CreateRecNo1};
  const std::optional<int> local =
      status.Status == TVPKStatusType::vpksInDB ? status.LocalRecNo1 : std::nullopt;
  const std::uint32_t epoch = VPKEpoch(tableId);
  auto found = FVPKCache.find(key);
  // An entry from before its table's rows may have gone is as good as absent.
  const bool current = found != FVPKCache.end() && found->Epoch == epoch;
  // An unchanged current entry is left as it is. A status without a time never clears a stored
  // one.
  if (current && found->LocalRecNo1 == local &&
      (!status.SyncDateTime || found->SyncDateTime == status.SyncDateTime))
    return;
  // Example with a size of 100000: a new key arriving while the cache holds 100001 entries empties
  // the cache, so the key is the only entry afterwards. Rewriting a key that is present, even a
  // stale one, never clears.
  if (found == FVPKCache.end() && FVPKCache.size() > FVPKCacheSize) {
    // Dropped whole, not pruned: the bound only keeps memory in check.
    FVPKCache.clear();
  }
  // A stale entry (from an older epoch) is reset before reuse, so its old time does not carry
  // over.
  TVPKEntry& entry = FVPKCache[key];
  if (!current)
    entry = {};
  entry.LocalRecNo1 = local;
  entry.Epoch = epoch;
  if (status.SyncDateTime)
    entry.SyncDateTime = status.SyncDateTime;
}

// Deviation: rows the database deleted with a parent (rule cascade) must not be answered from the
// identity cache as still present either; a link to one would fail on its foreign key instead of
// following the rules for a record deleted here.
void TSyncInApplier::ForgetCascadeChildren(const TSyncTableDef& table) {
  // With the cache off there are no entries to invalidate.
  if (FVPKCacheSize < 1)
    return;
  const int tableId = table.SyncTableIDNo();
  auto found = FCascadeChildren.constFind(tableId);
  // Each table's descendants are worked out on first need and kept in FCascadeChildren for the
  // rest of the applier's life.
  if (found == FCascadeChildren.constEnd()) {
    // The tables reached from this one through links with rule cascade, at any depth.
    QList<int> children;
    // Work list of tables whose cascading children are still to be found. Each child found is
    // pushed so that its own children are found too, and the contains check keeps a table from
    // being added twice.
    QList<const TSyncTableDef*> parents{&table};
    TSyncTableDefList& tables = FMetaData.SyncTables();
    while (!parents.isEmpty()) {
      const TSyncTableDef* parent = parents.takeLast();
      for (qsizetype t = 0; t < tables.Count(); ++t) {
        const TSyncTableDef& other = tables.Item(t);
        if (children.contains(other.SyncTableIDNo()))
          continue;
        for (qsizetype f = 0; f < other.Count(); ++f) {
          const TSyncField& field = other.Field(f);
          if (field.LinkField() && &field.LinkField()->Parent() == parent &&
              field.OnDeleteRule() == TSyncLinkDeleteRule::opldrCascade) {
            children.append(other.SyncTableIDNo());
            parents.append(&other);
            break;
          }
        }
      }
    }
    found = FCascadeChildren.insert(tableId, children);
  }
  // Raising a child table's epoch makes every cached entry of that table stale at once, without
  // walking the cache.
  for (int child : *found)
    ++FVPKEpochs[child];
}

// Caches the row just inserted or updated, once its local number is known. A generator table is
// keyed by the file identity; any other table by its own key under GUID number 1, the same key
// GetLinkNo builds.
void TSyncInApplier::RememberAppliedRow(TSyncInTable& table) {
  const TSyncTableDef& def = table.TableDef();
  if (!CacheUsable(def) || !FDBInfo.DatabaseLocalRecNo[0])
    return;
  TVPKStatus status;
  status.CreateDBGuidNo = def.UsesGenerator() ? FFileInfo.FileCreateDBGUIDNo : 1;
  status.CreateRecNo1 =
      def.UsesGenerator() ? FFileInfo.FileCreateRecNoList.value(0) : *FDBInfo.DatabaseLocalRecNo[0];
  status.LocalRecNo1 = FDBInfo.DatabaseLocalRecNo[0];
  status.Status = TVPKStatusType::vpksInDB;
  status.SyncDateTime = FFileInfo.FileSyncModDateTime;
  StoreInVPKCache(def.SyncTableIDNo(), status);
}

// Removes the entry whatever its epoch, so the next lookup asks the database.
void TSyncInApplier::RemoveFromVPKCache(int tableId, int createDbGuidNo, int createRecNo1) {
  FVPKCache.remove({tableId, createDbGuidNo, createRecNo1});
}

bool TSyncInApplier::IsKnownMissing(int tableId, int createDbGuidNo, int createRecNo1) const {
  const auto found = FMissing.constFind(tableId);
  return found != FMissing.constEnd() && found->contains({createDbGuidNo, createRecNo1});
}

// Example with a size of 1000: once 1000 numbers are stored, the next call empties the whole set
// before adding. The count grows only when the pair is new, so a repeated pair adds nothing.
void TSyncInApplier::StoreMissing(int tableId, int createDbGuidNo, int createRecNo1) {
  if (FMissingCount >= FVPKCacheSize)
    ForgetMissing();
  QSet<std::pair<int, int>>& set = FMissing[tableId];
  const qsizetype before = set.size();
  set.insert({createDbGuidNo, createRecNo1});
  FMissingCount += set.size() - before;
}

// Without a table, everything is forgotten. With a table, only its numbers go, and the count drops
// by their number to stay in step.
void TSyncInApplier::ForgetMissing(std::optional<int> tableId) {
  if (!tableId) {
    FMissing.clear();
    FMissingCount = 0;
    return;
  }
  const auto found = FMissing.find(*tableId);
  if (found == FMissing.end())
    return;
  FMissingCount -= found->size();
  FMissing.erase(found);
}

// Returns the local key a link names, or nothing when that row is not here. The status
// out-parameter separates a row deleted here (vpksDeleted) from one never seen (vpksNoRecord).
std::optional<int> TSyncInApplier::GetLinkNo(const TSyncField& field,
                                             std::optional<int> createDbGuidNo,
                                             std::optional<int> createRecNo1OrValue,
                                             TVPKStatusType* statusOut) {
  if (statusOut)
    *statusOut = TVPKStatusType::vpksNoRecord;
  if (!field.IsLinkedToAnotherSyncTable())
    throw Exception(field.FieldName() + u" should not have been passed to GetLinkNo"_s);
  // The target must be keyed by one column, and the link must point at that column; anything else
  // is a metadata error and throws.
  TSyncTableDef& ref = field.LinkField()->Parent();
  if (ref.PrimaryKeyCount() != 1)
    throw Exception(u"How did "_s + ref.TableName() + u" become a link field via "_s +
                    field.TableName() + u"."_s + field.FieldName() + u"?"_s);
  if (field.LinkToFieldName() != ref.PrimaryKey(0).FieldName())
    throw Exception(field.TableName() + u"."_s + field.FieldName() +
                    u"'s link field name is not "_s + ref.TableName() + u"."_s +
                    ref.PrimaryKey(0).FieldName());
  TVPKStatus status;
  // A generator target is named by GUID number and record number; any other target by its key
  // value alone, under GUID number 1.
  if (ref.UsesGenerator()) {
    if (!createDbGuidNo || !createRecNo1OrValue)
      throw Exception(u"Missing VPK Fields"_s);
    status.CreateDBGuidNo = *createDbGuidNo;
    status.CreateRecNo1 = *createRecNo1OrValue;
  } else {
    if (!createRecNo1OrValue)
      throw Exception(u"Missing PK Field"_s);
    status.CreateDBGuidNo = 1;
    status.CreateRecNo1 = *createRecNo1OrValue;
  }
  const int tableId = ref.SyncTableIDNo();
  const bool usable = CacheUsable(ref);
  // The cache is asked first, then the set of numbers known missing. Both are skipped for tables
  // the cache cannot hold.
  if (usable && FindInVPKCache(tableId, status)) {
    if (statusOut)
      *statusOut = status.Status;
    return status.Status == TVPKStatusType::vpksInDB ? status.LocalRecNo1 : std::nullopt;
  }
  if (usable && IsKnownMissing(tableId, status.CreateDBGuidNo, status.CreateRecNo1))
    return std::nullopt;
  TSyncInTable& refTable = SyncInTable(ref.TableName());
  std::optional<int> local;
  // With a cache of at least 1024 entries the link reads its whole range, and a miss there also
  // fills the missing set, so the next miss in that range is answered without a query.
  if (ref.UsesGenerator() && usable && FVPKCacheSize >= LinkPrefetchMinimumCache) {
    local = FetchIdentityRange(refTable, status);
    // A number the range query did not mark missing was among its deleted numbers, so it goes on
    // to the deletion check below, which reports vpksDeleted.
    if (!local && IsKnownMissing(tableId, status.CreateDBGuidNo, status.CreateRecNo1))
      return std::nullopt;
  } else if (ref.UsesGenerator()) {
    // Generator target: field 1 is the local key and field 0 the time of the row with that
    // identity.
    TDataSetWrapper& query = refTable.SelectPrimaryKeyByVPKDataSet();
    query.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FAgencyNo);
    query.ParamByName(u"CREATE_DBGUIDNO"_s).SetAsInteger(status.CreateDBGuidNo);
    query.ParamByName(u"CREATE_RECNO1"_s).SetAsInteger(status.CreateRecNo1);
    query.Open();
    if (!query.Eof()) {
      local = query.Fields(1).AsInteger();
      status.SyncDateTime = ClockField(query.Fields(0));
    }
    query.Close();
  } else {
    // Non-generator target: the key is the value itself, so the query only proves the row exists
    // and gives its time.
    TDataSetWrapper& query = refTable.SelectVPKByPrimaryKeyDataSet();
    query.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FAgencyNo);
    query.ParamByName(ref.PrimaryKey(0).FieldName()).SetAsInteger(status.CreateRecNo1);
    query.Open();
    if (!query.Eof()) {
      local = status.CreateRecNo1;
      status.SyncDateTime = ClockField(query.Fields(0));
    }
    query.Close();
  }
  if (local) {
    status.LocalRecNo1 = local;
    status.Status = TVPKStatusType::vpksInDB;
    if (usable)
      StoreInVPKCache(tableId, status);
    if (statusOut)
      *statusOut = TVPKStatusType::vpksInDB;
    return local;
  }
  // A row that is not here was either deleted here, reported as vpksDeleted, or is stored as
  // missing so that the next link to it costs no query. A non-generator target passes its key as
  // the local number to check.
  std::optional<QDateTime> deletedAt;
  const QList<std::optional<int>> locals{
      ref.UsesGenerator() ? std::nullopt : std::optional<int>(status.CreateRecNo1)};
  if (CheckRecordWasDeleted(ref, status.CreateDBGuidNo, locals, {status.CreateRecNo1}, deletedAt)) {
    if (statusOut)
      *statusOut = TVPKStatusType::vpksDeleted;
  } else if (usable) {
    StoreMissing(tableId, status.CreateDBGuidNo, status.CreateRecNo1);
  }
  return std::nullopt;
}

// True when SetParams would have to look this link up by a query of its own. That holds for a
// generator target whose answer is neither cached nor known missing while the cache is too small
// for range reads, and always for a target the cache cannot hold. Such a link can be handed to the
// batch instead.
bool TSyncInApplier::LinkAskedAlone(const TSyncField& field, int createDbGuidNo,
                                    int createRecNo1) const {
  const TSyncTableDef& ref = field.LinkField()->Parent();
  if (!ref.UsesGenerator() || ref.PrimaryKeyCount() != 1)
    return false;
  if (!CacheUsable(ref))
    return true;
  TVPKStatus status;
  status.CreateDBGuidNo = createDbGuidNo;
  status.CreateRecNo1 = createRecNo1;
  return !FindInVPKCache(ref.SyncTableIDNo(), status) &&
         !IsKnownMissing(ref.SyncTableIDNo(), createDbGuidNo, createRecNo1) &&
         FVPKCacheSize < LinkPrefetchMinimumCache;
}

// A missed link rarely comes alone: the records of a file link to rows their sender created
// about the same time, whose record numbers lie close together. So the rows around the one asked
// for come along in the same query and the links that follow find them in the cache.
std::optional<int> TSyncInApplier::FetchIdentityRange(TSyncInTable& table, TVPKStatus& wanted) {
  const int tableId = table.TableDef().SyncTableIDNo();
  const int half = LinkPrefetchRows / 2;
  // The range covers 257 numbers around the wanted one, clamped at the int limits. For 1000 it
  // runs from 872 to 1128; for a number within 128 of INT_MIN it starts at INT_MIN.
  const int first = wanted.CreateRecNo1 > std::numeric_limits<int>::min() + half
                        ? wanted.CreateRecNo1 - half
                        : std::numeric_limits<int>::min();
  const int last = wanted.CreateRecNo1 < std::numeric_limits<int>::max() - half
                       ? wanted.CreateRecNo1 + half
                       : std::numeric_limits<int>::max();
  // In each row, field 0 is the record number, field 1 the local key and field 2 the time.
  TDataSetWrapper& query = table.IdentityRangeDataSet();
  query.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FAgencyNo);
  query.ParamByName(u"CREATE_DBGUIDNO"_s).SetAsInteger(wanted.CreateDBGuidNo);
  query.ParamByName(u"FIRSTRECNO"_s).SetAsInteger(first);
  query.ParamByName(u"LASTRECNO"_s).SetAsInteger(last);
  std::optional<int> local;
  QSet<int> seen;
  for (query.Open(); !query.Eof(); query.Next()) {
    TVPKStatus row;
    row.CreateDBGuidNo = wanted.CreateDBGuidNo;
    row.CreateRecNo1 = query.Fields(0).AsInteger();
    // Two rows of one identity: the first one read stands, as a lookup of it would give.
    if (seen.contains(row.CreateRecNo1))
      continue;
    seen.insert(row.CreateRecNo1);
    row.LocalRecNo1 = query.Fields(1).AsInteger();
    row.SyncDateTime = ClockField(query.Fields(2));
    row.Status = TVPKStatusType::vpksInDB;
    // The wanted row gives the result, and its time goes back to the caller's status.
    if (row.CreateRecNo1 == wanted.CreateRecNo1) {
      local = row.LocalRecNo1;
      wanted.SyncDateTime = row.SyncDateTime;
    }
    StoreInVPKCache(tableId, row);
  }
  query.Close();
  if (!local) {
    // The wanted row is not here, and no more are the numbers of the range the query did not
    // return. One more request tells which of them were deleted here; the others are known
    // missing (not here, not deleted here), as one asked for alone would be, until a row of the
    // table is written. A run of records whose parent has not arrived yet then costs no lookups
    // after the first.
    const QSet<int> deleted =
        FdmSyncIn.DeletedRecNosInRange(FAgencyNo, tableId, wanted.CreateDBGuidNo, first, last);
    // Room for a whole range is made first. With a size of 1024 and 800 numbers known missing, 800
    // + 257 exceeds 1024, so the set is emptied.
    if (FMissingCount + LinkPrefetchRows + 1 > FVPKCacheSize)
      ForgetMissing();
    // The counter is 64-bit so that a range ending at INT_MAX does not overflow it.
    for (qint64 recNo = first; recNo <= last; ++recNo) {
      const int number = static_cast<int>(recNo);
      if (!seen.contains(number) && !deleted.contains(number))
        StoreMissing(tableId, wanted.CreateDBGuidNo, number);
    }
  }
  return local;
}

// Decides whether the record was deleted at this site and, if so, gives the deletion time in
// deletedAt (left empty when the log has none). Tables keyed by several columns, or by links, ask
// the change log by local keys and skip the cache.
bool TSyncInApplier::CheckRecordWasDeleted(TSyncTableDef& table, int createDbGuidNo,
                                           const QList<std::optional<int>>& localRecNos,
                                           const QList<int>& recNos,
                                           std::optional<QDateTime>& deletedAt) {
  QDateTime at;
  if (table.PrimaryKeysHaveForeignLinks() || table.PrimaryKeyCount() > 1) {
    const bool deleted = FdmSyncIn.CheckSyncChangeLogIfRecordWasDeleted(
        FAgencyNo, table.SyncTableIDNo(), localRecNos, at);
    if (deleted)
      deletedAt = at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
    return deleted;
  }
  const bool usable = CacheUsable(table);
  TVPKStatus status;
  status.CreateDBGuidNo = createDbGuidNo;
  status.CreateRecNo1 = recNos.value(0);
  // A cached present row answers not deleted at once; a cached deletion returns its stored time.
  if (usable && FindInVPKCache(table.SyncTableIDNo(), status)) {
    if (status.Status == TVPKStatusType::vpksInDB)
      return false;
    deletedAt = status.SyncDateTime;
    return true;
  }
  bool deleted = false;
  if (table.UsesGenerator()) {
    // Deviation: a user's delete here is written to the change log only (the delete log holds
    // the deletes Sync In applied), so it is looked for there too. Otherwise an update made
    // elsewhere before the delete arrived would be turned into an insert and bring the record
    // back at this site. Both logs are asked in one request.
    deleted =
        FdmSyncIn.RecordDeletedHere(FAgencyNo, table.SyncTableIDNo(), createDbGuidNo, recNos, at);
  } else
    deleted = FdmSyncIn.CheckSyncChangeLogIfRecordWasDeleted(FAgencyNo, table.SyncTableIDNo(),
                                                             localRecNos, at);
  // Only a deletion is written to the cache.
  if (deleted) {
    deletedAt = at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
    if (usable)
      RememberDeletedInCache(table, status, deletedAt);
  }
  return deleted;
}

// Stores a deletion: no local number, and the deletion time as the entry's time.
void TSyncInApplier::RememberDeletedInCache(const TSyncTableDef& table, TVPKStatus status,
                                            const std::optional<QDateTime>& deletedAt) {
  status.Status = TVPKStatusType::vpksDeleted;
  status.LocalRecNo1.reset();
  status.SyncDateTime = deletedAt;
  StoreInVPKCache(table.SyncTableIDNo(), status);
}

// Fetches the record's own row and the answers about its deletion in one query, filling FDBInfo as
// LookupDatabaseInfo and OwnRecordDeleted would. Tables that query does not fit are skipped, as
// are records already looked up or already answered. A cache hit also returns without touching
// FDBInfo, which leaves the separate lookups to run.
void TSyncInApplier::AskOwnRecordAndDeletion(TSyncInTable& table) {
  const TSyncTableDef& def = table.TableDef();
  if (!def.UsesGenerator() || def.VPKHasUniqueIndex() || def.PrimaryKeyCount() != 1 ||
      def.PrimaryKeysHaveForeignLinks() || FDBInfo.OwnDeletion || FDBInfo.RanLookupDatabaseInfo)
    return;
  TVPKStatus status;
  status.CreateDBGuidNo = FFileInfo.FileCreateDBGUIDNo;
  status.CreateRecNo1 = FFileInfo.FileCreateRecNoList.value(0);
  const bool usable = CacheUsable(def);
  if (usable && FindInVPKCache(def.SyncTableIDNo(), status))
    return;
  TDataSetWrapper& query =
      table.OwnRecordAndDeletionsDataSet([this] { return FdmSyncIn.RecordDeletionsSQL(1); });
  query.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FAgencyNo);
  query.ParamByName(u"SYNCTABLEID_LINKNO"_s).SetAsInteger(def.SyncTableIDNo());
  query.ParamByName(u"CREATE_DBGUIDNO"_s).SetAsInteger(status.CreateDBGuidNo);
  query.ParamByName(u"CREATE_RECNO1"_s).SetAsInteger(status.CreateRecNo1);
  TdmSyncIn::TDeletionAnswer deletion;
  TFileDataBaseRecordInfo found = FDBInfo;
  for (query.Open(); !query.Eof(); query.Next()) {
    const int source = query.Fields(0).AsInteger();
    // Rows whose first column is 3 carry the record's own row. Every other row goes to the
    // deletion answer, with its number and time.
    if (source != 3) {
      deletion.Note(source, query.Fields(1).AsInteger(), ClockField(query.Fields(2)));
      continue;
    }
    if (found.RecordExistsInDatabase)
      continue;  // the first row, as the record's own lookup takes it
    if (query.Fields(3).IsNull()) {
      query.Close();
      throw Exception(u"%1 is null."_s.arg(def.PrimaryKey(0).FieldName()));
    }
    found.RecordExistsInDatabase = true;
    found.DatabaseSyncModDateTime = ClockField(query.Fields(2));
    found.DatabaseLocalRecNo[0] = query.Fields(3).AsInteger();
    if (!query.Fields(4).IsNull())
      found.ParentCacheFieldNo = query.Fields(4).AsInteger();
  }
  query.Close();
  QDateTime at;
  const bool deleted = deletion.Deleted(at);
  const std::optional<QDateTime> deletedAt =
      deleted && at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
  // FDBInfo is replaced only after the query has closed, and both lookups are marked done, so
  // RecordExists and OwnRecordDeleted answer without asking again.
  FDBInfo = found;
  FDBInfo.RanLookupDatabaseInfo = true;
  FDBInfo.OwnDeletion = TFileDataBaseRecordInfo::TOwnDeletion{deleted, deletedAt};
  if (deleted && usable)
    RememberDeletedInCache(def, status, deletedAt);
}

// ---- record information
// ---------------------------------------------------------------------------

void TSyncInApplier::GetFileSyncFieldValues(TSyncInTable& table, bool deleteMode) {
  // Starts the record: its clock value and, for generator tables, the creating GUID number
  // followed by one record number per key column. Example with one key: indexes g and r give
  // FileCreateDBGUIDNo from column g and a one-item FileCreateRecNoList from column r. A missing
  // index or a null value throws.
  FFileInfo = {};
  FFileInfo.IsDeleteMode = deleteMode;
  TSyncInCache& cache = deleteMode ? table.DeleteCache() : table.InsertCache();
  FFileInfo.FileSyncModDateTime = cache.ClockValue(table.SyncModDateTimeIndex(deleteMode));
  if (!table.TableDef().UsesGenerator())
    return;
  const QList<qsizetype>& vpk = table.VPKIndexes(deleteMode);
  if (vpk.isEmpty() || vpk.size() != table.TableDef().PrimaryKeyCount() + 1)
    throw Exception(u"Invalid Generator Driven Table"_s);
  for (qsizetype i = 0; i < vpk.size(); ++i) {
    if (vpk.at(i) < 0)
      throw Exception(u"Invalid Generator Driven Table"_s);
    const std::optional<int> value = cache.IntValue(vpk.at(i));
    if (!value)
      throw Exception(u"%1 is null."_s.arg(cache.Column(vpk.at(i)).Name));
    if (i == 0)
      FFileInfo.FileCreateDBGUIDNo = *value;
    else
      FFileInfo.FileCreateRecNoList.append(*value);
  }
}

void TSyncInApplier::PrepareDatabaseInfo() {
  // Clears what is known of the record in the database, so the lookups run again for it.
  FDBInfo = {};
}

bool TSyncInApplier::LocalRecNosKnown() const {
  // Needs FTable, which ApplyRecord, MayQueue or RunQueued set.
  const qsizetype k = FTable->TableDef().PrimaryKeyCount();
  for (qsizetype i = 0; i < k; ++i)
    if (!FDBInfo.DatabaseLocalRecNo.at(static_cast<std::size_t>(i)))
      return false;
  return true;
}

QList<std::optional<int>> TSyncInApplier::LocalRecNos() const {
  QList<std::optional<int>> keys;
  for (qsizetype i = 0; i < FTable->TableDef().PrimaryKeyCount(); ++i)
    keys.append(FDBInfo.DatabaseLocalRecNo.at(static_cast<std::size_t>(i)));
  return keys;
}

// Runs at most once per record. A generator table is found by its file identity; any other table
// by its keys, with linked keys resolved through GetLinkNo first. A linked key that does not
// resolve sets AllPrimaryKeyLinkFieldsExist to false and leaves the record as not existing.
void TSyncInApplier::LookupDatabaseInfo() {
  if (FDBInfo.RanLookupDatabaseInfo)
    return;
  FDBInfo.RanLookupDatabaseInfo = true;
  TSyncInTable& table = *FTable;
  TSyncTableDef& def = table.TableDef();
  const qsizetype k = def.PrimaryKeyCount();
  // At most three key columns are accepted.
  if (k > 3)
    throw Exception(u"PrimaryKeyCount not supported"_s);
  // In both lookup queries field 0 is the row's time; the parent column, when the table has one,
  // sits at the index given.
  const auto readRow = [&](TDataSetWrapper& query, int parentIndex) {
    FDBInfo.RecordExistsInDatabase = true;
    FDBInfo.DatabaseSyncModDateTime = ClockField(query.Fields(0));
    if (parentIndex >= 0 && !query.Fields(parentIndex).IsNull())
      FDBInfo.ParentCacheFieldNo = query.Fields(parentIndex).AsInteger();
  };
  if (def.UsesGenerator()) {
    TDataSetWrapper& query = table.SelectPrimaryKeyByVPKDataSet();
    query.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FAgencyNo);
    query.ParamByName(u"CREATE_DBGUIDNO"_s).SetAsInteger(FFileInfo.FileCreateDBGUIDNo);
    for (qsizetype i = 0; i < k; ++i)
      query.ParamByName(u"CREATE_RECNO"_s + Num(i + 1))
          .SetAsInteger(FFileInfo.FileCreateRecNoList.value(i));
    query.Open();
    if (!query.Eof()) {
      readRow(query, table.SelectPrimaryKeyParentIndex());
      // Fields 1 to k hold the local keys, and a null one throws.
      for (qsizetype i = 0; i < k; ++i) {
        const TDSWField& field = query.Fields(static_cast<int>(i + 1));
        if (field.IsNull()) {
          query.Close();
          throw Exception(u"%1 is null."_s.arg(def.PrimaryKey(i).FieldName()));
        }
        FDBInfo.DatabaseLocalRecNo[static_cast<std::size_t>(i)] = field.AsInteger();
      }
    }
    query.Close();
    return;
  }
  TSyncInCache& cache = FFileInfo.IsDeleteMode ? table.DeleteCache() : table.InsertCache();
  const QList<TPKFieldMap>& maps = table.PKFieldMaps(FFileInfo.IsDeleteMode);
  if (maps.size() != k)
    throw Exception(u"Invalid Generator Driven Table"_s);
  for (qsizetype i = 0; i < k; ++i) {
    const TPKFieldMap& map = maps.at(i);
    const TSyncField& key = def.PrimaryKey(i);
    std::optional<int> value;
    if (!map.UseVPK) {
      value = cache.IntValue(map.PKIndex);
      if (!value)
        throw Exception(
            u"Link Field contains a NULL value.  Tablename=\"%1\" FieldName=\"%2\""_s.arg(
                def.TableName(), key.FieldName()));
    } else {
      const std::optional<int> guid = cache.IntValue(map.CreateDBGuidNoIndex);
      const std::optional<int> rec = cache.IntValue(map.CreateRecNo1Index);
      if (!guid || !rec)
        throw Exception(
            u"Link Field VPK contains a NULL value.  Tablename=\"%1\" FieldName=\"%2\""_s.arg(
                def.TableName(), key.FieldName()));
      value = GetLinkNo(key, guid, rec, nullptr);
      if (!value) {
        FDBInfo.AllPrimaryKeyLinkFieldsExist = false;
        return;
      }
    }
    FDBInfo.DatabaseLocalRecNo[static_cast<std::size_t>(i)] = value;
  }
  // With every key known, this query only proves the row exists and reads its time and parent.
  TDataSetWrapper& query = table.SelectVPKByPrimaryKeyDataSet();
  query.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FAgencyNo);
  for (qsizetype i = 0; i < k; ++i)
    query.ParamByName(def.PrimaryKey(i).FieldName())
        .SetAsInteger(*FDBInfo.DatabaseLocalRecNo.at(static_cast<std::size_t>(i)));
  query.Open();
  if (!query.Eof())
    readRow(query, table.SelectVPKParentIndex());
  query.Close();
}

bool TSyncInApplier::RecordExists() {
  LookupDatabaseInfo();
  return FDBInfo.RecordExistsInDatabase;
}

bool TSyncInApplier::DatabaseIsMoreCurrent() {
  // False for a record that is not here; otherwise the database's time is compared with the
  // file's.
  return RecordExists() &&
         ClockLater(FDBInfo.DatabaseSyncModDateTime, FFileInfo.FileSyncModDateTime);
}

bool TSyncInApplier::OwnRecordDeleted(TSyncInTable& table, std::optional<QDateTime>& at) {
  const TSyncTableDef& def = table.TableDef();
  // A non-generator table passes its first local key, or 0 when that key is unknown.
  const QList<int> recNos = def.UsesGenerator() ? FFileInfo.FileCreateRecNoList
                                                : QList<int>{LocalRecNos().value(0).value_or(0)};
  // A generator table's record is asked for by its file identity alone, which stays the same
  // while the record is applied: the answer is kept for the record's later questions (an
  // unresolved record asks up to three times). Any delete-log write or undone attempt drops it.
  const bool keepable =
      def.UsesGenerator() && def.PrimaryKeyCount() == 1 && !def.PrimaryKeysHaveForeignLinks();
  if (keepable && FDBInfo.OwnDeletion) {
    at = FDBInfo.OwnDeletion->DeletedAt;
    return FDBInfo.OwnDeletion->Deleted;
  }
  const bool deleted = CheckRecordWasDeleted(table.TableDef(), FFileInfo.FileCreateDBGUIDNo,
                                             LocalRecNos(), recNos, at);
  if (keepable)
    FDBInfo.OwnDeletion = TFileDataBaseRecordInfo::TOwnDeletion{deleted, at};
  return deleted;
}

bool TSyncInApplier::DeletedHere(TSyncInTable& table) {
  std::optional<QDateTime> at;
  return OwnRecordDeleted(table, at);
}

bool TSyncInApplier::DeletedHereAfterFileChange(TSyncInTable& table) {
  // A deletion counts here only when it is later than the file's change. Without a generator and
  // without known keys the question cannot be asked, and the answer is no.
  if (!table.TableDef().UsesGenerator() && !LocalRecNosKnown())
    return false;
  std::optional<QDateTime> at;
  return OwnRecordDeleted(table, at) && ClockLater(at, FFileInfo.FileSyncModDateTime);
}

// Key text for error messages, for example VPK: CREATE_DBGUIDNO=5; CREATE_RECNO1=42, or Primary
// Key: A=1; B=null. The trailing separator of the second form is chopped.
QString TSyncInApplier::KeyText(TSyncInTable& table) const {
  const TSyncTableDef& def = table.TableDef();
  if (def.UsesGenerator()) {
    QString text = u"VPK: CREATE_DBGUIDNO="_s + Num(FFileInfo.FileCreateDBGUIDNo);
    for (qsizetype i = 0; i < def.PrimaryKeyCount(); ++i)
      text += u"; CREATE_RECNO%1"_s.arg(Num(i + 1)) +
              (i < FFileInfo.FileCreateRecNoList.size()
                   ? u"="_s + Num(FFileInfo.FileCreateRecNoList.at(i))
                   : u"=null"_s);
    return text;
  }
  QString text = u"Primary Key: "_s;
  for (qsizetype i = 0; i < def.PrimaryKeyCount(); ++i) {
    const std::optional<int>& value = FDBInfo.DatabaseLocalRecNo.at(static_cast<std::size_t>(i));
    text += def.PrimaryKey(i).FieldName() + (value ? u"="_s + Num(*value) : u"=null"_s) + u"; "_s;
  }
  text.chop(2);
  return text;
}

// ---- ApplyRecord
// ------------------------------------------------------------------------------------

bool TSyncInApplier::ApplyRecord(TSyncInSender& item, TSyncInTable& table, int logNo, bool countIt,
                                 TOpType op) {
  // Returns true when the record was applied or ignored for a known reason; on false, its reasons
  // are left in FErrMsg.
  FErrMsg.clear();
  // The one-time skip of the guarded insert, set by RunQueued, is used up here, whatever the
  // record.
  const bool skipGuarded = std::exchange(FSkipGuardedOnce, false);
  FTable = &table;
  const bool deleteMode = op == TOpType::sfopDelete || op == TOpType::sfopDeleteRefresh;
  TSyncInCache& cache = deleteMode ? table.DeleteCache() : table.InsertCache();
  const TSyncTableDef& def = table.TableDef();
  const QString& name = def.TableName();
  // Rows of this table are written (and its deletions logged) only here: what was known to be
  // missing from it may arrive with this record, so it is asked again afterwards. A record whose
  // link did not resolve wrote nothing (its attempt stopped before any statement, or its
  // savepoint was undone), so a run of them keeps what is known: in a table linking to itself
  // (a profile's parent) each would otherwise ask for the same missing rows again.
  struct TForgetMissingOnExit {
    TSyncInApplier& Applier;
    int TableId;
    bool Keep = false;
    // Runs on every way out of ApplyRecord, early returns and exceptions included.
    ~TForgetMissingOnExit() {
      if (!Keep)
        Applier.ForgetMissing(TableId);
    }
  } forgetMissing{*this, def.SyncTableIDNo()};

  // Rows of a kind this database does not take.
  if (name == u"KORDO_SETTINGS"_s) {
    // A settings row whose FIELDNO the table definition marks as ignored is counted and dropped.
    const std::optional<int> fieldNo = cache.IntValue(cache.IndexOf(u"FIELDNO"_s));
    if (fieldNo && def.IsIgnoreRecord(*fieldNo)) {
      ++FIgnoreCount;
      return true;
    }
  }
  // The primary takes no BRANCH rows; they count as ignored.
  if (name == u"BRANCH"_s && IsPrimary()) {
    ++FIgnoreCount;
    return true;
  }
  // On a QVO site the SPPCCINFO setting is refused: the result is false, not ignored.
  if (name == u"KORDO_SETTINGS"_s && FDB.MyGUIDInfo() && FDB.MyGUIDInfo()->IsQVO()) {
    const qsizetype index = cache.IndexOf(u"FIELDNAME"_s);
    if (index >= 0 && cache.Value(index).toString().trimmed() == u"SPPCCINFO"_s)
      return false;
  }
  // KORDO_GLOBAL rows change no table row. A non-primary site keeps their dates as new EOP values,
  // and every such record reports success.
  if (name == u"KORDO_GLOBAL"_s) {
    if (!IsPrimary() && !deleteMode)
      ApplyKordoGlobal(table);
    return true;
  }
  // Schedule rows are only collected here; FinishFile writes them.
  if (name == u"AGENCY_VERSCHEDULE"_s) {
    ApplyVerSchedule(item, table, op);
    return true;
  }
  // An insert or update with no row, or with every column null, fails without a reason.
  if (!deleteMode && (!cache.HasRow() || cache.AllNull()))
    return false;

  try {
    // A failure while reading the record's identity fails the record with a logged warning, and no
    // attempt is made.
    GetFileSyncFieldValues(table, deleteMode);
    PrepareDatabaseInfo();
  } catch (const std::exception& e) {
    AddErrMsg(ExceptionMessage(e));
    if (FLog)
      FLog->AddWarning(SyncInAction, FErrMsg);
    return false;
  }

  TSyncInOutcome outcome = TSyncInOutcome::Retry;
  // A new record on its first try costs one guarded statement. Any other case, or that statement
  // inserting nothing, goes through the step-by-step attempts.
  if (op == TOpType::sfopInsert && !skipGuarded && InsertInOneStatement(table, logNo))
    outcome = TSyncInOutcome::Applied;
  else
    outcome = Attempt(item, table, true, logNo, op);
  // Only inserts and updates get a second attempt, which uses the other statement.
  if (outcome == TSyncInOutcome::Retry && (op == TOpType::sfopInsert || op == TOpType::sfopUpdate))
    outcome = Attempt(item, table, false, logNo, op);
  // An unresolved link wrote nothing, so what is known missing stays.
  forgetMissing.Keep = outcome == TSyncInOutcome::UnresolvedLink;
  if (outcome == TSyncInOutcome::Applied &&
      (op == TOpType::sfopInsert || op == TOpType::sfopUpdate))
    RememberAppliedRow(table);

  // A sender's last applied log number only rises. A counted insert, update or delete moves it
  // whatever the outcome; numbers below 0 are skipped.
  if (countIt &&
      (op == TOpType::sfopInsert || op == TOpType::sfopUpdate || op == TOpType::sfopDelete) &&
      logNo >= 0 && logNo > item.LastKnownUpLogFromDB)
    item.LastKnownUpLogFromDB = logNo;

  // At the primary, an applied record is relayed to the change log, except for a delete refresh.
  if (outcome == TSyncInOutcome::Applied && IsPrimary() && op != TOpType::sfopDeleteRefresh)
    RelayAtPrimary(item, table, op);

  // A delete of a generator record that is not here is remembered. A failure there fails the
  // record unless it ends the file.
  if (outcome == TSyncInOutcome::Ignored && op == TOpType::sfopDelete && def.UsesGenerator()) {
    try {
      RememberIgnoredDelete(item, table, op);
    } catch (const std::exception& e) {
      if (EndsTheFile(e))
        throw;
      AddErrMsg(ExceptionMessage(e));
      return false;
    }
  }
  if (outcome == TSyncInOutcome::Ignored)
    ++FIgnoreCount;
  return outcome == TSyncInOutcome::Applied || outcome == TSyncInOutcome::Ignored;
}

// A delete of a record that is not here: remembered as deleted, so that the record arriving later
// is not inserted (at the primary also relayed, unless the change log has its delete already).
void TSyncInApplier::RememberIgnoredDelete(TSyncInSender& item, TSyncInTable& table, TOpType op) {
  const TSyncTableDef& def = table.TableDef();
  // Nothing to do when the deletion is already known here.
  if (DeletedHere(table))
    return;
  // The delete log is about to change, so the answer OwnRecordDeleted kept is dropped.
  FDBInfo.OwnDeletion.reset();
  const TNullableIntArray recNos{FFileInfo.FileCreateRecNoList.begin(),
                                 FFileInfo.FileCreateRecNoList.end()};
  FdmSyncLogging.PushIntoSyncDeleteLog(FAgencyNo, def.SyncTableIDNo(), FFileInfo.FileCreateDBGUIDNo,
                                       recNos, SyncUser);
  // From now on the cache answers links to the record as deleted.
  if (CacheUsable(def)) {
    TVPKStatus status;
    status.CreateDBGuidNo = FFileInfo.FileCreateDBGUIDNo;
    status.CreateRecNo1 = FFileInfo.FileCreateRecNoList.value(0);
    status.Status = TVPKStatusType::vpksDeleted;
    StoreInVPKCache(def.SyncTableIDNo(), status);
  }
  if (IsPrimary() &&
      !FdmSyncIn.SyncChangeLogHasEntry(FAgencyNo, def.SyncTableIDNo(), u"D"_s,
                                       FFileInfo.FileCreateDBGUIDNo, FFileInfo.FileCreateRecNoList))
    FdmSyncLogging.PushIntoSyncChangeLog(
        FAgencyNo, def.SyncTableIDNo(), {}, ClockAsLocal(FFileInfo.FileSyncModDateTime),
        FFileInfo.FileCreateDBGUIDNo, recNos, SyncUser, OpTypeToLetter(op), item.GuidNo);
}

// The relayed row carries the record's own modification time: a clock value, passed so that the
// access layer stores it as it stands and does not shift it by this machine's time zone (the
// receivers compare deletes of tables without generator by that time).
void TSyncInApplier::RelayAtPrimary(TSyncInSender& item, TSyncInTable& table, TOpType op) {
  // Unknown local keys at this point are a programming error.
  if (!LocalRecNosKnown())
    throw EDeveloperException(u"Database Local RecNos Are Missing"_s);
  const TSyncTableDef& def = table.TableDef();
  TNullableIntArray locals;
  for (const std::optional<int>& key : LocalRecNos())
    locals.append(key);
  TNullableIntArray recNos;
  // A generator table relays its file record numbers; any other table uses its local keys as
  // record numbers too.
  if (def.UsesGenerator())
    for (int recNo : FFileInfo.FileCreateRecNoList)
      recNos.append(recNo);
  else
    recNos = locals;
  FdmSyncLogging.PushIntoSyncChangeLog(
      FAgencyNo, def.SyncTableIDNo(), locals, ClockAsLocal(FFileInfo.FileSyncModDateTime),
      FFileInfo.FileCreateDBGUIDNo, recNos, SyncUser, OpTypeToLetter(op), item.GuidNo);
}

TSyncInOutcome TSyncInApplier::Attempt(TSyncInSender& item, TSyncInTable& table, bool firstTry,
                                       int logNo, TOpType op) {
  // Deviation: each attempt runs inside a savepoint; what it removed or cleared on its way is
  // undone unless the record was applied (or recorded as deleted and ignored). An attempt whose
  // only change is its one insert or update needs none: a failed statement changes nothing.
  FAttemptWroteDeleteLog = false;
  // An attempt without a savepoint runs directly, and its outcome passes through unchanged.
  if (!AttemptNeedsSavepoint(table, firstTry, op))
    return ExecuteRecordAction(item, table, firstTry, logNo, op);
  FdmSyncIn.StartAttempt();
  TSyncInOutcome outcome;
  try {
    outcome = ExecuteRecordAction(item, table, firstTry, logNo, op);
  } catch (...) {
    // On a throw the kept deletion answer is dropped and the savepoint undone before the exception
    // goes on.
    FDBInfo.OwnDeletion.reset();
    FdmSyncIn.UndoAttempt();
    throw;
  }
  // An ignored outcome keeps its savepoint only when it wrote to the delete log, which happens for
  // a cascade in SetParams.
  if (outcome == TSyncInOutcome::Applied ||
      (outcome == TSyncInOutcome::Ignored && FAttemptWroteDeleteLog)) {
    FdmSyncIn.KeepAttempt();
  } else {
    FDBInfo.OwnDeletion.reset();
    FdmSyncIn.UndoAttempt();
  }
  return outcome;
}

bool TSyncInApplier::AttemptNeedsSavepoint(TSyncInTable& table, bool firstTry, TOpType op) {
  const TSyncTableDef& def = table.TableDef();
  // Links cleared before a delete.
  if (op == TOpType::sfopDelete)
    return def.DeleteRequiresManualSetNull();
  // Colliding rows removed before the insert of the second attempt (an update of a record not
  // here is inserted too).
  if (!firstTry && (op == TOpType::sfopInsert || op == TOpType::sfopUpdate) &&
      def.IsUniqueIndexAllowedTable())
    return true;
  // Primary flags of other rows changed after the statement; a failure there must take the
  // statement back.
  if (ComesAsPrimary(table))
    return true;
  // Parent rows and everything else are touched after the file's records, not by the attempt.
  return false;
}

// Only COMMUNICATION and PROFILEPASSENGER rows can come as primary, marked by an ISPRIMARY value
// of Y after trimming.
bool TSyncInApplier::ComesAsPrimary(TSyncInTable& table) const {
  const QString& name = table.TableDef().TableName();
  if (name != u"COMMUNICATION"_s && name != u"PROFILEPASSENGER"_s)
    return false;
  TSyncInCache& cache = table.InsertCache();
  const qsizetype index = cache.IndexOf(u"ISPRIMARY"_s);
  return index >= 0 && cache.Value(index).toString().trimmed() == u"Y"_s;
}

// The parent row a record of a table with a parent touches (the parent key bound in `insert`).
std::optional<int> TSyncInApplier::DummyParent(TSyncInTable& table, TDataSetWrapper& insert) {
  // Reads the parent key from the bound parameter that the table's dummy link names. No name, no
  // such parameter or a null value give nothing.
  if (table.DummyLinkFieldName().isEmpty())
    return std::nullopt;
  const TDSWParam* parent = insert.Params().FindParam(table.DummyLinkFieldName());
  if (!parent || parent->IsNull())
    return std::nullopt;
  return parent->AsInteger();
}

// The common record, one that is new here, costs one statement: the guarded insert decides in the
// database what the step-by-step insert would ask it first (is the identity here, was it deleted
// here, would another primary row have to give way) and inserts only when every answer is no.
// Then the outcome is the one the step-by-step way would reach: inserted, nothing else to do.
// Anything else (the statement inserted nothing, a link does not resolve, a failure) leaves no
// trace and the record goes the step-by-step way, which finds the reason.
bool TSyncInApplier::InsertInOneStatement(TSyncInTable& table, int logNo) {
  const TSyncTableDef& def = table.TableDef();
  // Tried only where the table has single statements and its guarded-insert counts still make the
  // attempt worth it.
  if (!table.SingleStatements() || !table.GuardedInsertWorthTrying())
    return false;
  // Without generator the deletion here counts only after the record's change: that needs one.
  if (!def.UsesGenerator() && !FFileInfo.FileSyncModDateTime)
    return false;
  const bool primaryRow = ComesAsPrimary(table);
  TDataSetWrapper* insert = table.GuardedInsertSQLDataSet(primaryRow);
  if (!insert)
    return false;
  bool inserted = false;
  try {
    std::optional<qsizetype> generatorKey;
    // SetParams runs as a probe. A link that does not resolve, or that points at a deleted row,
    // makes it return before any rule applies, and the insert is then not run.
    if (SetParams(table, *insert, table.GuardedInsertParamMaps(primaryRow), true, generatorKey,
                  true) == TSyncInOutcome::Applied) {
      Status(u"Executing Insert.  TableName=%1 LogNo=%2"_s.arg(def.TableName(), Num(logNo)));
      insert->ExecSQL();
      // The statement returns the new row's keys, so a row with a non-null first field means it
      // inserted.
      inserted = !insert->Eof() && !insert->Fields(0).IsNull();
      table.CountGuardedInsert(inserted);
    }
    // The returned keys become the record's local keys, read later by RememberAppliedRow and
    // RelayAtPrimary.
    if (inserted)
      for (qsizetype i = 0; i < def.PrimaryKeyCount(); ++i)
        FDBInfo.DatabaseLocalRecNo[static_cast<std::size_t>(i)] =
            insert->Fields(static_cast<int>(i)).AsInteger();
  } catch (const std::exception& e) {
    if (EndsTheFile(e))
      throw;
    // Any other failure only counts against the guarded insert; the step-by-step path meets it
    // again and reports it.
    table.CountGuardedInsert(false);
    inserted = false;
  }
  if (!inserted) {
    // FDBInfo is cleared so the step-by-step path starts without the probe's partial keys.
    PrepareDatabaseInfo();
    return false;
  }
  CountOneStatementInsert(table, DummyParent(table, *insert));
  return true;
}

// Counts an insert made outside InsertRecord and queues an update of its parent row, when it has
// one.
void TSyncInApplier::CountOneStatementInsert(TSyncInTable& table, std::optional<int> dummyParent) {
  if (dummyParent)
    SyncInTable(table.ParentTableName()).AddDummyUpdateKey(*dummyParent);
  ++FInsCount;
}

// ---- inserts in batches -------------------------------------------------------------------------

struct TSyncInApplier::TLinkDeferral {
  // Links the batch statement may resolve itself, matched by parameter name, each with its
  // identity slot.
  const QList<TSyncInTable::TBatchLink>& Deferrable;
  struct TDeferred {
    // Offset of the link's GUID-number slot within a batch row; the record number goes in the next
    // slot.
    int IdentitySlot = -1;
    int CreateDBGuidNo = 0;
    int CreateRecNo1 = 0;
  };
  // Links left unbound in the single statement, whose identities the batch row carries instead.
  QList<TDeferred> Deferred;
};

// A record may join only a queue of the same table and operation that still has room. With 50 rows
// per batch, the 51st record is refused and the queue must run first. An empty queue takes any
// eligible record.
bool TSyncInApplier::CanJoinQueue(TSyncInTable& table, TOpType op) {
  const bool insert = op == TOpType::sfopInsert;
  if ((!insert && op != TOpType::sfopUpdate) || !table.SingleStatements() ||
      !table.GuardedInsertBatchWorthTrying() || (insert && !table.GuardedInsertWorthTrying()))
    return false;
  // Tables whose rows this database takes its own way.
  static const QSet<QString> own{u"KORDO_SETTINGS"_s, u"BRANCH"_s, u"KORDO_GLOBAL"_s,
                                 u"AGENCY_VERSCHEDULE"_s};
  // Tables that ApplyRecord handles separately, and tables without a batch statement, never queue.
  if (own.contains(table.TableDef().TableName()) ||
      !(insert ? table.GuardedInsertBatchDataSet() : table.UpdateBatchDataSet()))
    return false;
  if (FQueue.empty())
    return true;
  return FQueueTable == &table && FQueueOp == op &&
         static_cast<qsizetype>(FQueue.size()) <
             (insert ? table.GuardedInsertBatchRows() : table.UpdateBatchRows());
}

// Clears the refusal reasons of the previous record, then checks the queue and that the record has
// a row with at least one non-null value.
bool TSyncInApplier::MayQueue(TSyncInTable& table, TOpType op) {
  FQueueRefusedForLink = false;
  FQueueRefusedForQueuedParent = false;
  if (!CanJoinQueue(table, op))
    return false;
  FErrMsg.clear();
  FTable = &table;
  const TSyncInCache& cache = table.InsertCache();
  return cache.HasRow() && !cache.AllNull();
}

bool TSyncInApplier::QueueInsert(TSyncInSender& item, TSyncInTable& table, int logNo,
                                 bool countIt) {
  if (!MayQueue(table, TOpType::sfopInsert))
    return false;
  // The record is bound into the single guarded insert first, and its parameters are then copied
  // into the record's batch row.
  const bool primaryRow = ComesAsPrimary(table);
  TDataSetWrapper* single = table.GuardedInsertSQLDataSet(primaryRow);
  TDataSetWrapper* batch = table.GuardedInsertBatchDataSet();
  TLinkDeferral deferral{table.GuardedInsertBatchLinks(), {}};
  try {
    GetFileSyncFieldValues(table, false);
    PrepareDatabaseInfo();
    // Without a generator the record needs its time, as in InsertInOneStatement.
    if (!table.TableDef().UsesGenerator() && !FFileInfo.FileSyncModDateTime)
      return false;
    std::optional<qsizetype> generatorKey;
    if (!single)
      return false;
    const TSyncInOutcome built = SetParams(table, *single, table.GuardedInsertParamMaps(primaryRow),
                                           true, generatorKey, true, &deferral);
    // Kept for CanApplyBesideQueue.
    FQueueRefusedForLink = built == TSyncInOutcome::UnresolvedLink;
    if (built != TSyncInOutcome::Applied)
      return false;
  } catch (const std::exception& e) {
    if (EndsTheFile(e))
      throw;
    // ApplyRecord meets the same failure and reports it.
    return false;
  }
  const int perRow = table.GuardedInsertBatchParamsPerRow();
  // Parameter 0 holds the row count, and row r starts at 1 + r * perRow. Example with perRow 10
  // and two rows already queued: this row uses slots 21 to 30, with the primary flag in 30.
  const int first = 1 + static_cast<int>(FQueue.size()) * perRow;
  // The row's slots are cleared first, so an identity slot left unwritten below holds no value
  // from an earlier batch.
  for (int i = 0; i < perRow - 1; ++i)
    batch->Params().Items(first + i).Clear();
  const QList<int>& places = table.GuardedInsertBatchSlots(primaryRow);
  for (int i = 0; i < single->Params().Count(); ++i)
    batch->Params().Items(first + places.at(i)).Assign(single->Params().Items(i));
  // A deferred link travels as its identity pair, which the batch statement resolves.
  for (const TLinkDeferral::TDeferred& link : deferral.Deferred) {
    batch->Params().Items(first + link.IdentitySlot).SetAsInteger(link.CreateDBGuidNo);
    batch->Params().Items(first + link.IdentitySlot + 1).SetAsInteger(link.CreateRecNo1);
  }
  batch->Params().Items(first + perRow - 1).SetAsInteger(primaryRow ? 1 : 0);
  Status(
      u"Executing Insert.  TableName=%1 LogNo=%2"_s.arg(table.TableDef().TableName(), Num(logNo)));
  // The record's file identity and parent go with the queued row; RunQueued restores them row by
  // row.
  FQueue.push_back({&item, logNo, countIt, FFileInfo, DummyParent(table, *single)});
  FQueueTable = &table;
  FQueueOp = TOpType::sfopInsert;
  return true;
}

bool TSyncInApplier::QueueUpdate(TSyncInSender& item, TSyncInTable& table, int logNo,
                                 bool countIt) {
  // A primary row weighs the owner's other primary rows after its statement, on its own.
  if (!MayQueue(table, TOpType::sfopUpdate) || ComesAsPrimary(table))
    return false;
  TDataSetWrapper& update = table.UpdateSQLDataSet();
  TDataSetWrapper* batch = table.UpdateBatchDataSet();
  try {
    GetFileSyncFieldValues(table, false);
    PrepareDatabaseInfo();
    std::optional<qsizetype> generatorKey;
    if (SetParams(table, update, table.UpdateParamMaps(), false, generatorKey, true) !=
        TSyncInOutcome::Applied)
      return false;
    // The identity is bound after SetParams, as UpdateRecord does.
    BindIdentity(table, update);
  } catch (const std::exception& e) {
    if (EndsTheFile(e))
      throw;
    // ApplyRecord meets the same failure and reports it.
    return false;
  }
  const int first = 1 + static_cast<int>(FQueue.size()) * table.UpdateBatchParamsPerRow();
  const QList<int>& places = table.UpdateBatchSlots();
  for (int i = 0; i < update.Params().Count(); ++i)
    batch->Params().Items(first + places.at(i)).Assign(update.Params().Items(i));
  Status(
      u"Executing Update.  TableName=%1 LogNo=%2"_s.arg(table.TableDef().TableName(), Num(logNo)));
  FQueue.push_back({&item, logNo, countIt, FFileInfo, DummyParent(table, update)});
  FQueueTable = &table;
  FQueueOp = TOpType::sfopUpdate;
  return true;
}

bool TSyncInApplier::IsQueued(const TSyncTableDef& table, int createDbGuidNo,
                              int createRecNo1) const {
  // Only the queued table is matched, and only by its first record number.
  if (!FQueueTable || &FQueueTable->TableDef() != &table)
    return false;
  return std::any_of(FQueue.begin(), FQueue.end(), [&](const TQueuedRecord& row) {
    return row.FileInfo.FileCreateDBGUIDNo == createDbGuidNo &&
           row.FileInfo.FileCreateRecNoList.value(0) == createRecNo1;
  });
}

bool TSyncInApplier::CanApplyBesideQueue(TSyncInTable& table) const {
  // Whether a record refused for an unresolved link may be applied on its own before the queue
  // runs. The queue must hold the record's table, that table must use a generator and must not
  // link to itself, and the record itself must not be queued.
  if (!FQueueRefusedForLink || FQueue.empty() || FQueueTable != &table)
    return false;
  const TSyncTableDef& def = table.TableDef();
  if (!def.UsesGenerator())
    return false;
  for (qsizetype i = 0; i < def.Count(); ++i) {
    const TSyncField* link = def.Field(i).LinkField();
    if (link && &link->Parent() == &def)
      return false;
  }
  return !IsQueued(def, FFileInfo.FileCreateDBGUIDNo, FFileInfo.FileCreateRecNoList.value(0));
}

qsizetype TSyncInApplier::RunQueued() {
  if (FQueue.empty())
    return 0;
  // The queue and its table are taken out first, so the queue is empty whatever happens below.
  const std::vector<TQueuedRecord> rows = std::exchange(FQueue, {});
  TSyncInTable& table = *std::exchange(FQueueTable, nullptr);
  const bool insert = FQueueOp == TOpType::sfopInsert;
  const TSyncTableDef& def = table.TableDef();
  TDataSetWrapper& batch =
      insert ? *table.GuardedInsertBatchDataSet() : *table.UpdateBatchDataSet();
  const int perRow =
      insert ? table.GuardedInsertBatchParamsPerRow() : table.UpdateBatchParamsPerRow();
  const int batchRows = insert ? table.GuardedInsertBatchRows() : table.UpdateBatchRows();
  const int count = static_cast<int>(rows.size());
  // Rows left over from a fuller batch are not run; their values need not travel again.
  for (int i = 1 + count * perRow; i < batch.Params().Count(); ++i)
    batch.Params().Items(i).Clear();
  // Parameter 0 tells the statement how many rows to run.
  batch.Params().Items(0).SetAsInteger(count);
  qsizetype done = 0;
  bool stoppedForLink = false;
  try {
    batch.Open();
    // Field 0 is the number of rows done, clamped to between 0 and count; field 1 says whether the
    // batch stopped at a link that did not resolve.
    done = std::clamp<qsizetype>(batch.Fields(0).AsInteger(), 0, count);
    stoppedForLink = batch.Fields(1).AsInteger() != 0;
    const qsizetype keys = def.PrimaryKeyCount();
    // Row r's keys start at field 2 + r * keys, and the returned parents follow the keys of all
    // batchRows rows. Example with one key and 50 rows: keys in fields 2 to 51, and row r's parent
    // in field 52 + r.
    const int parents = 2 + batchRows * static_cast<int>(keys);
    const bool returnsParents = insert && table.GuardedInsertBatchReturnsParents();
    for (qsizetype r = 0; r < done; ++r) {
      const TQueuedRecord& row = rows.at(static_cast<std::size_t>(r));
      // Each row done is replayed as if applied alone: its table, identity and keys are restored
      // so that RememberAppliedRow and RelayAtPrimary see that record.
      FTable = &table;
      FFileInfo = row.FileInfo;
      PrepareDatabaseInfo();
      for (qsizetype k = 0; k < keys; ++k)
        FDBInfo.DatabaseLocalRecNo[static_cast<std::size_t>(k)] =
            batch.Fields(static_cast<int>(2 + r * keys + k)).AsInteger();
      std::optional<int> dummyParent = row.DummyParent;
      if (returnsParents && !batch.Fields(parents + static_cast<int>(r)).IsNull())
        dummyParent = batch.Fields(parents + static_cast<int>(r)).AsInteger();
      if (insert) {
        table.CountGuardedInsert(true);
        CountOneStatementInsert(table, dummyParent);
      } else {
        if (dummyParent)
          SyncInTable(table.ParentTableName()).AddDummyUpdateKey(*dummyParent);
        ++FModCount;
      }
      ++FBatchedCount;
      RememberAppliedRow(table);
      // Same rule for the sender's log number as in ApplyRecord.
      if (row.CountIt && row.LogNo >= 0 && row.LogNo > row.Item->LastKnownUpLogFromDB)
        row.Item->LastKnownUpLogFromDB = row.LogNo;
      if (IsPrimary())
        RelayAtPrimary(*row.Item, table, FQueueOp);
    }
    batch.Close();
  } catch (const std::exception& e) {
    batch.Close();
    // Once rows have been counted, the failure propagates. A failure before any row counts against
    // the batch, and 0 is returned.
    if (done > 0 || EndsTheFile(e))
      throw;
    // The block undid itself: each record goes on its own (an insert with its guarded insert).
    table.CountGuardedInsertBatchFailure();
    return 0;
  }
  // Rows were written to this table, so its missing numbers are forgotten.
  ForgetMissing(def.SyncTableIDNo());
  // When an insert batch stopped short, the next record skips the guarded insert once.
  if (done < count && insert) {
    // A parent that is not here says nothing of whether the records are new here.
    if (!stoppedForLink)
      table.CountGuardedInsert(false);
    FSkipGuardedOnce = true;
  }
  return done;
}

TSyncInOutcome TSyncInApplier::ExecuteRecordAction(TSyncInSender& item, TSyncInTable& table,
                                                   bool firstTry, int logNo, TOpType op) {
  // On the first try an operation runs its own statement, and a delete refresh does nothing and
  // counts as applied. On the second try an insert first tries the insert that clears unique-index
  // collisions (where allowed), then an update; an update becomes an insert.
  if (firstTry) {
    switch (op) {
      case TOpType::sfopInsert:
        return InsertRecord(item, table, true, logNo);
      case TOpType::sfopUpdate:
        return UpdateRecord(item, table, logNo);
      case TOpType::sfopDelete:
        return DeleteRecord(item, table, logNo);
      case TOpType::sfopDeleteRefresh:
        return TSyncInOutcome::Applied;
      default:
        return TSyncInOutcome::Retry;
    }
  }
  if (op == TOpType::sfopInsert) {
    TSyncInOutcome outcome = TSyncInOutcome::Retry;
    if (table.TableDef().IsUniqueIndexAllowedTable())
      outcome = InsertRecord(item, table, false, logNo);
    if (outcome == TSyncInOutcome::Retry)
      outcome = UpdateRecord(item, table, logNo);
    return outcome;
  }
  if (op == TOpType::sfopUpdate)
    return InsertRecord(item, table, false, logNo);
  return TSyncInOutcome::Retry;
}

void TSyncInApplier::ApplyKordoGlobal(TSyncInTable& table) {
  TSyncInCache& cache = table.InsertCache();
  if (!cache.HasRow())
    return;
  // Starts from the current new values, so a column absent from the row keeps its value.
  TSyncEOPValues values = FdmSyncIn.EOPNewValues();
  const auto take = [&cache](const QString& name, std::optional<QDateTime>& target) {
    const qsizetype index = cache.IndexOf(name);
    if (index >= 0)
      target = cache.ClockValue(index);
  };
  take(u"EOPDATE"_s, values.EOPDate);
  take(u"YEARENDDATE"_s, values.YearEndDate);
  take(u"SYNCMODDATETIME"_s, values.SyncModDateTime);
  FdmSyncIn.SetEOPNewValues(values);
}

void TSyncInApplier::ApplyVerSchedule(TSyncInSender& item, TSyncInTable& table, TOpType op) {
  if (!FVerScheduleRows)
    FVerScheduleRows.emplace();
  // Deletes keep no values; FinishFile skips them when inserting.
  TVerScheduleRow row{{}, op, item.GuidNo};
  if (op == TOpType::sfopInsert || op == TOpType::sfopUpdate) {
    TSyncInCache& cache = table.InsertCache();
    for (qsizetype i = 0; i < cache.Count(); ++i)
      row.Values.append(cache.Value(i));
  }
  FVerScheduleRows->append(row);
}

// ---- parameters ---------------------------------------------------------------------------------

TSyncInOutcome TSyncInApplier::SetParams(TSyncInTable& table, TDataSetWrapper& statement,
                                         const QList<TFieldParamMap>& maps, bool isInsert,
                                         std::optional<qsizetype>& generatorKey, bool probe,
                                         TLinkDeferral* deferral) {
  // Binds each mapped parameter from the insert cache and resolves key and link columns. Returns
  // Applied when every link resolved or was cleared by its rule; a probe stops at the first link
  // that did not resolve.
  TSyncInCache& cache = table.InsertCache();
  TSyncTableDef& def = table.TableDef();
  const TDSWParams& params = statement.Params();
  for (const TFieldParamMap& map : maps) {
    TDSWParam& param = params.Items(map.ParamIndex);
    if (map.ParamName == u"AGENCY_LINKNO"_s) {
      param.SetAsInteger(FAgencyNo);
      continue;
    }
    const QVariant cached = map.CacheIndex >= 0 ? cache.Value(map.CacheIndex) : QVariant();
    const TSyncField* field = map.SyncField;
    // Plain columns bind their value as it stands.
    if (!field || (!field->IsPrimaryKey() && !field->IsLinkedToAnotherSyncTable())) {
      SetClockOrValue(param, cached);
      continue;
    }
    const qsizetype position = field->IsPrimaryKey() ? def.PrimaryKeys().indexOf(field) : -1;
    if (!field->IsLinkedToAnotherSyncTable()) {
      // A generator key is drawn later by InsertRecord; for an insert, only its key position is
      // reported.
      if (def.UsesGenerator()) {
        if (isInsert)
          generatorKey = position;
        continue;
      }
      SetClockOrValue(param, cached);
      // A non-null key value is also the record's local key.
      if (position >= 0 && cache.IntValue(map.CacheIndex))
        FDBInfo.DatabaseLocalRecNo[static_cast<std::size_t>(position)] =
            cache.IntValue(map.CacheIndex);
      continue;
    }
    // A linked column.
    const bool toGenerator = LinkedGeneratorTable(*field) != nullptr;
    // A link to a non-generator table is named by its value under GUID number 1.
    const std::optional<int> guid = toGenerator ? cache.IntValue(map.VPKCreateDBGuidNoIndex) : 1;
    const std::optional<int> value =
        toGenerator ? cache.IntValue(map.VPKCreateRecNo1Index) : cache.IntValue(map.CacheIndex);
    const bool carriesValue = toGenerator ? (guid && value) : value.has_value();
    std::optional<int> resolved;
    TVPKStatusType status = TVPKStatusType::vpksNoRecord;
    // A key already resolved by LookupDatabaseInfo is reused without asking again.
    if (position >= 0 && FDBInfo.RanLookupDatabaseInfo &&
        FDBInfo.DatabaseLocalRecNo.at(static_cast<std::size_t>(position))) {
      resolved = FDBInfo.DatabaseLocalRecNo.at(static_cast<std::size_t>(position));
    } else if (probe && toGenerator && carriesValue &&
               IsQueued(field->LinkField()->Parent(), *guid, *value)) {
      // Not here yet, and asking would only learn that: the queue must run first.
      FQueueRefusedForQueuedParent = true;
      return TSyncInOutcome::Retry;
    } else if (carriesValue) {
      // Only non-key links to generator tables that are listed as deferrable can be handed to the
      // batch.
      if (probe && deferral && toGenerator && position < 0) {
        // Whether the cache would answer is asked only of a link the batch could take over
        // (there are none where the cache is large enough to answer them all).
        const auto link = std::find_if(
            deferral->Deferrable.begin(), deferral->Deferrable.end(),
            [&](const TSyncInTable::TBatchLink& l) { return l.FieldName == map.ParamName; });
        if (link != deferral->Deferrable.end() && LinkAskedAlone(*field, *guid, *value)) {
          param.SetValue(QVariant());
          deferral->Deferred.append({link->IdentitySlot, *guid, *value});
          continue;
        }
      }
      resolved = GetLinkNo(*field, guid, value, &status);
    }
    if (resolved) {
      param.SetAsInteger(*resolved);
      if (position >= 0)
        FDBInfo.DatabaseLocalRecNo[static_cast<std::size_t>(position)] = resolved;
      continue;
    }
    // A link the file leaves null binds null.
    if (!carriesValue) {
      param.SetValue(QVariant());
      continue;
    }
    // A probe applies no rule: a link to a record deleted here may still be cleared or cascade.
    if (probe)
      return status == TVPKStatusType::vpksDeleted ? TSyncInOutcome::Retry
                                                   : TSyncInOutcome::UnresolvedLink;
    const TSyncLinkDeleteRule rule = field->OnDeleteRule();
    // For a link to a row deleted here, set-null binds null and cascade records the record as
    // deleted and ignores it. With any other rule the record fails with an unresolved link.
    if (status == TVPKStatusType::vpksDeleted && rule == TSyncLinkDeleteRule::opldrSetNull) {
      param.SetValue(QVariant());
      continue;
    }
    if (status == TVPKStatusType::vpksDeleted && rule == TSyncLinkDeleteRule::opldrCascade) {
      TNullableIntArray recNos;
      if (def.UsesGenerator())
        for (int recNo : FFileInfo.FileCreateRecNoList)
          recNos.append(recNo);
      else
        for (const std::optional<int>& key : LocalRecNos())
          recNos.append(key);
      // The kept deletion answer is dropped, and the attempt is marked so that its savepoint is
      // kept.
      FDBInfo.OwnDeletion.reset();
      FdmSyncLogging.PushIntoSyncDeleteLog(FAgencyNo, def.SyncTableIDNo(),
                                           FFileInfo.FileCreateDBGUIDNo, recNos, SyncUser);
      FAttemptWroteDeleteLog = true;
      return TSyncInOutcome::Ignored;
    }
    const TSyncField& target = *field->LinkField();
    if (toGenerator)
      AddErrMsg(
          u"Could not find in table %1 field %2 (CREATE_DBGUIDNO=\"%3\" CREATE_RECNO1=\"%4\")"_s
              .arg(target.TableName(), target.FieldName(), Num(*guid), Num(*value)));
    else
      AddErrMsg(u"Could not find in table %1 field %2 (%3=\"%4\")"_s.arg(
          target.TableName(), target.FieldName(), target.FieldName(), Num(*value)));
    return TSyncInOutcome::UnresolvedLink;
  }
  return TSyncInOutcome::Applied;
}

// ---- insert, update, delete ---------------------------------------------------------------------

TSyncInOutcome TSyncInApplier::InsertRecord(TSyncInSender& item, TSyncInTable& table, bool firstTry,
                                            int logNo) {
  Q_UNUSED(item);
  TSyncTableDef& def = table.TableDef();
  // The lookups before the statement fail like the statement: their message becomes the record's
  // reason, instead of failing the whole file (which would then fail the same way on every run).
  try {
    // The combined lookup runs first, so the checks below find their answers already filled.
    AskOwnRecordAndDeletion(table);
    if (def.UsesGenerator() && DeletedHere(table))
      return TSyncInOutcome::Ignored;
    // Existence is checked on the second try, and on the first try for generator tables whose
    // identity has no unique index.
    if (!firstTry || (def.UsesGenerator() && !def.VPKHasUniqueIndex())) {
      // On the second try, older rows holding the record's unique values are removed first; a
      // newer holder makes the record ignored.
      if (!RecordExists() && !firstTry && def.IsUniqueIndexAllowedTable()) {
        bool newer = false;
        ResolveUniqueIndexConflicts(table, logNo, newer);
        if (newer)
          return TSyncInOutcome::Ignored;
      }
      // When the row already exists, a newer row here ignores the record, and an older one asks
      // for the other statement.
      if (RecordExists())
        return DatabaseIsMoreCurrent() ? TSyncInOutcome::Ignored : TSyncInOutcome::Retry;
    }
    TDataSetWrapper& insert = table.InsertSQLDataSet();
    std::optional<qsizetype> generatorKey;
    const TSyncInOutcome built =
        SetParams(table, insert, table.InsertParamMaps(), true, generatorKey);
    if (built == TSyncInOutcome::Ignored)
      return built;
    // A link that did not resolve is forgiven when the record itself was deleted here.
    if (built == TSyncInOutcome::UnresolvedLink) {
      if (def.UsesGenerator() && DeletedHere(table))
        return TSyncInOutcome::Ignored;
      if (FDBInfo.AllPrimaryKeyLinkFieldsExist && DeletedHereAfterFileChange(table))
        return TSyncInOutcome::Ignored;
      return TSyncInOutcome::UnresolvedLink;
    }
    // Without a generator, a deletion here counts only when it is later than the file's change.
    if (!def.UsesGenerator() && DeletedHereAfterFileChange(table))
      return TSyncInOutcome::Ignored;
    std::optional<int> generatedKey;
    if (def.UsesGenerator()) {
      if (def.PrimaryKeyCount() > 1)
        throw Exception(u"Table "_s + def.TableName() +
                        u" with generator driven primary key has multiple primary key fields."_s);
      // The key is drawn only now, after every check that could stop the insert.
      generatedKey = table.GetNextGeneratorValue();
      insert.ParamByName(def.PrimaryKey(0).FieldName()).SetAsInteger(*generatedKey);
    }
    Status(u"Executing Insert.  TableName=%1 LogNo=%2"_s.arg(def.TableName(), Num(logNo)));
    insert.ExecSQL();
    // Deviation: the drawn value becomes the record's local key only once a row carries it. A
    // failed insert of a record that is here already (its identity collides) is applied as an
    // update next, and the change relayed at the primary must name that row, not the unused value.
    if (generatedKey)
      FDBInfo.DatabaseLocalRecNo[0] = generatedKey;
    // A record with a parent queues an update of its parent row.
    if (!table.DummyLinkFieldName().isEmpty()) {
      const TDSWParam* parent = insert.Params().FindParam(table.DummyLinkFieldName());
      if (parent && !parent->IsNull())
        if (TSyncInTable* parentTable = &SyncInTable(table.ParentTableName()))
          parentTable->AddDummyUpdateKey(parent->AsInteger());
    }
    FdmSyncIn.UpdateIsPrimary(FAgencyNo, def.TableName(), insert.Params());
    ++FInsCount;
    return TSyncInOutcome::Applied;
  } catch (const std::exception& e) {
    if (EndsTheFile(e))
      throw;
    AddErrMsg(ExceptionMessage(e));
    return TSyncInOutcome::Retry;
  }
}

// Binds the file identity of a generator record to the update; other tables' updates get nothing
// here.
void TSyncInApplier::BindIdentity(TSyncInTable& table, TDataSetWrapper& update) {
  if (!table.TableDef().UsesGenerator())
    return;
  update.ParamByName(u"CREATE_DBGUIDNO"_s).SetAsInteger(FFileInfo.FileCreateDBGUIDNo);
  for (qsizetype i = 0; i < FFileInfo.FileCreateRecNoList.size(); ++i)
    update.ParamByName(u"CREATE_RECNO"_s + Num(i + 1))
        .SetAsInteger(FFileInfo.FileCreateRecNoList.at(i));
}

TSyncInOutcome TSyncInApplier::UpdateRecord(TSyncInSender& item, TSyncInTable& table, int logNo) {
  Q_UNUSED(item);
  TSyncTableDef& def = table.TableDef();
  try {
    TDataSetWrapper& update = table.UpdateSQLDataSet();
    std::optional<qsizetype> generatorKey;
    const TSyncInOutcome built =
        SetParams(table, update, table.UpdateParamMaps(), false, generatorKey);
    if (built == TSyncInOutcome::UnresolvedLink) {
      if ((def.UsesGenerator() && DeletedHere(table)) ||
          (FDBInfo.AllPrimaryKeyLinkFieldsExist && DeletedHereAfterFileChange(table)))
        return TSyncInOutcome::Ignored;
      return TSyncInOutcome::UnresolvedLink;
    }
    if (built == TSyncInOutcome::Ignored)
      return built;
    BindIdentity(table, update);
    Status(u"Executing Update.  TableName=%1 LogNo=%2"_s.arg(def.TableName(), Num(logNo)));
    std::int64_t rows = 0;
    // An update that returns keys reads them from its result: one row with a non-null first field
    // counts as one row updated.
    if (table.UpdateReturnsKeys()) {
      try {
        update.ExecSQL();
        rows = update.Eof() || update.Fields(0).IsNull() ? 0 : 1;
      } catch (const EDatabaseError& e) {
        // Only the several-rows error is handled. The plain update runs with the same values and
        // reports the count, which then meets the checks below.
        if (!e.IsMultipleRows())
          throw;
        // Several rows carry the record's identity (or keys): the plain update counts them.
        TDataSetWrapper& plain = table.PlainUpdateSQLDataSet();
        for (int i = 0; i < update.Params().Count(); ++i)
          plain.Params().Items(i).Assign(update.Params().Items(i));
        rows = plain.ExecSQL();
      }
      if (rows == 1 && !update.Eof())
        for (qsizetype i = 0; i < def.PrimaryKeyCount(); ++i)
          FDBInfo.DatabaseLocalRecNo[static_cast<std::size_t>(i)] =
              update.Fields(static_cast<int>(i)).AsInteger();
    } else {
      rows = update.ExecSQL();
    }
    // Nothing updated: the record is ignored when it exists, and otherwise retried with a reason.
    if (rows == 0) {
      if (RecordExists())
        return TSyncInOutcome::Ignored;
      AddErrMsg(u"Update to \"%1\" updated 0 records."_s.arg(def.TableName()));
      return TSyncInOutcome::Retry;
    }
    // Touching several rows raises error 60, which ends the file.
    if (rows > 1) {
      const QString text =
          u"Update to \"%1\" updated multiple records(%2)."_s.arg(def.TableName(), Num(rows)) +
          u" "_s + KeyText(table);
      if (FLog)
        FLog->AddErrorAndRaise(SyncInAction, text, 60);
      throw ELogExceptionError(text, 60);
    }
    // Keys the update did not return are looked up, so the relay at the primary can name the row.
    if (!LocalRecNosKnown())
      LookupDatabaseInfo();
    if (!table.DummyLinkFieldName().isEmpty()) {
      const TDSWParam* parent = update.Params().FindParam(table.DummyLinkFieldName());
      if (parent && !parent->IsNull())
        SyncInTable(table.ParentTableName()).AddDummyUpdateKey(parent->AsInteger());
    }
    FdmSyncIn.UpdateIsPrimary(FAgencyNo, def.TableName(), update.Params());
    ++FModCount;
    return TSyncInOutcome::Applied;
  } catch (const std::exception& e) {
    if (EndsTheFile(e))
      throw;
    AddErrMsg(ExceptionMessage(e));
    return TSyncInOutcome::Retry;
  }
}

// Before a delete, clears every nullable set-null link that points at this table's key and whose
// constraint includes the agency: by identity for generator tables, by key otherwise.
void TSyncInApplier::ClearSetNullLinks(TSyncInTable& table, int key,
                                       std::optional<std::pair<int, int>> vpk) {
  TSyncTableDef& def = table.TableDef();
  // Only single-key tables are handled; others raise error 63, which fails the record.
  if (def.PrimaryKeyCount() != 1) {
    const QString text =
        u"Unable to clear multi-link constraint before delete.  Primary Fields Minus Agency_LinkNo Count (%1) does not equal one for table %2"_s
            .arg(Num(def.PrimaryKeyCount()), def.TableName());
    if (FLog)
      FLog->AddErrorAndRaise(SyncInAction, text, 63);
    throw ELogExceptionError(text, 63);
  }
  const TSyncField& pk = def.PrimaryKey(0);
  TSyncTableDefList& tables = FMetaData.SyncTables();
  for (qsizetype t = 0; t < tables.Count(); ++t) {
    TSyncTableDef& other = tables.Item(t);
    for (qsizetype f = 0; f < other.Count(); ++f) {
      const TSyncField& field = other.Field(f);
      if (field.LinkField() != &pk || field.OnDeleteRule() != TSyncLinkDeleteRule::opldrSetNull ||
          !field.IsNullable() || !field.ConstraintIncludesAgency_LinkNo())
        continue;
      if (vpk)
        FdmSyncIn.ClearLinkFieldByVPK(other.TableName(), field.FieldName(), def.TableName(),
                                      pk.FieldName(), vpk->first, vpk->second, FAgencyNo);
      else
        FdmSyncIn.ClearLinkField(other.TableName(), field.FieldName(), key, FAgencyNo);
    }
  }
}

TSyncInOutcome TSyncInApplier::DeleteRecord(TSyncInSender& item, TSyncInTable& table, int logNo) {
  TSyncTableDef& def = table.TableDef();
  std::optional<int> parentKey;
  try {
    // For a table with a parent, the row's parent key is needed, so the record must exist; if it
    // does not, the delete is ignored.
    if (!table.DummyLinkFieldName().isEmpty()) {
      if (!RecordExists())
        return TSyncInOutcome::Ignored;
      parentKey = FDBInfo.ParentCacheFieldNo;
    }
    // At the primary, a delete of a row that is not here is ignored.
    if (IsPrimary() && !LocalRecNosKnown() && !RecordExists())
      return TSyncInOutcome::Ignored;
    TSyncInCache& cache = table.DeleteCache();
    TDataSetWrapper& del = table.DeleteSQLDataSet();
    del.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FAgencyNo);
    if (def.UsesGenerator()) {
      del.ParamByName(u"CREATE_DBGUIDNO"_s).SetAsInteger(FFileInfo.FileCreateDBGUIDNo);
      for (qsizetype i = 0; i < FFileInfo.FileCreateRecNoList.size(); ++i)
        del.ParamByName(u"CREATE_RECNO"_s + Num(i + 1))
            .SetAsInteger(FFileInfo.FileCreateRecNoList.at(i));
    } else {
      SetClockOrValue(del.ParamByName(u"SYNCMODDATETIME"_s),
                      cache.Value(table.SyncModDateTimeIndex(true)));
      const QList<TPKFieldMap>& maps = table.PKFieldMaps(true);
      for (qsizetype i = 0; i < def.PrimaryKeyCount(); ++i) {
        const TSyncField& key = def.PrimaryKey(i);
        std::optional<int> value;
        // Keys from an earlier lookup are used as they are; otherwise they come from the delete
        // row, with linked keys resolved through GetLinkNo. A key that does not resolve means
        // there is nothing to delete.
        if (FDBInfo.RanLookupDatabaseInfo) {
          value = FDBInfo.DatabaseLocalRecNo.at(static_cast<std::size_t>(i));
        } else if (maps.at(i).UseVPK) {
          const std::optional<int> guid = cache.IntValue(maps.at(i).CreateDBGuidNoIndex);
          const std::optional<int> rec = cache.IntValue(maps.at(i).CreateRecNo1Index);
          if (guid && rec)
            value = GetLinkNo(key, guid, rec, nullptr);
        } else {
          value = cache.IntValue(maps.at(i).PKIndex);
        }
        if (!value)
          return TSyncInOutcome::Ignored;
        del.ParamByName(key.FieldName()).SetAsInteger(*value);
        FDBInfo.DatabaseLocalRecNo[static_cast<std::size_t>(i)] = value;
      }
    }
    Status(u"Executing Delete.  TableName=%1 LogNo=%2"_s.arg(def.TableName(), Num(logNo)));
    // Set-null links are cleared by hand before the delete statement runs.
    if (def.DeleteRequiresManualSetNull()) {
      if (def.UsesGenerator())
        ClearSetNullLinks(
            table, 0,
            std::make_pair(FFileInfo.FileCreateDBGUIDNo, FFileInfo.FileCreateRecNoList.value(0)));
      else
        ClearSetNullLinks(table, FDBInfo.DatabaseLocalRecNo[0].value_or(0), std::nullopt);
    }
    const std::int64_t rows = del.ExecSQL();
    if (rows > 1) {
      const QString text =
          u"Delete to \"%1\" deleted multiple records(%2)."_s.arg(def.TableName(), Num(rows)) +
          u" "_s + KeyText(table);
      if (FLog)
        FLog->AddErrorAndRaise(SyncInAction, text, 60);
      throw ELogExceptionError(text, 60);
    }
    // Deleting zero rows makes the delete ignored.
    TSyncInOutcome outcome = TSyncInOutcome::Ignored;
    if (rows == 1) {
      ++FDelCount;
      outcome = TSyncInOutcome::Applied;
      // The cache entries of cascade children go stale, and the row's own entry is removed.
      ForgetCascadeChildren(def);
      // Deviation: a row deleted here must not be answered from the cache as still present.
      if (CacheUsable(def)) {
        if (def.UsesGenerator())
          RemoveFromVPKCache(def.SyncTableIDNo(), FFileInfo.FileCreateDBGUIDNo,
                             FFileInfo.FileCreateRecNoList.value(0));
        else
          RemoveFromVPKCache(def.SyncTableIDNo(), 1, FDBInfo.DatabaseLocalRecNo[0].value_or(0));
      }
      // The primary needs the local keys to relay the delete.
      if (IsPrimary() && !LocalRecNosKnown())
        LookupDatabaseInfo();
    }
    // The parent update is queued whether or not a row was deleted.
    if (parentKey)
      SyncInTable(table.ParentTableName()).AddDummyUpdateKey(*parentKey);
    Q_UNUSED(item);
    return outcome;
  } catch (const std::exception& e) {
    if (EndsTheFile(e))
      throw;
    AddErrMsg(ExceptionMessage(e));
    return TSyncInOutcome::Retry;
  }
}

// For each unique index of the table, finds the row holding the record's values, then defers to it
// when it is newer or deletes it when it is older. newer tells the caller to ignore the record.
// Both flags are rewritten for each index in turn, so the result reflects the last index examined.
bool TSyncInApplier::ResolveUniqueIndexConflicts(TSyncInTable& table, int logNo, bool& newer) {
  TSyncTableDef& def = table.TableDef();
  TSyncInCache& cache = table.InsertCache();
  bool handled = false;
  newer = false;
  for (qsizetype u = 0; u < def.UniqueIndexes().Count(); ++u) {
    TSyncUniqueIndex& index = def.UniqueIndexes().Item(u);
    TDataSetWrapper& query = table.UniqueIndexDataSet(index.IndexName());
    query.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FAgencyNo);
    bool complete = true;
    // Every parameter is reset to null. After the first link that does not resolve, the rest stay
    // null and the index counts as incomplete.
    for (const TSyncField* field : index.Fields()) {
      TDSWParam& param = query.ParamByName(field->FieldName());
      param.SetValue(QVariant());
      if (!complete)
        continue;
      if (field->IsLinkedToAnotherSyncTable()) {
        const bool toGenerator = LinkedGeneratorTable(*field) != nullptr;
        const QString lp = field->LinkFieldPrefix();
        const std::optional<int> guid =
            toGenerator ? cache.IntValue(cache.IndexOf(lp + u"_CREATE_DBGUIDNO"_s)) : 1;
        const std::optional<int> value =
            toGenerator ? cache.IntValue(cache.IndexOf(lp + u"_CREATE_RECNO1"_s))
                        : cache.IntValue(cache.IndexOf(field->FieldName()));
        std::optional<int> local;
        if (guid && value)
          local = GetLinkNo(*field, guid, value, nullptr);
        if (local)
          param.SetAsInteger(*local);
        else
          complete = false;
      } else {
        const qsizetype at = cache.IndexOf(field->FieldName());
        SetClockOrValue(param, at >= 0 ? cache.Value(at) : QVariant());
      }
    }
    query.Open();
    // No holder, or values that could not be completed, settle nothing for this index.
    if (query.Eof() || !complete) {
      query.Close();
      handled = false;
      newer = false;
      continue;
    }
    const std::optional<QDateTime> rowTime = ClockField(query.FieldByName(u"SYNCMODDATETIME"_s));
    // A holder newer than the record wins, and the record is to be ignored.
    if (ClockLater(rowTime, FFileInfo.FileSyncModDateTime)) {
      query.Close();
      handled = true;
      newer = true;
      continue;
    }
    // An older row of another record holds the values: it gives way.
    QList<int> keys;
    for (const TSyncField* key : def.PrimaryKeys())
      keys.append(query.FieldByName(key->FieldName()).AsInteger());
    // 0 stands for a row without identity (never a valid identity number).
    const int rowGuid = query.FieldByName(u"CREATE_DBGUIDNO"_s).IsNull()
                            ? 0
                            : query.FieldByName(u"CREATE_DBGUIDNO"_s).AsInteger();
    QList<int> rowRecNos;
    for (qsizetype i = 1; i <= def.PrimaryKeyCount(); ++i)
      rowRecNos.append(query.FieldByName(u"CREATE_RECNO"_s + Num(i)).AsInteger());
    query.Close();
    try {
      TDataSetWrapper& del = table.DeleteSQLDataSet();
      del.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FAgencyNo);
      if (def.UsesGenerator()) {
        del.ParamByName(u"CREATE_DBGUIDNO"_s).SetAsInteger(rowGuid);
        for (qsizetype i = 0; i < rowRecNos.size(); ++i)
          del.ParamByName(u"CREATE_RECNO"_s + Num(i + 1)).SetAsInteger(rowRecNos.at(i));
      } else {
        SetClockOrValue(
            del.ParamByName(u"SYNCMODDATETIME"_s),
            FFileInfo.FileSyncModDateTime ? QVariant(*FFileInfo.FileSyncModDateTime) : QVariant());
        for (qsizetype i = 0; i < keys.size(); ++i)
          del.ParamByName(def.PrimaryKey(i).FieldName()).SetAsInteger(keys.at(i));
      }
      Status(u"Executing Delete.  TableName=%1 LogNo=%2"_s.arg(def.TableName(), Num(logNo)));
      // The holder's set-null links are cleared by its first key.
      if (def.DeleteRequiresManualSetNull())
        ClearSetNullLinks(table, keys.value(0), std::nullopt);
      const std::int64_t rows = del.ExecSQL();
      if (rows > 1) {
        const QString text =
            u"Delete to \"%1\" deleted multiple records(%2)."_s.arg(def.TableName(), Num(rows)) +
            u" "_s + KeyText(table);
        if (FLog)
          FLog->AddErrorAndRaise(SyncInAction, text, 60);
        throw ELogExceptionError(text, 60);
      }
      // The holder's cache entry is removed under the holder's own identity, not the record's.
      if (CacheUsable(def))
        RemoveFromVPKCache(def.SyncTableIDNo(), def.UsesGenerator() ? rowGuid : 1,
                           def.UsesGenerator() ? rowRecNos.value(0) : keys.value(0));
      if (rows > 0)
        ForgetCascadeChildren(def);
      handled = true;
      newer = false;
    } catch (const std::exception& e) {
      if (EndsTheFile(e))
        throw;
      // A failed removal stops the loop with a reason, returning handled as false.
      AddErrMsg(ExceptionMessage(e));
      handled = false;
      break;
    }
  }
  return handled;
}

}  // namespace qvpsync
