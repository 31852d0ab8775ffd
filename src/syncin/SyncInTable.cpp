/*
 * Binds one synchronized table definition to incoming sync data and owns every statement used to
 * apply it. SetDataSetFieldsFromReader or SetDefinition checks the file's keys against the local
 * ones. It then lays out the insert cache: the file's columns in file order, followed by local
 * columns the file lacks, sorted by name. Key blocks of deletions fill a separate delete cache.
 * Statements for insert, update, guarded insert, multi-row EXECUTE BLOCK batches, lookups and
 * dummy updates are made lazily and kept. SetDefinition and SetSingleStatements drop those whose
 * text depends on them. TSyncInCache holds the current row as QVariants addressed by column
 * position, with a name index.
 */
#include "syncin/SyncInTable.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <iterator>

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/ScaledDecimal.h"
#include "Databases/SqlHelpers/SyncInSQLHelper.h"
#include "Databases/SqlHelpers/SyncSQLGenHelper.h"
#include "Databases/SyncSQLLibrary.h"
#include "base/Exception.h"
#include "log/BaseLog.h"
#include "schema/SyncMetadata.h"
#include "schema/TableStatements.h"
#include "syncfile/SyncDateTime.h"
#include "syncfile/SyncStreamConsts.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncStreamWriter.h"
#include "syncin/SyncInClock.h"
#include "syncin/dmSyncIn.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Action name under which this file's errors are logged.
const QString SyncInAction = u"SYNCIN"_s;

QString Num(qsizetype n) {
  return QString::number(n);
}

bool IsVerScheduleName(const QString& name) {
  return name == u"AGENCY_VERSCHEDULE"_s;
}

// The throw after the log call means the function always leaves by an exception, with or without a
// log, as [[noreturn]] requires.
[[noreturn]] void RaiseLogged(TBaseLog* log, const QString& text, int msgNo) {
  if (log)
    log->AddErrorAndRaise(SyncInAction, text, msgNo);
  throw ELogExceptionError(text, msgNo);
}

// A stream value as the cache keeps it for a column of `fieldType`.
QVariant CacheValue(const TSyncValue& value, std::int32_t fieldType) {
  // A null stream value is null in the cache whatever the column type.
  if (value.IsNull())
    return QVariant();
  switch (fieldType) {
    case FieldType::ftString:
      // A string column given a value of another type stores that value's debug text.
      return value.Code() == FieldType::ftString ? value.AsString() : value.DebugText();
    case FieldType::ftSmallint:
    case FieldType::ftInteger:
    case FieldType::ftWord:
      // Only a smallint source is read as a short; every other source is read as an integer.
      return value.Code() == FieldType::ftSmallint ? int(value.AsShort()) : int(value.AsInteger());
    case FieldType::ftFloat:
      // Currency values are integers scaled by 10^4: a stored 125000 becomes 12.5.
      if (value.Code() == FieldType::ftCurrency)
        return double(value.AsCurrency()) / 10000.0;
      return value.AsDouble();
    case FieldType::ftCurrency:
      if (value.Code() == FieldType::ftCurrency)
        return QVariant::fromValue(TScaledDecimal{value.AsCurrency(), -4});
      return value.AsDouble();
    case FieldType::ftDate:
    case FieldType::ftTime:
    case FieldType::ftDateTime:
      // Dates, times and date-times all arrive as day counts and become a QDateTime.
      return DayCountToDateTime(value.AsDateTime());
    case FieldType::ftBlob:
    case FieldType::ftMemo:
    case FieldType::ftGraphic:
    case FieldType::ftFmtMemo:
    case FieldType::ftWideMemo:
      return value.AsBytes();
    default:
      // Types with no case here throw, so a column whose type has no conversion stops the row.
      throw Exception(
          u"Cannot set Sync In Parameter.  Source DataSet FieldType Unknown. FieldName=\"%1\"  FieldType=\"%2\""_s
              .arg(QString(), Num(fieldType)));
  }
}

}  // namespace

// ---- TSyncInCache
// --------------------------------------------------------------------------------

void TSyncInCache::SetColumns(QList<TSyncInColumn> columns) {
  // If two columns share a name, the later position wins in the index, because QHash::insert
  // replaces.
  FColumns = std::move(columns);
  FIndex.clear();
  for (qsizetype i = 0; i < FColumns.size(); ++i)
    FIndex.insert(FColumns.at(i).Name, i);
  // New columns leave no current row, so no stale values from the old layout remain.
  Clear();
}

void TSyncInCache::StartRow() {
  // Each row starts with one null per column; values the block does not set stay null.
  FValues = QList<QVariant>(FColumns.size());
  FHasRow = true;
}

void TSyncInCache::Clear() {
  FValues = QList<QVariant>(FColumns.size());
  FHasRow = false;
}

// An empty cache also counts as all null.
bool TSyncInCache::AllNull() const {
  for (qsizetype i = 0; i < FValues.size(); ++i)
    if (!IsNull(i))
      return false;
  return true;
}

// A negative index yields no value, the same as a null value.
std::optional<int> TSyncInCache::IntValue(qsizetype i) const {
  if (i < 0 || IsNull(i))
    return std::nullopt;
  return FValues.at(i).toInt();
}

std::optional<QDateTime> TSyncInCache::ClockValue(qsizetype i) const {
  if (i < 0 || IsNull(i))
    return std::nullopt;
  return FValues.at(i).toDateTime();
}

// ---- TSyncInTable
// --------------------------------------------------------------------------------

TSyncInTable::TSyncInTable(TSyncTableDef& tableDef, TdmSyncIn& dm)
    : FTableDef(tableDef), FDM(dm), FFactory(*dm.DataSetFactory()) {
  // The table definition points back at this object until the destructor clears the link, so the
  // definition must outlive it.
  FTableDef.SetSyncInTable(this);
  const QString& name = FTableDef.TableName();
  // Only these three tables get a parent table and link field; for every other table both stay
  // empty, which turns off the parent-link handling in the lookups and batches.
  if (name == u"BOOKING"_s || name == u"AGENTBKG"_s) {
    FParentTableName = u"INVOICE"_s;
    FDummyLinkFieldName = u"INVOICE_LINKNO"_s;
  } else if (name == u"PAYDTL"_s) {
    FParentTableName = u"BOOKING"_s;
    FDummyLinkFieldName = u"BOOKING_LINKNO"_s;
  }
}

TSyncInTable::~TSyncInTable() {
  FTableDef.SetSyncInTable(nullptr);
}

const QString& TSyncInTable::TableName() const {
  return FTableDef.TableName();
}

void TSyncInTable::SetDataSetFieldsFromReader(TSyncStreamReader& reader, bool allowCC,
                                              bool ignoreErrors, TBaseLog* log) {
  TSyncStreamTableDef fileDef;
  fileDef.TableName = TableName();
  // The stream holds the key count, then one name per key, then the field list as one text, in
  // that order.
  const std::int32_t keyCount = reader.ReadInteger();
  if (keyCount != FTableDef.PrimaryKeyCount())
    RaiseLogged(
        log,
        u"Primary Field List count mismatch in data file for table \"%1\"\r\nData file count=\"%2\"\r\nDatabase count=\"%3\""_s
            .arg(TableName(), Num(keyCount), Num(FTableDef.PrimaryKeyCount())),
        61);
  for (std::int32_t i = 0; i < keyCount; ++i)
    fileDef.PrimaryKeys.append(reader.ReadString());
  const QString fieldList = reader.ReadString();
  QString problem;
  // A field list that cannot be parsed throws with the parser's own description.
  std::optional<QList<TSyncStreamField>> fields = ParseFieldListText(fieldList, problem);
  if (!fields)
    throw Exception(problem);
  fileDef.Fields = *fields;
  // The special rules are applied to the file's definition before it is checked and stored.
  AssignSpecialRules(fileDef);
  SetDefinition(fileDef, allowCC, ignoreErrors, log);
}

