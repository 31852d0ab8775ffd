#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "syncfile/SyncRecordBlocks.h"
#include "syncfile/SyncStreamTableDef.h"

namespace qvpsync {

class TBaseLog;
class TDataSetWrapper;
class TDataSetFactory;
class TSyncField;
class TSyncStreamReader;
class TSyncTableDef;
class TdmSyncIn;

// One column of a record cache.
struct TSyncInColumn {
  QString Name;
  std::int32_t FieldType = 0;  // field-type code
  std::int32_t Size = 0;       // strings only
};

// A one-row cache holding the record being applied. Values: QString (strings), int (integers),
// double (floats), TScaledDecimal (currency), QDateTime clock values (SyncInClock.h), QByteArray
// (blobs, memos); an invalid QVariant is null.
class TSyncInCache {
public:
  void SetColumns(QList<TSyncInColumn> columns);
  qsizetype Count() const { return FColumns.size(); }
  const TSyncInColumn& Column(qsizetype i) const { return FColumns.at(i); }
  // -1 when absent (exact, upper-case names).
  qsizetype IndexOf(const QString& name) const { return FIndex.value(name, -1); }
  bool HasRow() const { return FHasRow; }
  void StartRow();
  void Clear();
  const QVariant& Value(qsizetype i) const { return FValues.at(i); }
  void SetValue(qsizetype i, QVariant value) { FValues[i] = std::move(value); }
  bool IsNull(qsizetype i) const { return !FValues.at(i).isValid() || FValues.at(i).isNull(); }
  bool AllNull() const;
  std::optional<int> IntValue(qsizetype i) const;
  std::optional<QDateTime> ClockValue(qsizetype i) const;

private:
  QList<TSyncInColumn> FColumns;
  QHash<QString, qsizetype> FIndex;
  QList<QVariant> FValues;
  bool FHasRow = false;
};

// How a statement parameter takes its value: from a cache column, from a linked row's identity
// (resolved to its local key) or, for AGENCY_LINKNO and keys, from the rules of the applier.
struct TFieldParamMap {
  QString ParamName;
  int ParamIndex = -1;                    // the parameter's position in its statement
  qsizetype CacheIndex = -1;              // the cache column of the parameter's name, or -1
  const TSyncField* SyncField = nullptr;  // the table column, nullptr for other parameters
  qsizetype VPKCreateDBGuidNoIndex = -1;  // linked to a table with a generator: identity columns
  qsizetype VPKCreateRecNo1Index = -1;
};

// Where a key's value comes from in a cache: the key column itself, or the identity pair of the
// linked row.
struct TPKFieldMap {
  bool UseVPK = false;
  qsizetype PKIndex = -1;
  qsizetype CreateDBGuidNoIndex = -1;
  qsizetype CreateRecNo1Index = -1;
};

// One synchronized table as Sync In meets it: the caches of the record being applied, the mapping
// of the sender's columns onto this database's, and the statements of the table, each prepared on
// first use and kept for the run. The table definition must outlive the object; the object binds
// itself to it (TSyncTableDef::SyncInTable) while it lives.
class TSyncInTable {
public:
  // Requires: dm has its dataset factory and SQL library.
  TSyncInTable(TSyncTableDef& tableDef, TdmSyncIn& dm);
  TSyncInTable(const TSyncInTable&) = delete;
  TSyncInTable& operator=(const TSyncInTable&) = delete;
  ~TSyncInTable();

  TSyncTableDef& TableDef() const { return FTableDef; }
  const QString& TableName() const;

  // Reads the rest of a table definition after its name (key count, key names, field list).
  // Throws ELogExceptionError 61 / 99 for keys that differ from this database's (logged when a
  // log is given). Columns this database has but the file lacks are logged as one error 24 unless
  // ignoreErrors; for PROFILE the card-data column is not mentioned when !allowCC.
  void SetDataSetFieldsFromReader(TSyncStreamReader& reader, bool allowCC, bool ignoreErrors,
                                  TBaseLog* log);
  // The same from a definition already read.
  void SetDefinition(const TSyncStreamTableDef& fileDef, bool allowCC, bool ignoreErrors,
                     TBaseLog* log);
  // The definition as the file gave it (Integer key count, key Strings, field list String).
  const QByteArray& MetaDataStream() const { return FMetaDataStream; }
  // The definition as the file gave it, for decoding its data blocks.
  const TSyncStreamTableDef& FileDefinition() const { return FFileDef; }
  // Columns of this table (names) that the file does not carry; an update leaves them alone.
  const std::set<QString>& NotCarried() const { return FNotCarried; }
  // Trailing insert-cache columns the file does not carry.
  qsizetype IgnoreCount() const { return FIgnoreCount; }

