#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "syncfile/SyncStreamConsts.h"

namespace qvpsync {

class TBaseLog;
class TDataSetWrapper;
class TSyncBaseDB;
class TSyncDMFactoryBase;
class TSyncField;
class TSyncInTable;
struct TFieldParamMap;
class TSyncMetaData;
class TSyncTableDef;
class TdmSyncIn;
class TdmSyncLogging;

// The sender of the file being applied, as the record engine needs it.
struct TSyncInSender {
  int GuidNo = 0;                 // the sender's identity number here
  bool AllowCC = true;            // the sender may send card data
  int LastKnownUpLogFromDB = -1;  // raised to each counted record's change-log number
};

// What the identity lookup cache knows of a record.
enum class TVPKStatusType { vpksNoRecord, vpksInDB, vpksDeleted };

struct TVPKStatus {
  int CreateDBGuidNo = 0;
  int CreateRecNo1 = 0;
  std::optional<int> LocalRecNo1;
  TVPKStatusType Status = TVPKStatusType::vpksNoRecord;
  std::optional<QDateTime> SyncDateTime;
};

// Outcome of one attempt to apply a record.
enum class TSyncInOutcome { Applied, Retry, Ignored, UnresolvedLink };

// The identity the file gives the current record.
struct TSyncFileRecordInfo {
  bool IsDeleteMode = false;
  std::optional<QDateTime> FileSyncModDateTime;
  int FileCreateDBGUIDNo = 1;
  QList<int> FileCreateRecNoList;  // tables with a generator; else the local keys
};

// What this database holds for the current record; the lookup runs on first need.
struct TFileDataBaseRecordInfo {
  bool RanLookupDatabaseInfo = false;
  bool RecordExistsInDatabase = false;
  std::optional<QDateTime> DatabaseSyncModDateTime;
  std::array<std::optional<int>, 3> DatabaseLocalRecNo;
  bool AllPrimaryKeyLinkFieldsExist = true;
  std::optional<int> ParentCacheFieldNo;
  // Whether the record itself was deleted here, once asked (generator tables only).
  struct TOwnDeletion {
    bool Deleted = false;
    std::optional<QDateTime> DeletedAt;
  };
  std::optional<TOwnDeletion> OwnDeletion;
};

// Applies received records to this database: decides for each whether it is inserted, updated,
// deleted, ignored or left unresolved, maps global identities to local keys, and does the
// follow-up work some tables need (primary flags, parent rows, end-of-period dates, the version
// schedule). One per run; it works in the caller's transaction and never commits.
//
// Every attempt to apply a record runs inside a savepoint and is undone unless it applied the
// record (or decided to ignore it and recorded the record as deleted), so that nothing an
// attempt removed or cleared on its way stays behind when the record is not applied.
class TSyncInApplier {
public:
  // The factory must be connected with an open transaction whenever records are applied; the
  // metadata and database object must outlive the engine. A negative cache size is 0.
  TSyncInApplier(TSyncDMFactoryBase& factory, TSyncMetaData& metaData, TSyncBaseDB& db,
                 TBaseLog* log, int vpkCacheSize);
  TSyncInApplier(const TSyncInApplier&) = delete;
  TSyncInApplier& operator=(const TSyncInApplier&) = delete;
  ~TSyncInApplier();

  // The table object of a synchronized table, made on first use. Throws Exception "Table
  // \"<name>\" is not sync enabled or does not exist.".
  TSyncInTable& SyncInTable(const QString& tableName);
  void ForgetTables();

  // --- the frame of one file
  // Resets the counters; at a copy takes the end-of-period lock.
  void StartFile();
  // At a copy releases the end-of-period lock (also after failed records).
  void FinishRecords();
  // Replaces AGENCY_VERSCHEDULE when the file carried it, then runs the parent updates. Throws
  // when either fails: the file must then be rolled back.
  void FinishFile();
  // After the caller rolled the file back: forgets everything learnt from it (identity cache,
  // pending parent updates and version-schedule rows, the end-of-period lock).
  void FileRolledBack();

  // Applies the record in the table's cache (insert cache for insert and update, delete cache
  // for delete and delete-refresh). True: applied or ignored; false: the reasons are in ErrMsg().
  // Throws ELogExceptionError 60 when a statement changed several rows (the file fails).
  bool ApplyRecord(TSyncInSender& item, TSyncInTable& table, int logNo, bool countIt, TOpType op);