void TSyncInTable::SetDefinition(const TSyncStreamTableDef& fileDef, bool allowCC,
                                 bool ignoreErrors, TBaseLog* log) {
  // Checked again here because SetDefinition can also be called with a definition that did not
  // come from a reader.
  if (fileDef.PrimaryKeys.size() != FTableDef.PrimaryKeyCount())
    RaiseLogged(
        log,
        u"Primary Field List count mismatch in data file for table \"%1\"\r\nData file count=\"%2\"\r\nDatabase count=\"%3\""_s
            .arg(TableName(), Num(fileDef.PrimaryKeys.size()), Num(FTableDef.PrimaryKeyCount())),
        61);
  for (qsizetype i = 0; i < fileDef.PrimaryKeys.size(); ++i) {
    const QString& mine = FTableDef.PrimaryKey(i).FieldName();
    // File names are trimmed and upper-cased but local names are used as stored: " booking_linkno"
    // matches BOOKING_LINKNO.
    if (fileDef.PrimaryKeys.at(i).trimmed().toUpper() != mine)
      RaiseLogged(
          log,
          u"Primary key field name mismatch in data file for table \"%1\"\r\nData file fieldname=\"%2\"\r\nDatabase fieldname=\"%3\""_s
              .arg(TableName(), fileDef.PrimaryKeys.at(i), mine),
          99);
  }
  FFileDef = fileDef;
  {
    // The accepted definition is written back in the same format SetDataSetFieldsFromReader reads.
    // The inner scope ends the writer and buffer before the bytes are used.
    QBuffer buffer(&FMetaDataStream);
    FMetaDataStream.clear();
    buffer.open(QIODevice::WriteOnly);
    TSyncStreamWriter writer(&buffer);
    writer.WriteInteger(static_cast<std::int32_t>(fileDef.PrimaryKeys.size()));
    for (const QString& key : fileDef.PrimaryKeys)
      writer.WriteString(key);
    writer.WriteString(fileDef.FieldListText());
  }

  // Everything built from the previous file's columns is dropped, so the next use rebuilds it for
  // this layout.
  FInsertParamMaps.reset();
  FUpdateParamMaps.reset();
  for (std::optional<QList<TFieldParamMap>>& maps : FGuardedInsertParamMaps)
    maps.reset();
  FUpdateSQLDataSet.reset();  // its columns follow the file's
  FPlainUpdateSQLDataSet.reset();
  FUpdateBatch = {};
  FInsertKeys = {};

  TBufFieldDefs local;
  BuildBufFieldDefs(FTableDef, local);
  QHash<QString, TBufFieldDef> localByName;
  QStringList collected;
  for (const TBufFieldDef& def : local) {
    // AGENCY_LINKNO is not expected from the file, and a table without a generator does not expect
    // identity columns.
    if (def.FieldName == u"AGENCY_LINKNO"_s)
      continue;
    if (!FTableDef.UsesGenerator() && IsIdentityColumn(def.FieldName))
      continue;
    localByName.insert(def.FieldName, def);
    collected.append(def.FieldName);
  }
  // Sorted so that the local columns missing from the file are appended in name order.
  std::sort(collected.begin(), collected.end());

  QList<TSyncInColumn> columns;
  QSet<QString> seen;
  for (const TSyncStreamField& field : fileDef.Fields) {
    const QString name = field.FieldName.trimmed().toUpper();
    TSyncInColumn column{name, field.FieldType, 0};
    const auto here = localByName.constFind(name);
    // The local type wins unless the local column is a blob or the file sends a wide memo. A file
    // string for a local integer therefore caches as an integer, and CacheValue converts it.
    if (here != localByName.constEnd() && here->FieldType != FieldType::ftBlob &&
        field.FieldType != FieldType::ftWideMemo)
      column.FieldType = here->FieldType;
    if (column.FieldType == FieldType::ftString)
      column.Size = here != localByName.constEnd() ? here->Size : field.FieldSize;
    columns.append(column);
    seen.insert(name);
    // After this loop, collected holds only the local columns the file does not carry.
    collected.removeAll(name);
  }
  FIgnoreCount = 0;
  QStringList texts;
  // Missing columns go after the file's columns; FIgnoreCount counts them so LoadDataBlock expects
  // only the carried values.
  for (const QString& name : collected) {
    const TBufFieldDef& def = localByName[name];
    columns.append({name, def.FieldType, def.FieldType == FieldType::ftString ? def.Size : 0});
    ++FIgnoreCount;
    // PROFILE.BANKACCOUNTNOENCRYPT is not reported as missing when allowCC is false.
    if (!allowCC && TableName() == u"PROFILE"_s && name == u"BANKACCOUNTNOENCRYPT"_s)
      continue;
    texts.append(u"Field Alias (%1) for Table (%2) exists in database, but not in sync file."_s.arg(
        name, TableName()));
  }
  FInsertCache.SetColumns(columns);

  // Columns an update must leave alone. A field linked to a generator table counts as carried when
  // its <prefix>_CREATE_DBGUIDNO column is in the file.
  FNotCarried.clear();
  for (qsizetype i = 0; i < FTableDef.Count(); ++i) {
    const TSyncField& field = FTableDef.Field(i);
    if (!field.IsAllowed() || field.IsPrimaryKey() || IsIdentityColumn(field.FieldName()))
      continue;
    const QString carrier = LinkedGeneratorTable(field)
                                ? field.LinkFieldPrefix() + u"_CREATE_DBGUIDNO"_s
                                : field.FieldName();
    if (!seen.contains(carrier))
      FNotCarried.insert(field.FieldName());
  }

  // Reported as error 24 without raising, and only after the caches are set, so the definition is
  // still usable.
  if (!texts.isEmpty() && !ignoreErrors && log)
    log->AddError(SyncInAction, texts.join(u"\r\n"_s), 24);
}

TSyncInCache& TSyncInTable::DeleteCache() {
  if (!FDeleteCacheBuilt)
    BuildDeleteCache();
  return FDeleteCache;
}

void TSyncInTable::BuildDeleteCache() {
  // The clock is always column 0. FKeyBlockColumns lists the positions a key block's integers
  // fill, in block order.
  QList<TSyncInColumn> columns{{u"SYNCMODDATETIME"_s, FieldType::ftDateTime, 0}};
  FKeyBlockColumns.clear();
  const auto add = [&](const QString& name, bool inBlock) {
    if (inBlock)
      FKeyBlockColumns.append(columns.size());
    columns.append({name, FieldType::ftInteger, 0});
  };
  if (FTableDef.UsesGenerator()) {
    add(u"CREATE_DBGUIDNO"_s, true);
    for (qsizetype i = 1; i <= FTableDef.PrimaryKeyCount(); ++i)
      add(u"CREATE_RECNO"_s + Num(i), true);
  } else {
    for (const TSyncField* key : FTableDef.PrimaryKeys()) {
      // Example: keys A (plain) and B (linked, prefix P) give columns SYNCMODDATETIME, A, B,
      // P_CREATE_DBGUIDNO, P_CREATE_RECNO1 with block positions 1, 3, 4; B itself is not filled
      // from the block.
      const bool linked = LinkedGeneratorTable(*key) != nullptr;
      add(key->FieldName(), !linked);
      if (linked) {
        add(key->LinkFieldPrefix() + u"_CREATE_DBGUIDNO"_s, true);
        add(key->LinkFieldPrefix() + u"_CREATE_RECNO1"_s, true);
      }
    }
  }
  FDeleteCache.SetColumns(columns);
  FDeleteCacheBuilt = true;
}