  TSyncInCache& InsertCache() { return FInsertCache; }
  TSyncInCache& DeleteCache();
  // Fills the insert cache from a decoded data block (plain typed values, file field order).
  // Throws Exception for a composite entry or a block that does not fit the definition.
  void LoadDataBlock(const TSyncDataBlock& block);
  // Fills the delete cache from a decoded key block; its time becomes local time in `zone`.
  void LoadKeyBlock(const TSyncKeyBlock& block,
                    const QTimeZone& zone = QTimeZone::systemTimeZone());
  // Empties both caches.
  void ResetDataSetsFieldsAndParams();

  // Key access of a cache (insert or delete): identity columns or key maps.
  qsizetype SyncModDateTimeIndex(bool deleteMode);
  const QList<qsizetype>& VPKIndexes(bool deleteMode);
  const QList<TPKFieldMap>& PKFieldMaps(bool deleteMode);

  // Whether the statements below may be written in Firebird's own SQL (INSERT ... SELECT with a
  // condition, RETURNING): the single-statement forms of an insert and an update. Off: every
  // record goes step by step. Default off.
  void SetSingleStatements(bool value);
  bool SingleStatements() const { return FSingleStatements; }

  // Statements (prepared on first use). Update: by identity for a table with a generator, with
  // the modification-time condition; without the columns the file does not carry. With single
  // statements on, the update returns the key columns of the row it changed: one row of keys,
  // all null when no row changed; more than one row fails (see PlainUpdateSQLDataSet).
  TDataSetWrapper& InsertSQLDataSet();
  TDataSetWrapper& UpdateSQLDataSet();
  bool UpdateReturnsKeys() const { return FSingleStatements && !IsVerScheduleTable(); }
  // The update without returned keys, which counts the rows it changed (same parameters in the
  // same order as UpdateSQLDataSet).
  TDataSetWrapper& PlainUpdateSQLDataSet();
  // The insert of a record that is plainly new here, in one statement: it inserts only when no
  // row of this agency carries the record's identity (a table with a generator), the record was
  // never deleted here (without generator: not after the record's own change) and, for a row
  // that comes as primary (primaryRow: COMMUNICATION or PROFILEPASSENGER with ISPRIMARY "Y"), no
  // other primary row of its owner exists that would have to give way. A table with a generator
  // takes its key from the generator inside the statement. It returns the key columns of the
  // row inserted, all null when it inserted nothing. nullptr when the table cannot be written
  // this way (single statements off, several keys with a generator, no identity columns).
  TDataSetWrapper* GuardedInsertSQLDataSet(bool primaryRow);
  const QList<TFieldParamMap>& GuardedInsertParamMaps(bool primaryRow);
  // Several guarded inserts in one request: an EXECUTE BLOCK whose parameter 0 (N_ROWS) says
  // how many rows are filled. Row r's parameters start at 1 + r * GuardedInsertBatchParamsPerRow():
  // the guarded inserts' parameters (GuardedInsertBatchSlots gives each one's place), the
  // identity pairs of the links the block looks up (GuardedInsertBatchLinks), then a flag, 1 for
  // a primary row (its guarded insert), else 0. A link whose parameter is null and whose identity
  // pair is set takes the key of the parent row of that identity (the first one read, as the
  // lookup of a link does); when there is none the row is not inserted. Row r runs only when
  // every row before it inserted. The one row it returns: N_DONE, the rows inserted from the
  // first; N_LINK, 1 when the row after them stopped for a parent that is not here; each row's
  // key columns in order; then, for a table whose parent rows must see a change and whose link to
  // them the block may look up, each row's parent key (GuardedInsertBatchReturnsParents). A
  // failure undoes the whole block. nullptr when the table cannot be written this way: no
  // guarded insert, fewer than two rows within the server's limits of a statement.
  TDataSetWrapper* GuardedInsertBatchDataSet();
  // A link the batch may look up: a column linking to the key of a table with a generator, with
  // the place of its parent's CREATE_DBGUIDNO within a batch row (CREATE_RECNO1 follows it).
  struct TBatchLink {
    QString FieldName;
    int IdentitySlot = -1;
  };
  const QList<TBatchLink>& GuardedInsertBatchLinks() const { return FBatchLinks; }
  // Whether the batch may look links up at all (the links and their lines make its rows larger
  // and fewer). Default off.
  void SetBatchLinkLookups(bool value);
  bool GuardedInsertBatchReturnsParents() const;
  int GuardedInsertBatchRows() const { return FInsertBatch.Rows; }
  int GuardedInsertBatchParamsPerRow() const { return FInsertBatch.ParamsPerRow; }
  // For each parameter of GuardedInsertSQLDataSet(primaryRow), its place within a batch row
  // (valid once GuardedInsertBatchDataSet returned a statement).
  const QList<int>& GuardedInsertBatchSlots(bool primaryRow) const {
    return FInsertBatch.Slots[primaryRow ? 1 : 0];
  }
  // Several updates in one request, laid out as the guarded inserts' batch: N_ROWS, row r's
  // parameters from 1 + r * UpdateBatchParamsPerRow() (UpdateBatchSlots gives the place of each
  // parameter of UpdateSQLDataSet), row r run only when every row before it changed its row. It
  // returns N_DONE, N_LINK (always 0) and each row's key columns. A row whose identity (or keys)
  // several rows carry fails the block, which undoes it. nullptr when the update does not return
  // keys, or fewer than two rows fit.
  TDataSetWrapper* UpdateBatchDataSet();
  int UpdateBatchRows() const { return FUpdateBatch.Rows; }
  int UpdateBatchParamsPerRow() const { return FUpdateBatch.ParamsPerRow; }
  const QList<int>& UpdateBatchSlots() const { return FUpdateBatch.Slots[0]; }
  // Batches give way for the rest of a file once two of them failed as a whole.
  bool GuardedInsertBatchWorthTrying() const { return FBatchFailures < 2; }
  void CountGuardedInsertBatchFailure() { ++FBatchFailures; }
  // The guarded insert gives way for the rest of a file once it mostly finds the records here.
  bool GuardedInsertWorthTrying() const {
    return FGuardedMisses < 32 || FGuardedMisses <= FGuardedHits;
  }
  void CountGuardedInsert(bool inserted) { ++(inserted ? FGuardedHits : FGuardedMisses); }
  void ResetGuardedInsertCounts() { FGuardedHits = FGuardedMisses = FBatchFailures = 0; }
  TDataSetWrapper& DeleteSQLDataSet();
  TDataSetWrapper& UniqueIndexDataSet(const QString& indexName);
  // SYNCMODDATETIME, the keys, the parent column; by AGENCY_LINKNO and identity.
  TDataSetWrapper& SelectPrimaryKeyByVPKDataSet();
  // A table with a generator and one key: the record by its identity, as
  // SelectPrimaryKeyByVPKDataSet finds it, and the given deletion probe (rows of a source, a
  // count and a time) in one request. Columns SRC, N, LATEST, KEYVALUE, PARENT: the probe's rows
  // with their SRC (1, 2) and no key, then a row per record found with SRC 3, N 1, its
  // SYNCMODDATETIME, key and parent column. Parameters: the probe's, which must include
  // AGENCY_LINKNO, CREATE_DBGUIDNO and CREATE_RECNO1 for the record. The probe's text is asked
  // for once, when the statement is built.
  TDataSetWrapper& OwnRecordAndDeletionsDataSet(const std::function<QStringList()>& deletionsSql);
  // SYNCMODDATETIME, CREATE_DBGUIDNO, CREATE_RECNOs, the parent column; by AGENCY_LINKNO and keys.
  TDataSetWrapper& SelectVPKByPrimaryKeyDataSet();
  // A table with a generator and one key: CREATE_RECNO1, the key and SYNCMODDATETIME of the rows
  // of one creating database whose record numbers lie in a range; by AGENCY_LINKNO,
  // CREATE_DBGUIDNO, FIRSTRECNO and LASTRECNO.
  TDataSetWrapper& IdentityRangeDataSet();
  // Column position of the parent key in the two lookups; -1 without parent.
  int SelectPrimaryKeyParentIndex() const { return FSelectPKParentIndex; }
  int SelectVPKParentIndex() const { return FSelectVPKParentIndex; }
  // Throws Exception "<table> does not have a generator." / "Failed to Get Next Generator Value
  // From <generator>".
  int GetNextGeneratorValue();