  // --- inserts and updates that wait for a batch
  // Whether an insert (update) of the table may join the queued records: the table writes such
  // records in batches, and the queue is empty or holds this table's inserts (updates) with room
  // for one more.
  bool CanJoinQueue(TSyncInTable& table, TOpType op);
  // Queues the insert in the table's insert cache when it is a common record that the guarded
  // insert may take (see InsertInOneStatement) and every link it has resolves now (a link to a
  // record still queued does not: that record waits for the queue to run), or is left to the
  // batch where the link would cost a request of its own; nothing is written or counted yet. False:
  // not queued; the record goes through ApplyRecord. The caller keeps each queued record until
  // RunQueued said whether it was applied.
  bool QueueInsert(TSyncInSender& item, TSyncInTable& table, int logNo, bool countIt);
  // Queues the update in the table's insert cache when every link it has resolves now and it
  // does not come as a primary row (whose owner's other rows are weighed after it); the batch
  // writes it as UpdateRecord's statement would. False: not queued, as QueueInsert.
  bool QueueUpdate(TSyncInSender& item, TSyncInTable& table, int logNo, bool countIt);
  // After QueueInsert refused the current record: whether ApplyRecord may take it while the
  // queued inserts still wait. Only when the refusal was a link that did not resolve, to another
  // table than the queue's (the table links nowhere to itself) and no queued record has the same
  // identity: such a record writes nothing to the table (it is ignored, or its entry goes to the
  // unresolved log), and nothing it asks (its identity, its deletion, its links) depends on rows
  // still queued. A run of records whose parents have not arrived then keeps the batch whole.
  bool CanApplyBesideQueue(TSyncInTable& table) const;
  // After QueueInsert refused the current record: whether the refusal was a link to a record
  // still queued (asked of no one: the queue knows). Once the queue ran, the link resolves and
  // the record may start the next batch.
  bool QueueRefusedForQueuedParent() const { return FQueueRefusedForQueuedParent; }
  // Records of the current file that batches applied.
  int BatchedCount() const { return FBatchedCount; }
  // Runs the queued records in one request and empties the queue. Returns how many, from the
  // first, were applied: counted, remembered and relayed at the primary as ApplyRecord does. The
  // rest were not written: the first of them goes through ApplyRecord next (an insert without
  // its guarded insert when the batch stopped at it), the others after it, in order, or queued
  // again. Links the queued inserts left to the batch are looked up in it (see QueueInsert).
  // Throws what ends the file.
  qsizetype RunQueued();

  // --- counters of the current file and reasons of the current record
  int InsCount() const { return FInsCount; }
  int ModCount() const { return FModCount; }
  int DelCount() const { return FDelCount; }
  int IgnoreCount() const { return FIgnoreCount; }
  int UnresCount() const { return FUnresCount; }
  void AddUnresolved() { ++FUnresCount; }
  // A record that is not applied on purpose (key-only, table not enabled): counted as ignored,
  // the sender's last known change-log number raised to it.
  void CountIgnored(TSyncInSender& item, int logNo) {
    ++FIgnoreCount;
    if (logNo >= 0 && logNo > item.LastKnownUpLogFromDB)
      item.LastKnownUpLogFromDB = logNo;
  }
  const QString& ErrMsg() const { return FErrMsg; }
  void AddErrMsg(const QString& text);
  // Forgets the reasons: each record and each retried entry starts without any, also when it
  // never reaches ApplyRecord (which empties them too).
  void ClearErrMsg() { FErrMsg.clear(); }

  // --- identity lookup
  // The local key of the row a link column points at; empty when missing here (`status` says
  // whether it was deleted here).
  std::optional<int> GetLinkNo(const TSyncField& field, std::optional<int> createDbGuidNo,
                               std::optional<int> createRecNo1OrValue, TVPKStatusType* status);
  // Whether the record was deleted here; `deletedAt` gets the deletion time.
  bool CheckRecordWasDeleted(TSyncTableDef& table, int createDbGuidNo,
                             const QList<std::optional<int>>& localRecNos, const QList<int>& recNos,
                             std::optional<QDateTime>& deletedAt);
  bool FindInVPKCache(int tableId, TVPKStatus& status) const;
  void StoreInVPKCache(int tableId, const TVPKStatus& status);
  void RemoveFromVPKCache(int tableId, int createDbGuidNo, int createRecNo1);
  qsizetype VPKCacheCount() const { return FVPKCache.size(); }
  int VPKCacheSize() const { return FVPKCacheSize; }

  // Receives the status texts ("Executing Insert.  TableName=%1 LogNo=%2", ...).
  void SetOnStatus(std::function<void(const QString&)> callback) {
    FOnStatus = std::move(callback);
  }

