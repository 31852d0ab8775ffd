/*
 * Builds the identity under which the unresolved log stores a record, either from an intake
 * table's insert or delete cache or from a key block, and runs the reads and writes on
 * SYNCUNRESOLVEDLOG through statements kept in a map by a text key. Each statement is made and
 * given its SQL on first use, then reused and rebound with the agency number every time it is
 * fetched. New entries can wait in a queue of one key count and be written together as one
 * multi-row block insert. The methods that query or change the log flush that queue first, so the
 * order of writes holds. FindActive skips its query when a set of first key values, read once and
 * then kept up to date by this object's own writes, shows that the record has no entry.
 */
#include "syncin/SyncInUnresolvedLog.h"

#include <QBuffer>

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/DataAccess/FieldTypes.h"
#include "Databases/SqlHelpers/SyncUnresolvedLogSQLHelper.h"
#include "Databases/SyncSQLLibrary.h"
#include "base/Exception.h"
#include "platform/Win1252.h"
#include "schema/SyncMetadata.h"
#include "schema/TableStatements.h"
#include "syncfile/SyncFileError.h"
#include "syncfile/SyncRecordBlocks.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncStreamWriter.h"
#include "syncin/SyncInClock.h"
#include "syncin/SyncInTable.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

QString Num(qsizetype value) {
  return QString::number(value);
}

// An absent value becomes a null parameter; the integer type is set before clearing, so the null
// parameter still has a type.
void SetOptInt(TDSWParam& param, const std::optional<int>& value) {
  if (value)
    param.SetAsInteger(*value);
  else {
    param.SetDataType(TFieldType::ftInteger);
    param.Clear();
  }
}

}  // namespace

// Only the first KeyCount key slots are written, and an absent value shows as "-". For example,
// table 5, guid 1 and one key with CreateRecNo 7 gives "5:1|7,-,-,-".
QString TUnresolvedIdentity::KeyText() const {
  QString text = Num(TableId) + u':' + Num(CreateDbGuidNo);
  for (int i = 0; i < KeyCount; ++i) {
    const auto part = [](const std::optional<int>& v) { return v ? Num(*v) : u"-"_s; };
    text += u'|' + part(CreateRecNo[i]) + u',' + part(LinkTableId[i]) + u',' + part(LinkGuidNo[i]) +
            u',' + part(LinkNo[i]);
  }
  return text;
}

// A generator table reads the creating database and one record number per key from the VPK
// columns. Any other table reads, for each key, either the linked row's creating database and
// first record number or the plain key value.
TUnresolvedIdentity IdentityFromCache(TSyncInTable& table, bool deleteMode) {
  const TSyncTableDef& def = table.TableDef();
  TSyncInCache& cache = deleteMode ? table.DeleteCache() : table.InsertCache();
  TUnresolvedIdentity id;
  id.TableId = def.SyncTableIDNo();
  id.KeyCount = int(def.PrimaryKeyCount());
  const auto need = [&](qsizetype index, const QString& what) {
    // An index of -1 (no such column in the cache layout) counts as a missing value and throws,
    // just like a null value.
    const std::optional<int> value = index >= 0 ? cache.IntValue(index) : std::nullopt;
    if (!value)
      throw Exception(u"The record of table %1 has no value for %2."_s.arg(def.TableName(), what));
    return *value;
  };
  // The VPK index list holds the database number at position 0 and key i at position i+1, so
  // KeyCount 2 needs indexes [guid, rec1, rec2].
  if (def.UsesGenerator()) {
    const QList<qsizetype>& indexes = table.VPKIndexes(deleteMode);
    id.CreateDbGuidNo = need(indexes.value(0, -1), u"CREATE_DBGUIDNO"_s);
    for (int i = 0; i < id.KeyCount; ++i)
      id.CreateRecNo[i] = need(indexes.value(i + 1, -1), u"CREATE_RECNO"_s + Num(i + 1));
    return id;
  }
  const QList<TPKFieldMap>& maps = table.PKFieldMaps(deleteMode);
  // Keys past the end of the field map list stay unset (nullopt) instead of throwing.
  for (int i = 0; i < id.KeyCount && i < maps.size(); ++i) {
    const TSyncField& key = def.PrimaryKey(i);
    if (key.LinkField())
      id.LinkTableId[i] = key.LinkField()->Parent().SyncTableIDNo();
    if (maps.at(i).UseVPK) {
      id.LinkGuidNo[i] =
          need(maps.at(i).CreateDBGuidNoIndex, key.LinkFieldPrefix() + u"_CREATE_DBGUIDNO"_s);
      id.LinkNo[i] =
          need(maps.at(i).CreateRecNo1Index, key.LinkFieldPrefix() + u"_CREATE_RECNO1"_s);
    } else {
      id.LinkNo[i] = need(maps.at(i).PKIndex, key.FieldName());
    }
  }
  return id;
}