  // Parameter maps of the statements (built on first use after each definition).
  const QList<TFieldParamMap>& InsertParamMaps();
  const QList<TFieldParamMap>& UpdateParamMaps();

  // --- parent rows that must see a change (BOOKING/AGENTBKG -> INVOICE, PAYDTL -> BOOKING)
  const QString& ParentTableName() const { return FParentTableName; }
  const QString& DummyLinkFieldName() const { return FDummyLinkFieldName; }
  void AddDummyUpdateKey(int key) { FDummyUpdateList.insert(key); }
  // Touches each collected key once (sorted) and empties the list. Throws Exception "Cannot do a
  // dummy update for <table>.  PK count must be 1." for a table without exactly one key; a failed
  // request leaves its keys and the later ones in the list.
  void RunDummyUpdates(int agencyNo);
  // Parent keys touched by one request.
  static constexpr int DummyUpdateRows = 64;
  bool HasDummyUpdates() const { return !FDummyUpdateList.empty(); }
  void ClearDummyUpdates() { FDummyUpdateList.clear(); }

private:
  // A block of several statements: built on first use, with its rows' layout.
  struct TBatch {
    std::unique_ptr<TDataSetWrapper> Statement;
    bool Checked = false;
    int Rows = 0;
    int ParamsPerRow = 0;
    QList<int> Slots[2];
  };