void TSyncInTable::LoadDataBlock(const TSyncDataBlock& block) {
  // Block values fill the first carried positions; the appended missing columns stay null.
  const qsizetype carried = FInsertCache.Count() - FIgnoreCount;
  if (block.size() != carried)
    throw Exception(u"The record of table %1 has %2 values for %3 columns."_s.arg(
        TableName(), Num(block.size()), Num(carried)));
  FInsertCache.StartRow();
  for (qsizetype i = 0; i < carried; ++i) {
    // Each entry is a variant, and only a plain value can go into this cache.
    const TSyncValue* value = std::get_if<TSyncValue>(&block.at(i));
    if (!value)
      throw Exception(u"The value of %1.%2 needs the record intake of its table."_s.arg(
          TableName(), FInsertCache.Column(i).Name));
    FInsertCache.SetValue(i, CacheValue(*value, FInsertCache.Column(i).FieldType));
  }
}

void TSyncInTable::LoadKeyBlock(const TSyncKeyBlock& block, const QTimeZone& zone) {
  TSyncInCache& cache = DeleteCache();
  cache.StartRow();
  // A block without a clock leaves column 0 null; a given UTC day count is converted to local time
  // in the given zone first.
  if (block.SyncModDateTimeUtc)
    cache.SetValue(0, DayCountToDateTime(UtcDayCountToLocal(*block.SyncModDateTimeUtc, zone)));
  // The count is checked after the row is started, so a mismatch throws with the clock already
  // set.
  if (block.Integers.size() != FKeyBlockColumns.size())
    throw Exception(u"The key of a record of table %1 has %2 values for %3 columns."_s.arg(
        TableName(), Num(block.Integers.size()), Num(FKeyBlockColumns.size())));
  for (qsizetype i = 0; i < block.Integers.size(); ++i)
    cache.SetValue(FKeyBlockColumns.at(i), int(block.Integers.at(i)));
}

void TSyncInTable::ResetDataSetsFieldsAndParams() {
  FInsertCache.Clear();
  // The delete cache is cleared only if it exists, so resetting never builds it.
  if (FDeleteCacheBuilt)
    FDeleteCache.Clear();
}

void TSyncInTable::BuildKeyAccess(const TSyncInCache& cache, bool deleteMode) {
  // Rebuilding starts from defaults and marks the access built even for the version schedule,
  // which gets no indexes at all.
  TKeyAccess& access = deleteMode ? FDeleteKeys : FInsertKeys;
  access = {};
  access.Built = true;
  if (IsVerScheduleName(TableName()))
    return;
  access.SMDTIndex = cache.IndexOf(u"SYNCMODDATETIME"_s);
  // A generator table is addressed by its identity: CREATE_DBGUIDNO, then CREATE_RECNO1..k. Other
  // tables get one map per key.
  if (FTableDef.UsesGenerator()) {
    access.VPKIndexes.append(cache.IndexOf(u"CREATE_DBGUIDNO"_s));
    for (qsizetype i = 1; i <= FTableDef.PrimaryKeyCount(); ++i)
      access.VPKIndexes.append(cache.IndexOf(u"CREATE_RECNO"_s + Num(i)));
    return;
  }
  for (const TSyncField* key : FTableDef.PrimaryKeys()) {
    TPKFieldMap map;
    if (LinkedGeneratorTable(*key)) {
      map.UseVPK = true;
      map.CreateDBGuidNoIndex = cache.IndexOf(key->LinkFieldPrefix() + u"_CREATE_DBGUIDNO"_s);
      map.CreateRecNo1Index = cache.IndexOf(key->LinkFieldPrefix() + u"_CREATE_RECNO1"_s);
    } else {
      map.PKIndex = cache.IndexOf(key->FieldName());
    }
    access.PKMaps.append(map);
  }
}

// VPKIndexes and PKFieldMaps call this first only to make sure the access has been built.
qsizetype TSyncInTable::SyncModDateTimeIndex(bool deleteMode) {
  TSyncInCache& cache = deleteMode ? DeleteCache() : FInsertCache;
  TKeyAccess& access = deleteMode ? FDeleteKeys : FInsertKeys;
  if (!access.Built)
    BuildKeyAccess(cache, deleteMode);
  return access.SMDTIndex;
}

const QList<qsizetype>& TSyncInTable::VPKIndexes(bool deleteMode) {
  SyncModDateTimeIndex(deleteMode);
  return (deleteMode ? FDeleteKeys : FInsertKeys).VPKIndexes;
}

const QList<TPKFieldMap>& TSyncInTable::PKFieldMaps(bool deleteMode) {
  SyncModDateTimeIndex(deleteMode);
  return (deleteMode ? FDeleteKeys : FInsertKeys).PKMaps;
}

// The SQL is applied only when the slot is empty; to change a statement's text, the slot must be
// reset first.
TDataSetWrapper& TSyncInTable::Make(std::unique_ptr<TDataSetWrapper>& slot, int type,
                                    const QStringList& sql) {
  if (!slot) {
    slot = FFactory.MakeDataSetWrapper(type);
    slot->SetSQL(sql);
  }
  return *slot;
}

bool TSyncInTable::IsVerScheduleTable() const {
  return IsVerScheduleName(TableName());
}

// Every statement whose form depends on this switch is dropped and rebuilt on next use. The plain
// insert and delete statements are kept.
void TSyncInTable::SetSingleStatements(bool value) {
  if (value == FSingleStatements)
    return;
  FSingleStatements = value;
  FUpdateSQLDataSet.reset();
  FPlainUpdateSQLDataSet.reset();
  FUpdateParamMaps.reset();
  for (std::unique_ptr<TDataSetWrapper>& statement : FGuardedInsert)
    statement.reset();
  for (std::optional<QList<TFieldParamMap>>& maps : FGuardedInsertParamMaps)
    maps.reset();
  FGuardedInsertChecked = false;
  FInsertBatch = {};
  FUpdateBatch = {};
}

// True when a batch link lookup resolves this table's parent link field, so the batch also returns
// each row's parent key as D<row>.
bool TSyncInTable::GuardedInsertBatchReturnsParents() const {
  return std::any_of(FBatchLinks.begin(), FBatchLinks.end(), [this](const TBatchLink& link) {
    return link.FieldName == FDummyLinkFieldName;
  });
}

// Only the insert batch depends on link lookups, so only it is dropped.
void TSyncInTable::SetBatchLinkLookups(bool value) {
  if (value == FBatchLinkLookups)
    return;
  FBatchLinkLookups = value;
  FInsertBatch = {};
}

TDataSetWrapper& TSyncInTable::InsertSQLDataSet() {
  if (!FInsertSQLDataSet) {
    QStringList sql;
    FTableDef.BuildInsertSQLForTable(sql);
    Make(FInsertSQLDataSet, dstExec, sql);
    // One row or a failure: only the version schedule, replaced as a whole, reads the count.
    if (!IsVerScheduleTable())
      FInsertSQLDataSet->SetRowsAffectedWanted(false);
  }
  return *FInsertSQLDataSet;
}