// The integers are consumed in key order. A generator table takes the database number, then one
// per key; any other table takes a database number only for a key linked to a generator table,
// then the key value. For example, two keys, the first linked to a generator table, read [g1, n1,
// n2]. Extra integers are ignored and too few throws.
TUnresolvedIdentity IdentityFromKeyBlock(const TSyncTableDef& table, const TSyncKeyBlock& block) {
  TUnresolvedIdentity id;
  id.TableId = table.SyncTableIDNo();
  id.KeyCount = int(table.PrimaryKeyCount());
  const QList<std::int32_t>& ints = block.Integers;
  qsizetype at = 0;
  const auto next = [&]() -> int {
    if (at >= ints.size())
      throw Exception(u"The key of a record of table %1 is too short."_s.arg(table.TableName()));
    return ints.at(at++);
  };
  if (table.UsesGenerator()) {
    id.CreateDbGuidNo = next();
    for (int i = 0; i < id.KeyCount; ++i)
      id.CreateRecNo[i] = next();
    return id;
  }
  for (int i = 0; i < id.KeyCount; ++i) {
    const TSyncField& key = table.PrimaryKey(i);
    if (key.LinkField())
      id.LinkTableId[i] = key.LinkField()->Parent().SyncTableIDNo();
    if (LinkedGeneratorTable(key))
      id.LinkGuidNo[i] = next();
    id.LinkNo[i] = next();
  }
  return id;
}

// A negative width means no limit. If the last kept character is a high surrogate, the cut moves
// back one, so width 3 can give 2 characters.
QString CutToWidth(const QString& text, int width) {
  if (width < 0 || text.size() <= width)
    return text;
  qsizetype cut = width;
  if (cut > 0 && text.at(cut - 1).isHighSurrogate())
    --cut;
  return text.left(cut);
}

QString StorableErrorMsg(const QString& text, int width) {
  // The text is converted first and cut afterwards, so the width counts the characters as they
  // will be stored.
  return CutToWidth(Win1252ToString(StringToWin1252(text)), width);
}

// ---- statements -------------------------------------------------------------------------------

TSyncUnresolvedLogStatements::TSyncUnresolvedLogStatements(TDataSetFactory& factory,
                                                           TSyncSQLLibrary& library, int agencyNo)
    : FFactory(factory), FLibrary(library), FAgencyNo(agencyNo) {}

TSyncUnresolvedLogStatements::~TSyncUnresolvedLogStatements() = default;

// The SQL is set only when the key is first used; later calls ignore the sql argument, so a key
// must always stand for the same SQL text. The statement is closed here so that a query left open
// can be reopened.
TDataSetWrapper& TSyncUnresolvedLogStatements::Kept(const QString& key, int type,
                                                    const QStringList& sql) {
  std::unique_ptr<TDataSetWrapper>& slot = FKept[key];
  if (!slot) {
    slot = FFactory.MakeDataSetWrapper(type);
    slot->SetSQL(sql);
  }
  slot->Close();
  if (slot->Params().FindParam(u"AGENCY_LINKNO"_s))
    slot->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FAgencyNo);
  return *slot;
}