  // Pretend the identity cache is never cleared after a rolled-back file (tests of that rule).
  void SetKeepVPKCacheOnRollbackForTest(bool value) { FKeepCacheOnRollback = value; }
  // Every record step by step, as on a database kind without the single statements (tests that
  // compare the two ways).
  void SetSingleStatementsForTest(bool value);

private:
  struct TVPKKey {
    int TableId;
    int Guid;
    int RecNo;
    bool operator==(const TVPKKey&) const = default;
  };
  friend size_t qHash(const TVPKKey& key, size_t seed) noexcept {
    return qHashMulti(seed, key.TableId, key.Guid, key.RecNo);
  }
  struct TVPKEntry {
    std::optional<int> LocalRecNo1;
    std::optional<QDateTime> SyncDateTime;
    std::uint32_t Epoch = 0;  // the table's epoch when stored (see FVPKEpochs)
  };
  struct TVerScheduleRow {
    QList<QVariant> Values;
    TOpType Op;
    int SenderGuidNo;
  };

  // The local key of the wanted identity (empty: no such row), with the rows of the record
  // numbers around it stored in the identity cache.
  std::optional<int> FetchIdentityRange(TSyncInTable& table, TVPKStatus& wanted);
  bool IsKnownMissing(int tableId, int createDbGuidNo, int createRecNo1) const;
  void StoreMissing(int tableId, int createDbGuidNo, int createRecNo1);
  void ForgetMissing(std::optional<int> tableId = std::nullopt);

  bool IsPrimary() const;
  bool CacheUsable(const TSyncTableDef& table) const;
  std::uint32_t VPKEpoch(int tableId) const { return FVPKEpochs.value(tableId, 0); }
  // A row of the table was deleted here: rows that the database deletes with it (links with
  // rule cascade, at any depth) may be gone, so what the cache knows of their tables is dropped.
  void ForgetCascadeChildren(const TSyncTableDef& table);
  // The applied record's identity and local key, for the links that follow.
  void RememberAppliedRow(TSyncInTable& table);
  // A COMMUNICATION or PROFILEPASSENGER row with ISPRIMARY "Y": its owner's other primary rows
  // may have to give way.
  bool ComesAsPrimary(TSyncInTable& table) const;
  // The insert of a plainly new record in one guarded statement; false leaves no trace.
  bool InsertInOneStatement(TSyncInTable& table, int logNo);
  // The guarded insert's work after it inserted: the parent to touch, the count.
  void CountOneStatementInsert(TSyncInTable& table, std::optional<int> dummyParent);
  std::optional<int> DummyParent(TSyncInTable& table, TDataSetWrapper& insert);
  TSyncInOutcome ExecuteRecordAction(TSyncInSender& item, TSyncInTable& table, bool firstTry,
                                     int logNo, TOpType op);
  bool AttemptNeedsSavepoint(TSyncInTable& table, bool firstTry, TOpType op);
  TSyncInOutcome Attempt(TSyncInSender& item, TSyncInTable& table, bool firstTry, int logNo,
                         TOpType op);
  TSyncInOutcome InsertRecord(TSyncInSender& item, TSyncInTable& table, bool firstTry, int logNo);
  TSyncInOutcome UpdateRecord(TSyncInSender& item, TSyncInTable& table, int logNo);
  // A table with a generator: the record's identity into the update's key parameters.
  void BindIdentity(TSyncInTable& table, TDataSetWrapper& update);
  TSyncInOutcome DeleteRecord(TSyncInSender& item, TSyncInTable& table, int logNo);
  bool ResolveUniqueIndexConflicts(TSyncInTable& table, int logNo, bool& newer);
  // Fills the statement's parameters (maps: built from that statement); returns Applied when all
  // links resolved. probe: a link that does not resolve gives UnresolvedLink, or Retry when its
  // record was deleted here or still waits in the queue (not looked up), without reasons and
  // without applying a delete rule.
  // deferral (probe only): the links of a batch that its block looks up itself. A link among
  // them that would cost a request of its own (see LinkAskedAlone) is left null and its parent's
  // identity noted there, for the batch to bind.
  struct TLinkDeferral;
  TSyncInOutcome SetParams(TSyncInTable& table, TDataSetWrapper& statement,
                           const QList<TFieldParamMap>& maps, bool isInsert,
                           std::optional<qsizetype>& generatorKey, bool probe = false,
                           TLinkDeferral* deferral = nullptr);
  // Whether the record in the table's insert cache may try to join the queue (forgetting the
  // last refusal's reasons).
  bool MayQueue(TSyncInTable& table, TOpType op);
  // Whether GetLinkNo would answer the link to the identity with a request for that row alone
  // (not from the cache, not known missing, not a range read into the cache).
  bool LinkAskedAlone(const TSyncField& field, int createDbGuidNo, int createRecNo1) const;
  void ClearSetNullLinks(TSyncInTable& table, int key, std::optional<std::pair<int, int>> vpk);
  bool DeletedHereAfterFileChange(TSyncInTable& table);
  bool OwnRecordDeleted(TSyncInTable& table, std::optional<QDateTime>& at);
  bool DeletedHere(TSyncInTable& table);
  // For a table with a generator, one key and no unique index on its identity, an insert asks
  // both whether the record was deleted here and whether it is here (the insert cannot find out
  // by failing): one request answers both, kept where the two lookups keep their answers. Does
  // nothing for other tables, when either answer is known or the identity cache answers.
  void AskOwnRecordAndDeletion(TSyncInTable& table);
  // The identity cache learns that the record of `status` was deleted here.
  void RememberDeletedInCache(const TSyncTableDef& table, TVPKStatus status,
                              const std::optional<QDateTime>& deletedAt);
  void ApplyVerSchedule(TSyncInSender& item, TSyncInTable& table, TOpType op);
  void ApplyKordoGlobal(TSyncInTable& table);