QStringList TSyncInTable::UpdateLines() {
  QStringList sql;
  // Example: a head followed by A=:A, B=:B, C=:C and WHERE with B not carried becomes the head,
  // A=:A, C=:C, WHERE. The first line is kept as the head. If every assignment would go, the
  // statement is left unchanged.
  FTableDef.BuildUpdateSQLForTable(sql, FTableDef.UsesGenerator(), true);
  // Deviation: a column the received file does not carry keeps this database's value; the
  // statement's assignment of it is dropped instead of writing null over it.
  if (!FNotCarried.empty()) {
    const qsizetype where = sql.indexOf(u"WHERE"_s);
    const qsizetype end = where < 0 ? sql.size() : where;
    QStringList assignments;
    for (qsizetype i = 1; i < end; ++i) {
      QString line = sql.at(i);
      if (line.endsWith(u','))
        line.chop(1);
      if (!FNotCarried.contains(line.section(u'=', 0, 0).trimmed()))
        assignments.append(line);
    }
    if (!assignments.isEmpty()) {
      QStringList rebuilt{sql.first()};
      for (qsizetype i = 0; i < assignments.size(); ++i)
        rebuilt.append(i + 1 < assignments.size() ? assignments.at(i) + u","_s : assignments.at(i));
      rebuilt.append(sql.mid(end));
      sql = rebuilt;
    }
  }
  return sql;
}

namespace {

// Key names in key order, comma separated, for RETURNING clauses.
QString KeyColumnList(const TSyncTableDef& table) {
  QStringList keys;
  for (const TSyncField* key : table.PrimaryKeys())
    keys.append(key->FieldName());
  return keys.join(u", "_s);
}

}  // namespace

// The update text is built once per definition, with RETURNING added only when update keys are
// returned.
TDataSetWrapper& TSyncInTable::UpdateSQLDataSet() {
  if (!FUpdateSQLDataSet) {
    QStringList sql = UpdateLines();
    // The changed row names its keys in the same round trip that changes it: no count to ask
    // for, and no lookup afterwards.
    if (UpdateReturnsKeys())
      sql.append(u"RETURNING "_s + KeyColumnList(FTableDef));
    Make(FUpdateSQLDataSet, dstExec, sql);
    if (UpdateReturnsKeys())
      FUpdateSQLDataSet->SetRowsAffectedWanted(false);
  }
  return *FUpdateSQLDataSet;
}

// Same update text without RETURNING; when keys are not returned, it is the very same statement.
TDataSetWrapper& TSyncInTable::PlainUpdateSQLDataSet() {
  if (!UpdateReturnsKeys())
    return UpdateSQLDataSet();
  if (!FPlainUpdateSQLDataSet)
    Make(FPlainUpdateSQLDataSet, dstExec, UpdateLines());
  return *FPlainUpdateSQLDataSet;
}

bool TSyncInTable::GuardedInsertPossible() {
  // Decided once and remembered until SetSingleStatements resets it.
  if (!FGuardedInsertChecked) {
    FGuardedInsertChecked = true;
    const qsizetype k = FTableDef.PrimaryKeyCount();
    // The guards ask the same questions as the step-by-step insert; a table with a generator
    // whose questions go another way (several keys, keys that are links) keeps that way.
    FGuardedInsertPossible =
        FSingleStatements && !IsVerScheduleTable() && k >= 1 && k <= 3 &&
        (!FTableDef.UsesGenerator() || (k == 1 && !FTableDef.PrimaryKeysHaveForeignLinks()));
    if (FGuardedInsertPossible) {
      // Every key must also be an inserted column, and a generator table must insert from
      // :CREATE_DBGUIDNO and :CREATE_RECNO1, because the guards name those parameters.
      QStringList names;
      QStringList values;
      InsertColumnsAndValues(FTableDef, names, values);
      for (const TSyncField* key : FTableDef.PrimaryKeys())
        FGuardedInsertPossible = FGuardedInsertPossible && names.contains(key->FieldName());
      if (FTableDef.UsesGenerator())
        FGuardedInsertPossible = FGuardedInsertPossible && values.contains(u":CREATE_DBGUIDNO"_s) &&
                                 values.contains(u":CREATE_RECNO1"_s);
    }
  }
  return FGuardedInsertPossible;
}

TDataSetWrapper* TSyncInTable::GuardedInsertSQLDataSet(bool primaryRow) {
  if (!GuardedInsertPossible())
    return nullptr;
  // Slot 1 holds the primary-row form and slot 0 the plain form.
  std::unique_ptr<TDataSetWrapper>& slot = FGuardedInsert[primaryRow ? 1 : 0];
  if (!slot)
    Make(slot, dstExec, GuardedInsertLines(primaryRow));
  slot->SetRowsAffectedWanted(false);
  return slot.get();
}

// Builds INSERT ... SELECT ... FROM RDB$DATABASE WHERE guards RETURNING keys. One row is inserted
// when every guard holds and none otherwise, and the batch reads a null returned key as not
// inserted.
QStringList TSyncInTable::GuardedInsertLines(bool primaryRow) {
  const QString& table = TableName();
  const QString tableId = Num(FTableDef.SyncTableIDNo());
  QStringList names;
  QStringList values;
  InsertColumnsAndValues(FTableDef, names, values);
  QStringList selected;
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QString& value = values.at(i);
    // The generated key takes the generator's next value inside the statement itself.
    if (FTableDef.UsesGenerator() && names.at(i) == FTableDef.PrimaryKey(0).FieldName())
      selected.append(u"GEN_ID(%1, 1)"_s.arg(FTableDef.GeneratorName()));
    else if (value.startsWith(u':'))
      // A parameter in a select list has no column to take its type from: it is given one.
      selected.append(u"CAST(%1 AS TYPE OF COLUMN %2.%3)"_s.arg(value, table, names.at(i)));
    else
      selected.append(value);
  }
  QStringList conditions;
  if (FTableDef.UsesGenerator()) {
    const QString identity =
        u"AGENCY_LINKNO=:AGENCY_LINKNO AND CREATE_DBGUIDNO=:CREATE_DBGUIDNO AND CREATE_RECNO1=:CREATE_RECNO1"_s;
    // With a unique index on the identity the insert itself fails for a record that is here.
    if (!FTableDef.VPKHasUniqueIndex())
      conditions.append(u"NOT EXISTS (SELECT 1 FROM %1 WHERE %2)"_s.arg(table, identity));
    // The logs' times are named as their lookups name them: a log the lookups cannot read stops
    // this statement too, and the step-by-step way reports why.
    conditions.append(
        u"NOT EXISTS (SELECT DELDATETIME FROM SYNCDELETELOG WHERE %1 AND SYNCTABLEID_LINKNO=%2)"_s
            .arg(identity, tableId));
    conditions.append(
        u"NOT EXISTS (SELECT SYNCMODDATETIME FROM SYNCCHANGELOG WHERE %1 AND SYNCTABLEID_LINKNO=%2 AND LOGACTION='D')"_s
            .arg(identity, tableId));
  } else {
    // Example with keys A and B: " AND LOCAL_RECNO1=:A AND LOCAL_RECNO2=:B", so only a deletion
    // logged later than the incoming record blocks it.
    QString keys;
    for (qsizetype i = 0; i < FTableDef.PrimaryKeyCount(); ++i)
      keys += u" AND LOCAL_RECNO%1=:%2"_s.arg(Num(i + 1), FTableDef.PrimaryKey(i).FieldName());
    conditions.append(
        u"NOT EXISTS (SELECT SYNCMODDATETIME FROM SYNCCHANGELOG WHERE AGENCY_LINKNO=:AGENCY_LINKNO AND SYNCTABLEID_LINKNO=%1 AND LOGACTION='D'%2 AND SYNCMODDATETIME>:SYNCMODDATETIME)"_s
            .arg(tableId, keys));
  }
  if (primaryRow) {
    // The owner's primary rows as the primary-flag rule reads them. A row without that owner has
    // nothing to ask (and asking would walk every row whose owner is null).
    TSyncInSQLHelper& sqls = FDM.SQLLibrary()->SyncInSQLs();
    // Only COMMUNICATION (two owners) and PROFILEPASSENGER (one) have owners; other tables get no
    // extra condition even in the primary-row form.
    QList<std::pair<QString, QStringList>> owners;
    if (table == u"COMMUNICATION"_s) {
      sqls.GetPrimaryCommForProfileSQL(
          owners.emplace_back(u"PROFILE_LINKNO"_s, QStringList()).second);
      sqls.GetPrimaryCommForPassengerSQL(
          owners.emplace_back(u"PASSENGER_LINKNO"_s, QStringList()).second);
    } else if (table == u"PROFILEPASSENGER"_s) {
      sqls.GetPrimaryPassengerSQL(owners.emplace_back(u"PROFILE_LINKNO"_s, QStringList()).second);
    }
    // Each owner adds: owner parameter null, or no primary row for it yet.
    for (const auto& [owner, select] : owners)
      conditions.append(u"(CAST(:%1 AS TYPE OF COLUMN %2.%1) IS NULL OR NOT EXISTS (%3))"_s.arg(
          owner, table, select.join(u' ')));
  }
  QStringList sql{u"INSERT INTO "_s + table, u"("_s};
  for (qsizetype i = 0; i < names.size(); ++i)
    sql.append(i + 1 < names.size() ? names.at(i) + u","_s : names.at(i));
  sql << u")"_s << u"SELECT"_s;
  for (qsizetype i = 0; i < selected.size(); ++i)
    sql.append(i + 1 < selected.size() ? selected.at(i) + u","_s : selected.at(i));
  // RDB$DATABASE gives the SELECT exactly one source row, so at most one row is inserted.
  sql << u"FROM RDB$DATABASE"_s << u"WHERE"_s << conditions.join(u" AND "_s)
      << u"RETURNING "_s + KeyColumnList(FTableDef);
  return sql;
}