// The prefix selects one row's parameters in a block insert, for example "P0_". Parameters the
// statement lacks are skipped, but the table parameter must exist when withTable is set, because
// ParamByName is used for it. Absent identity values are bound as nulls.
void TSyncUnresolvedLogStatements::BindIdentity(TDataSetWrapper& query,
                                                const TUnresolvedIdentity& id, bool withTable,
                                                const QString& prefix) {
  TDSWParams& params = query.Params();
  if (withTable)
    params.ParamByName(prefix + u"SYNCTABLEID_LINKNO"_s).SetAsInteger(id.TableId);
  if (TDSWParam* p = params.FindParam(prefix + u"CREATE_SYNCDBGUID_LINKNO"_s))
    p->SetAsInteger(id.CreateDbGuidNo);
  for (int i = 0; i < id.KeyCount; ++i) {
    const QString n = Num(i + 1);
    if (TDSWParam* p = params.FindParam(prefix + u"CREATE_RECNO"_s + n))
      SetOptInt(*p, id.CreateRecNo[i]);
    if (TDSWParam* p = params.FindParam(prefix + u"LINKTABLEID"_s + n))
      SetOptInt(*p, id.LinkTableId[i]);
    if (TDSWParam* p = params.FindParam(prefix + u"LINKGUIDNO"_s + n))
      SetOptInt(*p, id.LinkGuidNo[i]);
    if (TDSWParam* p = params.FindParam(prefix + u"LINKNO"_s + n))
      SetOptInt(*p, id.LinkNo[i]);
  }
}

namespace {

// The lookup of a record's active entries. The order by entry number makes "the first entry that
// fits, else the last one" the same on every run.
QStringList EntryLookupSQL(const TSyncTableDef& table, const TUnresolvedIdentity& id,
                           bool eofOnly) {
  // For tables without a generator, the linked table number is written into the SQL text rather
  // than bound, and a database-number condition is added only when that value is present.
  // LookupKey therefore has to tell these variants apart.
  QStringList sql{u"SELECT"_s,
                  u"SYNCUNRESOLVEDLOGNO,"_s,
                  u"SYNCMODDATETIME,"_s,
                  u"LOGACTION,"_s,
                  u"QVPVERSIONNO,"_s,
                  u"ZNWVERSIONNO"_s,
                  u"FROM"_s,
                  u"SYNCUNRESOLVEDLOG"_s,
                  u"WHERE"_s,
                  u"AGENCY_LINKNO=:AGENCY_LINKNO"_s,
                  u"AND STATUS='A'"_s,
                  u"AND SYNCTABLEID_LINKNO=:SYNCTABLEID_LINKNO"_s};
  if (eofOnly)
    sql << u"AND LOGACTION='N'"_s;
  if (table.UsesGenerator()) {
    sql << u"AND CREATE_SYNCDBGUID_LINKNO=:CREATE_SYNCDBGUID_LINKNO"_s;
    for (int i = 1; i <= id.KeyCount; ++i)
      sql << u"AND CREATE_RECNO%1=:CREATE_RECNO%1"_s.arg(i);
  } else {
    for (int i = 1; i <= id.KeyCount; ++i) {
      if (id.LinkTableId[i - 1])
        sql << u"AND LINKTABLEID%1=%2"_s.arg(i).arg(*id.LinkTableId[i - 1]);
      if (id.LinkGuidNo[i - 1])
        sql << u"AND LINKGUIDNO%1=:LINKGUIDNO%1"_s.arg(i);
      sql << u"AND LINKNO%1=:LINKNO%1"_s.arg(i);
    }
  }
  sql << u"ORDER BY SYNCUNRESOLVEDLOGNO"_s;
  return sql;
}

// The key encodes everything that changes the SQL: the mode, the table and, for each key of a
// table without a generator, its linked table and whether a database-number condition is present.
// For example, table 12 with one key linked to table 4 with a database number gives "FIND:12:4g".
QString LookupKey(const TSyncTableDef& table, const TUnresolvedIdentity& id, bool eofOnly) {
  QString key = (eofOnly ? u"EOF:"_s : u"FIND:"_s) + Num(table.SyncTableIDNo());
  if (!table.UsesGenerator())
    for (int i = 0; i < id.KeyCount; ++i)
      key += u':' + (id.LinkTableId[i] ? Num(*id.LinkTableId[i]) : u"-"_s) +
             (id.LinkGuidNo[i] ? u"g"_s : u""_s);
  return key;
}

}  // namespace