  // Record information.
  void GetFileSyncFieldValues(TSyncInTable& table, bool deleteMode);
  void PrepareDatabaseInfo();
  void LookupDatabaseInfo();
  bool RecordExists();
  bool DatabaseIsMoreCurrent();
  bool LocalRecNosKnown() const;
  QList<std::optional<int>> LocalRecNos() const;
  QString KeyText(TSyncInTable& table) const;
  void RelayAtPrimary(TSyncInSender& item, TSyncInTable& table, TOpType op);
  // A delete of a generator table's record that is not here, ignored: recorded as deleted here
  // (at the primary also relayed). Throws when a lookup or write fails.
  void RememberIgnoredDelete(TSyncInSender& item, TSyncInTable& table, TOpType op);

  TSyncDMFactoryBase& FFactory;
  TSyncMetaData& FMetaData;
  TSyncBaseDB& FDB;
  TBaseLog* FLog;
  TdmSyncIn& FdmSyncIn;
  TdmSyncLogging& FdmSyncLogging;
  int FVPKCacheSize;
  int FAgencyNo;
  std::map<QString, std::unique_ptr<TSyncInTable>> FTables;
  QHash<TVPKKey, TVPKEntry> FVPKCache;
  // Per table: raised when rows of it may have gone with a deleted parent; cached entries of an
  // older epoch count as unknown.
  QHash<int, std::uint32_t> FVPKEpochs;
  // Per table: the tables whose rows go when one of its rows is deleted (built on first need).
  QHash<int, QList<int>> FCascadeChildren;
  bool FSingleStatements = false;
  // Identities of the file's link lookups that found neither a row nor a deletion, by table;
  // dropped for a table whenever a record of it is applied, and wholly at the end of the file.
  QHash<int, QSet<std::pair<int, int>>> FMissing;
  qsizetype FMissingCount = 0;
  bool FKeepCacheOnRollback = false;
  std::function<void(const QString&)> FOnStatus;
  void Status(const QString& text) {
    if (FOnStatus)
      FOnStatus(text);
  }

  // The current record.
  TSyncInTable* FTable = nullptr;
  TSyncFileRecordInfo FFileInfo;
  TFileDataBaseRecordInfo FDBInfo;
  bool FAttemptWroteDeleteLog = false;
  // The queued records, all FQueueOp of FQueueTable, bound in its batch statement in this order.
  struct TQueuedRecord {
    TSyncInSender* Item = nullptr;
    int LogNo = -1;
    bool CountIt = true;
    TSyncFileRecordInfo FileInfo;
    std::optional<int> DummyParent;  // unless the batch looks it up
  };
  std::vector<TQueuedRecord> FQueue;
  TSyncInTable* FQueueTable = nullptr;
  TOpType FQueueOp = TOpType::sfopInsert;
  // The next ApplyRecord goes without the guarded insert: a batch just found the record is not
  // plainly new.
  bool FSkipGuardedOnce = false;
  // QueueInsert's last refusal was a link that did not resolve (see CanApplyBesideQueue).
  bool FQueueRefusedForLink = false;
  // QueueInsert's last refusal was a link to a queued record (see QueueRefusedForQueuedParent).
  bool FQueueRefusedForQueuedParent = false;
  // Whether a record of the table with the identity waits in the queue.
  bool IsQueued(const TSyncTableDef& table, int createDbGuidNo, int createRecNo1) const;
  int FBatchedCount = 0;

  std::optional<QList<TVerScheduleRow>> FVerScheduleRows;  // set once the file carried the table
  int FInsCount = 0;
  int FModCount = 0;
  int FDelCount = 0;
  int FIgnoreCount = 0;
  int FUnresCount = 0;
  QString FErrMsg;
};

}  // namespace qvpsync