namespace {

// What one batch may hold: the server takes a statement text of at most 64 KB and an input
// message of at most 64 KB; both are kept well below.
constexpr int MaxBatchRows = 16;
constexpr qsizetype MaxBatchText = 60000;
constexpr qsizetype MaxBatchMessage = 32000;

// The parameters a batch repeats for each row: the names of `statements`' parameters in order of
// first use, each statement's parameters' places among them, and the bytes a row adds to the
// request. False when a parameter is no column of the table.
bool CollectBatchParams(const TSyncTableDef& table, const QList<TDataSetWrapper*>& statements,
                        QStringList& names, QList<QList<int>>& places, qsizetype& rowBytes) {
  // Each row starts at 8 bytes, and each distinct parameter adds max(size, 8) + 8. AGENCY_LINKNO
  // plus a 40-byte NAME gives 8 + 16 + 48 = 72; a repeated name adds nothing.
  names.clear();
  places = QList<QList<int>>(statements.size());
  rowBytes = 8;
  for (qsizetype s = 0; s < statements.size(); ++s) {
    for (int i = 0; i < statements.at(s)->Params().Count(); ++i) {
      const QString& name = statements.at(s)->Params().Items(i).Name();
      const TSyncField* field = table.FindField(name);
      // An empty or unknown parameter name means no batch at all.
      if (name.isEmpty() || (!field && name != u"AGENCY_LINKNO"_s))
        return false;
      qsizetype slot = names.indexOf(name);
      if (slot < 0) {
        slot = names.size();
        names.append(name);
        rowBytes += (field ? std::max<qsizetype>(field->Size(), 8) : 8) + 8;
      }
      places[s].append(static_cast<int>(slot));
    }
  }
  return true;
}

// `body` with each parameter :NAME written as `to` gives it (NAME in upper case).
QString RenameParams(const QString& body, const std::function<QString(const QString&)>& to) {
  // Names are upper-cased before mapping, so :name and :NAME map alike.
  static const QRegularExpression param(u":([A-Za-z_][A-Za-z0-9_$]*)"_s);
  QString text;
  qsizetype at = 0;
  for (const QRegularExpressionMatch& m : param.globalMatch(body)) {
    text += QStringView(body).mid(at, m.capturedStart() - at);
    text += to(m.captured(1).toUpper());
    at = m.capturedEnd();
  }
  text += QStringView(body).mid(at);
  return text;
}

// Row r's parameters P<r>_<i>, typed by the table's columns.
void AppendRowParams(QStringList& header, const QString& table, const QStringList& names, int r) {
  for (qsizetype i = 0; i < names.size(); ++i)
    header.append(
        u"P%1_%2 TYPE OF COLUMN %3.%4 = :P%1_%2"_s.arg(Num(r), Num(i), table, names.at(i)));
}

// Row r's key columns K<r>_<k> among the block's returns; gives the INTO clause that fills them.
QString AppendRowKeys(QStringList& returns, const TSyncTableDef& table, int r) {
  QStringList into;
  for (qsizetype k = 0; k < table.PrimaryKeyCount(); ++k) {
    returns.append(u"K%1_%2 TYPE OF COLUMN %3.%4"_s.arg(Num(r), Num(k), table.TableName(),
                                                        table.PrimaryKey(k).FieldName()));
    into.append(u":K%1_%2"_s.arg(Num(r), Num(k)));
  }
  return u" INTO "_s + into.join(u", "_s) + u";"_s;
}

// The text of a batch's block, filled row by row: N_ROWS and the rows' parameters in, N_DONE,
// N_LINK and the rows' keys out.
struct TBlockText {
  QStringList Header{u"N_ROWS INTEGER = :N_ROWS"_s};
  QStringList Returns{u"N_DONE INTEGER"_s, u"N_LINK INTEGER"_s};
  QStringList Declarations;
  QStringList Lines{u"BEGIN"_s, u"  N_DONE = 0;"_s, u"  N_LINK = 0;"_s};

  // Assembles EXECUTE BLOCK (inputs) RETURNS (outputs) AS, then declarations and lines;
  // laterReturns follow the row keys, and one SUSPEND returns everything as a single row.
  QStringList Sql(const QStringList& laterReturns = {}) const {
    QStringList sql{u"EXECUTE BLOCK ("_s + Header.join(u", "_s) + u")"_s,
                    u"RETURNS ("_s + (Returns + laterReturns).join(u", "_s) + u") AS"_s};
    sql << Declarations << Lines << u"  SUSPEND;"_s << u"END"_s;
    return sql;
  }
};

}  // namespace

TDataSetWrapper* TSyncInTable::MakeBatch(TBatch& batch, qsizetype rowBytes,
                                         const std::function<QStringList(int)>& build) {
  // As many rows (up to MaxBatchRows) as the server's limits leave room for.
  int rows = static_cast<int>(
      std::min<qsizetype>(MaxBatchRows, MaxBatchMessage / std::max<qsizetype>(rowBytes, 1)));
  QStringList sql = build(std::max(rows, 1));
  const qsizetype length = sql.join(u'\n').size();
  if (rows >= 2 && length > MaxBatchText) {
    rows = static_cast<int>(rows * MaxBatchText / length);
    sql = build(std::max(rows, 1));
  }
  // Fewer than two rows gives nothing to gain, so no statement is made and callers fall back to
  // single statements.
  if (rows < 2)
    return nullptr;
  batch.Rows = rows;
  Make(batch.Statement, dstQuery, sql);
  return batch.Statement.get();
}