QList<TUnresolvedEntryRef> TSyncUnresolvedLogStatements::FindActive(const TSyncTableDef& table,
                                                                    const TUnresolvedIdentity& id) {
  // The queue is flushed before the scan because NoteKnownKeys does nothing until the set exists;
  // waiting entries must be in the database for the scan to see them.
  if (!FKnownKeys) {
    Flush();
    FKnownKeys.emplace();
    TDataSetWrapper& scan =
        Kept(u"KNOWNKEYS"_s, dstQuery,
             {u"SELECT SYNCTABLEID_LINKNO, CREATE_RECNO1, LINKNO1 FROM SYNCUNRESOLVEDLOG"_s,
              u"WHERE AGENCY_LINKNO=:AGENCY_LINKNO AND STATUS='A'"_s});
    scan.Open();
    for (; !scan.Eof(); scan.Next()) {
      const int tableId = scan.Fields(0).AsInteger();
      if (!scan.Fields(1).IsNull())
        FKnownKeys->RecNo1[tableId].insert(scan.Fields(1).AsInteger());
      if (!scan.Fields(2).IsNull())
        FKnownKeys->LinkNo1[tableId].insert(scan.Fields(2).AsInteger());
    }
    scan.Close();
  }
  // The lookup requires CREATE_RECNO1 (tables with a generator) or LINKNO1 to be equal.
  const std::optional<int>& first = table.UsesGenerator() ? id.CreateRecNo[0] : id.LinkNo[0];
  const auto& known = table.UsesGenerator() ? FKnownKeys->RecNo1 : FKnownKeys->LinkNo1;
  if (first) {
    const auto values = known.find(id.TableId);
    if (values == known.end() || !values->second.contains(*first))
      return {};
  }
  // The queue is flushed so that entries added but not yet written are found by the query.
  Flush();
  TDataSetWrapper& query =
      Kept(LookupKey(table, id, false), dstQuery, EntryLookupSQL(table, id, false));
  BindIdentity(query, id, true);
  query.Open();
  QList<TUnresolvedEntryRef> entries;
  for (; !query.Eof(); query.Next()) {
    TUnresolvedEntryRef entry;
    entry.LogAction = query.Fields(2).AsString().trimmed();
    // Deviation: the end-of-file register kept in the log (CACHEEOFINDB) is no entry of the
    // record: it goes at the end of the file, and the register in memory is not seen here either.
    if (entry.LogAction == u"N"_s)
      continue;
    entry.UnresolvedLogNo = query.Fields(0).AsInteger();
    entry.SyncModDateTime = ClockField(query.Fields(1));
    entry.QVPVersionNo = query.Fields(3).AsString().trimmed();
    entry.ZNWVersionNo = query.Fields(4).AsString().trimmed();
    entries.append(entry);
  }
  query.Close();
  return entries;
}