  bool IsVerScheduleTable() const;
  QStringList UpdateLines();
  bool GuardedInsertPossible();
  QStringList GuardedInsertLines(bool primaryRow);
  // Makes the batch's statement of as many rows as fit (build gives the text for a number of
  // rows); nullptr when fewer than two fit.
  TDataSetWrapper* MakeBatch(TBatch& batch, qsizetype rowBytes,
                             const std::function<QStringList(int)>& build);
  void BuildDeleteCache();
  void BuildKeyAccess(const TSyncInCache& cache, bool deleteMode);
  QList<TFieldParamMap> BuildParamMaps(TDataSetWrapper& statement);
  TDataSetWrapper& Make(std::unique_ptr<TDataSetWrapper>& slot, int type, const QStringList& sql);
  void CheckLookupColumns(TDataSetWrapper& query, const QStringList& expected, bool& checked);

  TSyncTableDef& FTableDef;
  TdmSyncIn& FDM;
  TDataSetFactory& FFactory;
  TSyncStreamTableDef FFileDef;
  QByteArray FMetaDataStream;
  std::set<QString> FNotCarried;
  qsizetype FIgnoreCount = 0;
  TSyncInCache FInsertCache;
  TSyncInCache FDeleteCache;
  bool FDeleteCacheBuilt = false;
  // The delete-cache column of each integer of a key block, in block order: a key that links to a
  // table with a generator travels as that row's identity pair, its own column staying empty.
  QList<qsizetype> FKeyBlockColumns;

  struct TKeyAccess {
    bool Built = false;
    qsizetype SMDTIndex = -1;
    QList<qsizetype> VPKIndexes;
    QList<TPKFieldMap> PKMaps;
  };
  TKeyAccess FInsertKeys;
  TKeyAccess FDeleteKeys;

  bool FSingleStatements = false;
  std::unique_ptr<TDataSetWrapper> FInsertSQLDataSet;
  std::unique_ptr<TDataSetWrapper> FUpdateSQLDataSet;
  std::unique_ptr<TDataSetWrapper> FPlainUpdateSQLDataSet;
  // Guarded inserts: [0] plain record, [1] primary row; built on first use, with their maps.
  std::unique_ptr<TDataSetWrapper> FGuardedInsert[2];
  std::optional<QList<TFieldParamMap>> FGuardedInsertParamMaps[2];
  bool FGuardedInsertChecked = false;
  bool FGuardedInsertPossible = false;
  int FGuardedHits = 0;
  int FGuardedMisses = 0;
  TBatch FInsertBatch;
  TBatch FUpdateBatch;
  QList<TBatchLink> FBatchLinks;
  bool FBatchLinkLookups = false;
  int FBatchFailures = 0;
  std::unique_ptr<TDataSetWrapper> FDeleteSQLDataSet;
  std::map<QString, std::unique_ptr<TDataSetWrapper>> FUniqueIndexDataSets;
  std::unique_ptr<TDataSetWrapper> FSelectPrimaryKeyByVPK;
  std::unique_ptr<TDataSetWrapper> FOwnRecordAndDeletions;
  std::unique_ptr<TDataSetWrapper> FSelectVPKByPrimaryKey;
  std::unique_ptr<TDataSetWrapper> FIdentityRange;
  bool FSelectPKChecked = false;
  bool FSelectVPKChecked = false;
  QStringList FSelectPKColumns;
  QStringList FSelectVPKColumns;
  int FSelectPKParentIndex = -1;
  int FSelectVPKParentIndex = -1;
  std::unique_ptr<TDataSetWrapper> FGeneratorDataSet;
  std::unique_ptr<TDataSetWrapper> FDummyUpdateDataSet;
  std::optional<QList<TFieldParamMap>> FInsertParamMaps;
  std::optional<QList<TFieldParamMap>> FUpdateParamMaps;

  QString FParentTableName;
  QString FDummyLinkFieldName;
  std::set<int> FDummyUpdateList;
};

}  // namespace qvpsync