TDataSetWrapper* TSyncInTable::GuardedInsertBatchDataSet() {
  TBatch& batch = FInsertBatch;
  // Decided once per definition or switch change; Rows of at least 2 marks a usable batch.
  if (batch.Checked)
    return batch.Rows >= 2 ? batch.Statement.get() : nullptr;
  batch = {};
  batch.Checked = true;
  FBatchLinks.clear();
  // The plain guarded insert, and for a table with primary rows the primary row's, chosen per
  // row by a flag.
  QList<TDataSetWrapper*> statements{GuardedInsertSQLDataSet(false)};
  if (TableName() == u"COMMUNICATION"_s || TableName() == u"PROFILEPASSENGER"_s)
    statements.append(GuardedInsertSQLDataSet(true));
  // The block's own names are numbered (P<row>_<parameter>, K<row>_<key>): a column's name with
  // a prefix could pass the server's limit on the length of a name.
  QStringList names;
  QList<QList<int>> places;
  qsizetype rowBytes = 0;
  if (statements.contains(nullptr) ||
      !CollectBatchParams(FTableDef, statements, names, places, rowBytes))
    return nullptr;
  // The links the block may look up itself: to the one key of a table with a generator, and
  // not a key of this table (those the record's own questions need before it is written). A
  // lookup the client would make alone, one request per record, then rides along with the
  // inserts. Each gets a variable L<row>_<link> that the statements read in its place.
  const qsizetype agency = names.indexOf(u"AGENCY_LINKNO"_s);
  QList<qsizetype> linkNames;
  QList<const TSyncTableDef*> linkParents;
  QList<TBatchLink> links;
  for (qsizetype i = 0; FBatchLinkLookups && agency >= 0 && i < names.size(); ++i) {
    const TSyncField* field = FTableDef.FindField(names.at(i));
    const TSyncTableDef* parent = field ? LinkedGeneratorTable(*field) : nullptr;
    if (!parent || field->IsPrimaryKey() || parent->PrimaryKeyCount() != 1 ||
        field->LinkToFieldName() != parent->PrimaryKey(0).FieldName())
      continue;
    // Each lookup adds two integer parameters after the names, database number then record number.
    // With 10 names, link 0 uses slots 10 and 11, link 1 uses 12 and 13, and the flag is 14.
    links.append({names.at(i), static_cast<int>(names.size() + 2 * linkNames.size())});
    linkNames.append(i);
    linkParents.append(parent);
    rowBytes += 2 * 16;
  }
  const int flag = static_cast<int>(names.size() + 2 * linkNames.size());
  // The lookup position of the parent link field, or -1 when the table has none or it is not
  // looked up.
  const qsizetype parentLink =
      FDummyLinkFieldName.isEmpty() ? -1 : linkNames.indexOf(names.indexOf(FDummyLinkFieldName));
  const QString& table = TableName();
  QStringList bodies;
  for (bool primaryRow : {false, true})
    if (statements.size() > (primaryRow ? 1 : 0))
      bodies.append(GuardedInsertLines(primaryRow).join(u'\n'));
  const auto build = [&](int rows) {
    TBlockText block;
    QStringList& lines = block.Lines;
    QStringList parentReturns;
    for (int r = 0; r < rows; ++r) {
      AppendRowParams(block.Header, table, names, r);
      // Besides the column parameters, each row takes the link identity pairs and the primary-row
      // flag as integers.
      for (int i = static_cast<int>(names.size()); i <= flag; ++i)
        block.Header.append(u"P%1_%2 INTEGER = :P%1_%2"_s.arg(Num(r), Num(i)));
      const QString returning = AppendRowKeys(block.Returns, FTableDef, r);
      // Each row's copy of a statement reads its own P<row>_<slot>, or the L variable for a
      // looked-up link.
      const auto rename = [&](const QString& body) {
        return RenameParams(body, [&](const QString& name) {
          const qsizetype i = names.indexOf(name);
          const qsizetype link = linkNames.indexOf(i);
          return link >= 0 ? u":L%1_%2"_s.arg(Num(r), Num(link)) : u":P%1_%2"_s.arg(Num(r), Num(i));
        });
      };
      // Row r runs only when every row before it inserted: the records keep their order.
      lines << u"  IF (N_ROWS > %1 AND N_DONE = %1) THEN BEGIN"_s.arg(r);
      QStringList found;
      for (qsizetype j = 0; j < linkNames.size(); ++j) {
        const QString variable = u"L%1_%2"_s.arg(Num(r), Num(j));
        const QString guid = u":P%1_%2"_s.arg(Num(r), Num(links.at(j).IdentitySlot));
        const QString recNo = u":P%1_%2"_s.arg(Num(r), Num(links.at(j).IdentitySlot + 1));
        block.Declarations.append(u"DECLARE VARIABLE %1 TYPE OF COLUMN %2.%3;"_s.arg(
            variable, table, names.at(linkNames.at(j))));
        // L starts as the key the client gave; when an identity is given, it is replaced by the
        // parent's key here, or null if no parent row matches.
        lines << u"    %1 = :P%2_%3;"_s.arg(variable, Num(r), Num(linkNames.at(j)))
              << u"    IF (%1 IS NOT NULL) THEN %2 = (SELECT FIRST 1 %3 FROM %4 WHERE "
                 "AGENCY_LINKNO = :P%5_%6 AND CREATE_DBGUIDNO = %1 AND CREATE_RECNO1 = %7);"_s.arg(
                     guid, variable, linkParents.at(j)->PrimaryKey(0).FieldName(),
                     linkParents.at(j)->TableName(), Num(r), Num(agency), recNo);
        // A row runs only if every given link identity was found; otherwise N_LINK becomes 1 and
        // N_DONE stops, so later rows are skipped.
        found.append(u"(%1 IS NULL OR %2 IS NOT NULL)"_s.arg(guid, variable));
      }
      if (!found.isEmpty())
        lines << u"    IF ("_s + found.join(u" AND "_s) + u") THEN BEGIN"_s;
      // A flag of 1 picks the primary-row form of the insert for that row.
      if (bodies.size() > 1)
        lines << u"  IF (:P%1_%2 = 1) THEN"_s.arg(Num(r), Num(flag))
              << rename(bodies.at(1)) + returning << u"  ELSE"_s;
      lines << rename(bodies.at(0)) + returning
            << u"    IF (K%1_0 IS NOT NULL) THEN N_DONE = %2;"_s.arg(Num(r), Num(r + 1));
      if (parentLink >= 0) {
        parentReturns.append(
            u"D%1 TYPE OF COLUMN %2.%3"_s.arg(Num(r), table, names.at(linkNames.at(parentLink))));
        lines << u"    D%1 = L%1_%2;"_s.arg(Num(r), Num(parentLink));
      }
      if (!found.isEmpty())
        lines << u"    END ELSE N_LINK = 1;"_s;
      lines << u"  END"_s;
    }
    return block.Sql(parentReturns);
  };
  if (!MakeBatch(batch, rowBytes, build))
    return nullptr;
  batch.ParamsPerRow = flag + 1;
  // Slots[1] is the primary-row statement's parameter places when there is one, otherwise the same
  // as Slots[0].
  batch.Slots[0] = places.at(0);
  batch.Slots[1] = places.constLast();
  // Links are kept only for a batch that was made, since their slots refer to its parameters.
  FBatchLinks = links;
  return batch.Statement.get();
}