// Unlike the FindActive lookup, every identity column is compared, with IS NULL for absent values.
// The key records that null pattern ('+' present, '0' null), giving one statement per pattern; one
// key with only LinkNo present gives "EOFID000+". The lowest entry number wins.
std::optional<int> TSyncUnresolvedLogStatements::FindEofEntry(const TUnresolvedIdentity& id) {
  Flush();
  // The register form in the database needs only the identity columns, whatever the table.
  TDataSetWrapper* query = nullptr;
  QStringList sql{u"SELECT SYNCUNRESOLVEDLOGNO FROM SYNCUNRESOLVEDLOG"_s,
                  u"WHERE AGENCY_LINKNO=:AGENCY_LINKNO AND STATUS='A' AND LOGACTION='N'"_s,
                  u"AND SYNCTABLEID_LINKNO=:SYNCTABLEID_LINKNO"_s,
                  u"AND CREATE_SYNCDBGUID_LINKNO=:CREATE_SYNCDBGUID_LINKNO"_s};
  QString key = u"EOFID"_s;
  for (int i = 1; i <= id.KeyCount; ++i) {
    const auto add = [&](const QString& column, const std::optional<int>& value) {
      if (value) {
        sql << u"AND %1%2=:%1%2"_s.arg(column).arg(i);
        key += u'+';
      } else {
        sql << u"AND %1%2 IS NULL"_s.arg(column).arg(i);
        key += u'0';
      }
    };
    add(u"CREATE_RECNO"_s, id.CreateRecNo[i - 1]);
    add(u"LINKTABLEID"_s, id.LinkTableId[i - 1]);
    add(u"LINKGUIDNO"_s, id.LinkGuidNo[i - 1]);
    add(u"LINKNO"_s, id.LinkNo[i - 1]);
  }
  sql << u"ORDER BY SYNCUNRESOLVEDLOGNO"_s;
  query = &Kept(key, dstQuery, sql);
  BindIdentity(*query, id, true);
  query->Open();
  std::optional<int> found;
  if (!query->Eof())
    found = query->Fields(0).AsInteger();
  query->Close();
  return found;
}

namespace {

// SenderGuidNo fills both the action source and the sender columns.
void BindValues(TDataSetWrapper& statement, const TUnresolvedEntryValues& values,
                const QString& prefix = {}) {
  TDSWParams& params = statement.Params();
  params.ParamByName(prefix + u"SYNCMODDATETIME"_s).SetValue(ClockParam(values.SyncModDateTime));
  params.ParamByName(prefix + u"SYNCMODDATETIME"_s).SetDataType(TFieldType::ftDateTime);
  params.ParamByName(prefix + u"LOGACTION"_s).SetAsString(values.LogAction);
  params.ParamByName(prefix + u"ACTIONSOURCE_GUID_LINKNO"_s).SetAsInteger(values.SenderGuidNo);
  params.ParamByName(prefix + u"FROMGUID_LINKNO"_s).SetAsInteger(values.SenderGuidNo);
  params.ParamByName(prefix + u"FROMSYNCCHANGELOGNO"_s).SetAsInteger(values.FromChangeLogNo);
  params.ParamByName(prefix + u"ZNWVERSIONNO"_s).SetAsString(values.ZNWVersionNo);
  params.ParamByName(prefix + u"QVPVERSIONNO"_s).SetAsString(values.QVPVersionNo);
  TDSWParam& data = params.ParamByName(prefix + u"UNRESOLVEDDATA"_s);
  // Only an absent Data gives a null blob; a present array is loaded as it is, even when empty.
  if (values.Data) {
    data.LoadFromBytes(*values.Data, TFieldType::ftBlob);
  } else {
    data.SetDataType(TFieldType::ftBlob);
    data.Clear();
  }
}

}  // namespace

// The queue is flushed first so that waiting entries are written before this one.
void TSyncUnresolvedLogStatements::Insert(const TUnresolvedIdentity& id,
                                          const TUnresolvedEntryValues& values) {
  Flush();
  WriteNow(id, values);
  NoteKnownKeys(id);
}