TDataSetWrapper* TSyncInTable::UpdateBatchDataSet() {
  TBatch& batch = FUpdateBatch;
  if (batch.Checked)
    return batch.Rows >= 2 ? batch.Statement.get() : nullptr;
  batch = {};
  batch.Checked = true;
  QStringList names;
  QList<QList<int>> places;
  qsizetype rowBytes = 0;
  // A batch needs the returned keys to tell which rows changed.
  if (!UpdateReturnsKeys() ||
      !CollectBatchParams(FTableDef, {&UpdateSQLDataSet()}, names, places, rowBytes))
    return nullptr;
  // Taken without RETURNING, because each row adds its own RETURNING ... INTO its K variables.
  const QString body = UpdateLines().join(u'\n');
  const auto build = [&](int rows) {
    TBlockText block;
    for (int r = 0; r < rows; ++r) {
      AppendRowParams(block.Header, TableName(), names, r);
      // One row changed names its keys; none leaves them null; several fail the block (a
      // singleton's INTO), which undoes it, and the record on its own says why.
      const QString returning =
          u" RETURNING "_s + KeyColumnList(FTableDef) + AppendRowKeys(block.Returns, FTableDef, r);
      block.Lines << u"  IF (N_ROWS > %1 AND N_DONE = %1) THEN BEGIN"_s.arg(r)
                  << RenameParams(body,
                                  [&](const QString& name) {
                                    return u":P%1_%2"_s.arg(Num(r), Num(names.indexOf(name)));
                                  }) +
                         returning
                  << u"    IF (K%1_0 IS NOT NULL) THEN N_DONE = %2;"_s.arg(Num(r), Num(r + 1))
                  << u"  END"_s;
    }
    return block.Sql();
  };
  if (!MakeBatch(batch, rowBytes, build))
    return nullptr;
  // Update rows carry only column parameters, with no link pairs and no flag.
  batch.ParamsPerRow = static_cast<int>(names.size());
  batch.Slots[0] = places.at(0);
  return batch.Statement.get();
}

const QList<TFieldParamMap>& TSyncInTable::GuardedInsertParamMaps(bool primaryRow) {
  std::optional<QList<TFieldParamMap>>& maps = FGuardedInsertParamMaps[primaryRow ? 1 : 0];
  if (!maps) {
    TDataSetWrapper* statement = GuardedInsertSQLDataSet(primaryRow);
    if (!statement)
      throw EDeveloperException(TableName() + u" has no guarded insert."_s);
    // Built once per form and kept until SetDefinition or SetSingleStatements resets it.
    maps = BuildParamMaps(*statement);
  }
  return *maps;
}

TDataSetWrapper& TSyncInTable::DeleteSQLDataSet() {
  if (!FDeleteSQLDataSet) {
    QStringList sql;
    FTableDef.BuildDeleteSQLForTable(sql, FTableDef.UsesGenerator());
    Make(FDeleteSQLDataSet, dstExec, sql);
  }
  return *FDeleteSQLDataSet;
}

TDataSetWrapper& TSyncInTable::UniqueIndexDataSet(const QString& indexName) {
  // One statement per index name, closed before each return so the caller can set parameters and
  // open it.
  std::unique_ptr<TDataSetWrapper>& slot = FUniqueIndexDataSets[indexName];
  if (!slot) {
    QStringList sql;
    FTableDef.BuildUniqueIndexSQLForTable(sql, indexName);
    Make(slot, dstQuery, sql);
  }
  slot->Close();
  return *slot;
}

void TSyncInTable::CheckLookupColumns(TDataSetWrapper& query, const QStringList& expected,
                                      bool& checked) {
  // The caller's flag makes the name check run once per query.
  if (checked)
    return;
  for (qsizetype i = 0; i < expected.size(); ++i) {
    const QString name = query.Fields(static_cast<int>(i)).FieldName().trimmed().toUpper();
    if (name != expected.at(i))
      throw Exception(u"%1 index is not %2"_s.arg(expected.at(i), Num(i)));
  }
  checked = true;
}

TDataSetWrapper& TSyncInTable::SelectPrimaryKeyByVPKDataSet() {
  if (!FSelectPrimaryKeyByVPK) {
    QStringList items{u"SYNCMODDATETIME"_s};
    for (const TSyncField* key : FTableDef.PrimaryKeys())
      items.append(key->FieldName());
    // The parent link column is added only when it is not already a key. Example: key K gives
    // SYNCMODDATETIME, K, INVOICE_LINKNO, with the parent at index 2.
    if (!FDummyLinkFieldName.isEmpty() && !items.contains(FDummyLinkFieldName)) {
      FSelectPKParentIndex = static_cast<int>(items.size());
      items.append(FDummyLinkFieldName);
    }
    FSelectPKColumns = items;
    QStringList sql{u"SELECT"_s};
    for (qsizetype i = 0; i < items.size(); ++i)
      sql.append(i + 1 < items.size() ? items.at(i) + u","_s : items.at(i));
    sql << u"FROM "_s + TableName() << u"WHERE"_s << u"AGENCY_LINKNO=:AGENCY_LINKNO"_s
        << u"AND CREATE_DBGUIDNO=:CREATE_DBGUIDNO"_s;
    for (qsizetype i = 1; i <= FTableDef.PrimaryKeyCount(); ++i)
      sql.append(u"AND CREATE_RECNO%1=:CREATE_RECNO%1"_s.arg(Num(i)));
    Make(FSelectPrimaryKeyByVPK, dstQuery, sql);
  }
  FSelectPrimaryKeyByVPK->Close();
  return *FSelectPrimaryKeyByVPK;
}

TDataSetWrapper& TSyncInTable::OwnRecordAndDeletionsDataSet(
    const std::function<QStringList()>& deletionsSql) {
  if (!FOwnRecordAndDeletions) {
    // The own-record row tags itself SRC 3 and N 1. The deletions text is requested only once and
    // must yield SRC, N and LATEST columns.
    if (!FTableDef.UsesGenerator() || FTableDef.PrimaryKeyCount() != 1)
      throw EDeveloperException(TableName() + u" has no single generated key."_s);
    const QString key = FTableDef.PrimaryKey(0).FieldName();
    // The parent column is null when there is no parent link or the link is the key itself.
    const QString parent = FDummyLinkFieldName.isEmpty() || FDummyLinkFieldName == key
                               ? u"CAST(NULL AS INTEGER)"_s
                               : FDummyLinkFieldName;
    QStringList sql{
        u"SELECT SRC, N, LATEST, CAST(NULL AS INTEGER) KEYVALUE, "
        "CAST(NULL AS INTEGER) PARENT FROM ("_s};
    sql << deletionsSql() << u") D"_s << u"UNION ALL"_s
        << u"SELECT 3, 1, SYNCMODDATETIME, %1, %2 FROM %3"_s.arg(key, parent, TableName())
        << u"WHERE AGENCY_LINKNO=:AGENCY_LINKNO AND CREATE_DBGUIDNO=:CREATE_DBGUIDNO"_s
        << u"AND CREATE_RECNO1=:CREATE_RECNO1"_s;
    Make(FOwnRecordAndDeletions, dstQuery, sql);
  }
  FOwnRecordAndDeletions->Close();
  return *FOwnRecordAndDeletions;
}

TDataSetWrapper& TSyncInTable::SelectVPKByPrimaryKeyDataSet() {
  if (!FSelectVPKByPrimaryKey) {
    QStringList items{u"SYNCMODDATETIME"_s, u"CREATE_DBGUIDNO"_s};
    for (qsizetype i = 1; i <= FTableDef.PrimaryKeyCount(); ++i)
      items.append(u"CREATE_RECNO"_s + Num(i));
    // Here the parent column is always added when the table has one. Example: two keys give
    // SYNCMODDATETIME, CREATE_DBGUIDNO, CREATE_RECNO1, CREATE_RECNO2, then the parent at index 4.
    if (!FDummyLinkFieldName.isEmpty()) {
      FSelectVPKParentIndex = static_cast<int>(items.size());
      items.append(FDummyLinkFieldName);
    }
    FSelectVPKColumns = items;
    QStringList sql{u"SELECT"_s};
    for (qsizetype i = 0; i < items.size(); ++i)
      sql.append(i + 1 < items.size() ? items.at(i) + u","_s : items.at(i));
    sql << u"FROM "_s + TableName() << u"WHERE"_s << u"AGENCY_LINKNO=:AGENCY_LINKNO"_s;
    for (const TSyncField* key : FTableDef.PrimaryKeys())
      sql.append(u"AND %1=:%1"_s.arg(key->FieldName()));
    Make(FSelectVPKByPrimaryKey, dstQuery, sql);
  }
  FSelectVPKByPrimaryKey->Close();
  return *FSelectVPKByPrimaryKey;
}