void TSyncUnresolvedLogStatements::Add(const TUnresolvedIdentity& id,
                                       const TUnresolvedEntryValues& values) {
  // Key counts are compared after raising 0 to 1, as the statements are chosen, so counts 0 and 1
  // share a queue.
  if (!FWaiting.empty() && std::max(1, FWaiting.front().Id.KeyCount) != std::max(1, id.KeyCount))
    Flush();
  FWaiting.push_back({id, values});
  NoteKnownKeys(id);
  if (std::ssize(FWaiting) >= InsertBlockRows)
    Flush();
}

void TSyncUnresolvedLogStatements::Flush() {
  if (FWaiting.empty())
    return;
  // The queue is emptied before any write, so entries whose write throws are not left waiting.
  const std::vector<TWaitingEntry> waiting = std::exchange(FWaiting, {});
  const int keyCount = std::max(1, waiting.front().Id.KeyCount);
  // One statement of a fixed width, made and prepared once per key count; rows past N_ROWS stay
  // null.
  const QString key = u"INSERTBLOCK"_s + Num(keyCount);
  QStringList sql;
  const bool made = FKept.contains(key);
  // A single entry, or a block SQL the library cannot supply before the statement exists, uses
  // row-by-row inserts. Once the block statement exists, its kept SQL is used and the empty sql is
  // ignored.
  if (waiting.size() == 1 ||
      (!made && !FLibrary.SyncUnresolvedLogSQLs().GetInsertUnresolvedLogBlockSQL(
                    sql, keyCount, InsertBlockRows))) {
    for (const TWaitingEntry& entry : waiting)
      WriteNow(entry.Id, entry.Values);
    return;
  }
  TDataSetWrapper& block = Kept(key, dstExec, sql);
  TDSWParams& params = block.Params();
  // Every parameter named with 'P' is cleared, so rows from a larger earlier block do not stay
  // set. After 16 rows and then 3, P3_ to P15_ are null.
  for (int i = 0; i < params.Count(); ++i)
    if (params.Items(i).Name().startsWith(u'P'))
      params.Items(i).Clear();
  for (std::size_t r = 0; r < waiting.size(); ++r) {
    const QString prefix = u"P%1_"_s.arg(r);
    BindIdentity(block, waiting[r].Id, true, prefix);
    BindValues(block, waiting[r].Values, prefix);
    block.ParamByName(prefix + u"ERRORMSG"_s)
        .SetAsString(StorableErrorMsg(waiting[r].Values.ErrorMsg, ErrorMsgWidth()));
  }
  block.ParamByName(u"N_ROWS"_s).SetAsInteger(static_cast<int>(waiting.size()));
  block.ExecSQL();
}

void TSyncUnresolvedLogStatements::WriteNow(const TUnresolvedIdentity& id,
                                            const TUnresolvedEntryValues& values) {
  // The SQL is fetched on every call, but Kept uses it only the first time for each key count.
  const int keyCount = std::max(1, id.KeyCount);
  QStringList sql;
  FLibrary.SyncUnresolvedLogSQLs().GetInsertUnresolvedLogSQL(sql, keyCount);
  TDataSetWrapper& statement = Kept(u"INSERT"_s + Num(keyCount), dstExec, sql);
  BindIdentity(statement, id, true);
  BindValues(statement, values);
  statement.ParamByName(u"ERRORMSG"_s)
      .SetAsString(StorableErrorMsg(values.ErrorMsg, ErrorMsgWidth()));
  statement.ExecSQL();
}

// This keeps the FindActive filter in step with this object's own inserts. Before the first scan,
// nothing is kept, since the scan will read these entries.
void TSyncUnresolvedLogStatements::NoteKnownKeys(const TUnresolvedIdentity& id) {
  if (!FKnownKeys)
    return;
  if (id.CreateRecNo[0])
    FKnownKeys->RecNo1[id.TableId].insert(*id.CreateRecNo[0]);
  if (id.LinkNo[0])
    FKnownKeys->LinkNo1[id.TableId].insert(*id.LinkNo[0]);
}

// Only the entry's values are rewritten; its identity and ERRORMSG are left as they are.
void TSyncUnresolvedLogStatements::Update(int unresolvedLogNo,
                                          const TUnresolvedEntryValues& values) {
  Flush();
  QStringList sql;
  FLibrary.SyncUnresolvedLogSQLs().GetUpdateUnresolvedLogSQL(sql);
  TDataSetWrapper& statement = Kept(u"UPDATE"_s, dstExec, sql);
  statement.ParamByName(u"SYNCUNRESOLVEDLOGNO"_s).SetAsInteger(unresolvedLogNo);
  BindValues(statement, values);
  statement.ExecSQL();
}

void TSyncUnresolvedLogStatements::Delete(int unresolvedLogNo) {
  Flush();
  QStringList sql;
  FLibrary.SyncUnresolvedLogSQLs().GetDeleteUnresolvedLogRecordSQL(sql);
  TDataSetWrapper& statement = Kept(u"DELETE"_s, dstExec, sql);
  statement.ParamByName(u"SYNCUNRESOLVEDLOGNO"_s).SetAsInteger(unresolvedLogNo);
  statement.ExecSQL();
}

// Each run binds 64 numbers, and a short last run fills its free positions with its own first
// number. For example, 70 numbers run 0–63, then 64–69 with position 64 repeated 58 times. An
// empty list runs nothing.
void TSyncUnresolvedLogStatements::Delete(const QList<int>& unresolvedLogNos) {
  Flush();
  // One statement of a fixed width, prepared once; a short chunk repeats its first number.
  constexpr int Width = 64;
  QStringList sql;
  FLibrary.SyncUnresolvedLogSQLs().GetDeleteUnresolvedLogRecordsSQL(sql, Width);
  for (qsizetype start = 0; start < unresolvedLogNos.size(); start += Width) {
    TDataSetWrapper& statement = Kept(u"DELETEMANY"_s, dstExec, sql);
    for (int i = 0; i < Width; ++i) {
      const qsizetype at = start + i < unresolvedLogNos.size() ? start + i : start;
      statement.ParamByName(u"NO%1"_s.arg(i + 1)).SetAsInteger(unresolvedLogNos.at(at));
    }
    statement.ExecSQL();
  }
}

void TSyncUnresolvedLogStatements::PurgeEofRecords() {
  Flush();
  QStringList sql;
  FLibrary.SyncUnresolvedLogSQLs().GetPurgeEofRecordsFromUnresolvedLogSQL(sql);
  Kept(u"PURGE"_s, dstExec, sql).ExecSQL();
}

// 128 is stored before the query, so a failed, empty or non-positive read keeps it and is not
// retried. The character length is used when set; otherwise the field length is used.
int TSyncUnresolvedLogStatements::ErrorMsgWidth() {
  if (!FErrorMsgWidth) {
    FErrorMsgWidth = 128;
    try {
      TDataSetWrapper& query = Kept(
          u"WIDTH"_s, dstQuery,
          {u"SELECT F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH FROM RDB$RELATION_FIELDS RF"_s,
           u"JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME=RF.RDB$FIELD_SOURCE"_s,
           u"WHERE RF.RDB$RELATION_NAME='SYNCUNRESOLVEDLOG' AND RF.RDB$FIELD_NAME='ERRORMSG'"_s});
      query.Open();
      if (!query.Eof()) {
        const int width =
            query.Fields(0).IsNull() ? query.Fields(1).AsInteger() : query.Fields(0).AsInteger();
        if (width > 0)
          FErrorMsgWidth = width;
      }
      query.Close();
    } catch (const std::exception&) {
      // Another kind of catalogue: keep the documented width.
    }
  }
  return *FErrorMsgWidth;
}

}  // namespace qvpsync