TDataSetWrapper& TSyncInTable::IdentityRangeDataSet() {
  if (!FTableDef.UsesGenerator() || FTableDef.PrimaryKeyCount() != 1)
    throw EDeveloperException(TableName() + u" has no identity range."_s);
  // Returns record number, key and clock for every record number from FIRSTRECNO to LASTRECNO
  // inclusive.
  if (!FIdentityRange)
    Make(FIdentityRange, dstQuery,
         {u"SELECT CREATE_RECNO1, %1, SYNCMODDATETIME"_s.arg(FTableDef.PrimaryKey(0).FieldName()),
          u"FROM "_s + TableName(), u"WHERE AGENCY_LINKNO=:AGENCY_LINKNO"_s,
          u"AND CREATE_DBGUIDNO=:CREATE_DBGUIDNO"_s,
          u"AND CREATE_RECNO1 BETWEEN :FIRSTRECNO AND :LASTRECNO"_s});
  FIdentityRange->Close();
  return *FIdentityRange;
}

int TSyncInTable::GetNextGeneratorValue() {
  if (!FTableDef.UsesGenerator())
    throw Exception(TableName() + u" does not have a generator."_s);
  if (!FGeneratorDataSet) {
    QStringList sql;
    FDM.SQLLibrary()->GeneratorSQLs().GetGeneratorNextValueSQL(FTableDef.GeneratorName(), sql);
    Make(FGeneratorDataSet, dstQuery, sql);
  }
  TDataSetWrapper& query = *FGeneratorDataSet;
  query.Close();
  query.Open();
  // No row or a null value throws after closing, so the statement stays reusable.
  if (query.Eof() || query.Fields(0).IsNull()) {
    query.Close();
    throw Exception(u"Failed to Get Next Generator Value From %1"_s.arg(FTableDef.GeneratorName()));
  }
  // The value is read as a large integer and narrowed to int.
  const int value = static_cast<int>(query.Fields(0).AsLargeInt());
  query.Close();
  return value;
}

QList<TFieldParamMap> TSyncInTable::BuildParamMaps(TDataSetWrapper& statement) {
  QList<TFieldParamMap> maps;
  QSet<QString> mapped;
  const TDSWParams& params = statement.Params();
  // First pass, in table order: allowed fields and SYNCMODDATETIME that are parameters, with cache
  // positions and, for generator links, their identity columns.
  for (qsizetype i = 0; i < FTableDef.Count(); ++i) {
    const TSyncField& field = FTableDef.Field(i);
    const QString& name = field.FieldName();
    if (!(field.IsAllowed() || name == u"SYNCMODDATETIME"_s) || !params.FindParam(name))
      continue;
    TFieldParamMap map{
        name, params.IndexOf(params.FindParam(name)), FInsertCache.IndexOf(name), &field, -1, -1};
    if (LinkedGeneratorTable(field)) {
      map.VPKCreateDBGuidNoIndex =
          FInsertCache.IndexOf(field.LinkFieldPrefix() + u"_CREATE_DBGUIDNO"_s);
      map.VPKCreateRecNo1Index =
          FInsertCache.IndexOf(field.LinkFieldPrefix() + u"_CREATE_RECNO1"_s);
    }
    maps.append(map);
    mapped.insert(name);
  }
  // Second pass: any other parameter must be AGENCY_LINKNO, a table field or a cache column, and
  // is mapped without a field.
  for (const QString& name : params.Names()) {
    if (mapped.contains(name))
      continue;
    if (name != u"AGENCY_LINKNO"_s && !FTableDef.FindField(name) && FInsertCache.IndexOf(name) < 0)
      throw Exception(
          u"Insert parameter unknown to table cache.  (Tablename=\"%1\"; Parameter Name=\"%2\")"_s
              .arg(TableName(), name));
    maps.append({name, params.IndexOf(params.FindParam(name)), FInsertCache.IndexOf(name), nullptr,
                 -1, -1});
  }
  return maps;
}

const QList<TFieldParamMap>& TSyncInTable::InsertParamMaps() {
  if (!FInsertParamMaps)
    FInsertParamMaps = BuildParamMaps(InsertSQLDataSet());
  return *FInsertParamMaps;
}

const QList<TFieldParamMap>& TSyncInTable::UpdateParamMaps() {
  if (!FUpdateParamMaps)
    FUpdateParamMaps = BuildParamMaps(UpdateSQLDataSet());
  return *FUpdateParamMaps;
}

void TSyncInTable::RunDummyUpdates(int agencyNo) {
  if (FDummyUpdateList.empty())
    return;
  if (FTableDef.PrimaryKeyCount() != 1)
    throw Exception(u"Cannot do a dummy update for %1.  PK count must be 1."_s.arg(TableName()));
  // The keys go in blocks: one request touches up to DummyUpdateRows parents, one after the
  // other in key order, as single updates would (a file of invoices has thousands).
  const QString key = FTableDef.PrimaryKey(0).FieldName();
  // The block text is built on every call, but Make uses it only when the statement is created.
  TDataSetWrapper& exec = Make(FDummyUpdateDataSet, dstExec, [&] {
    QStringList header{u"A INTEGER = :A"_s, u"N INTEGER = :N"_s};
    QStringList lines{u"AS BEGIN"_s};
    for (int r = 0; r < DummyUpdateRows; ++r) {
      header.append(u"K%1 TYPE OF COLUMN %2.%3 = :K%1"_s.arg(Num(r), TableName(), key));
      lines.append(
          u"  IF (N > %1) THEN UPDATE %2 SET %3=%3 WHERE %3=:K%1 AND AGENCY_LINKNO=:A;"_s.arg(
              Num(r), TableName(), key));
    }
    lines.append(u"END"_s);
    return QStringList{u"EXECUTE BLOCK ("_s + header.join(u", "_s) + u")"_s} + lines;
  }());
  exec.SetRowsAffectedWanted(false);  // a parent may be gone: nothing to count
  // std::set keeps the keys sorted and distinct.
  while (!FDummyUpdateList.empty()) {
    TDSWParams& params = exec.Params();
    // Parameter order is A (agency) at 0, N (rows used) at 1, then K0 onward from 2. Unused keys
    // are cleared so no earlier block's key is updated again.
    params.Items(0).SetAsInteger(agencyNo);
    int count = 0;
    for (auto it = FDummyUpdateList.begin();
         it != FDummyUpdateList.end() && count < DummyUpdateRows; ++it, ++count)
      params.Items(2 + count).SetAsInteger(*it);
    for (int r = count; r < DummyUpdateRows; ++r)
      params.Items(2 + r).Clear();
    params.Items(1).SetAsInteger(count);
    exec.ExecSQL();
    // The keys sent are exactly the first count in set order, so erasing them moves the next block
    // forward. With blocks of 100, 250 keys take requests of 100, 100 and 50.
    FDummyUpdateList.erase(FDummyUpdateList.begin(), std::next(FDummyUpdateList.begin(), count));
  }
}

}  // namespace qvpsync
