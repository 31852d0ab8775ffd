/*
 * Reads a refresh list and, for each line that names an insert or update of a row present here,
 * writes one "U" change-log row so the row goes out again. Each line is split on tabs into fifteen
 * positions. The table definition is found by its identity number. The row is then looked up
 * either by its creation identity (tables with a generator) or by its keys, where a key that links
 * to a generator table is first turned into the local key through the applier. Lines that cannot
 * be read or whose row is absent become warnings and count as not pushed. PushRefreshRequests runs
 * one TRefreshPusher over every line.
 */
#include "syncin/SyncInRefreshList.h"

#include <optional>

#include "Databases/DataAccess/DataSetWrapper.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "log/BaseLog.h"
#include "schema/SyncMetadata.h"
#include "schema/TableStatements.h"
#include "schema/dmSyncLogging.h"
#include "syncin/SyncInApplier.h"
#include "syncin/SyncInClock.h"
#include "syncin/SyncInTable.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Positions of a refresh line (the order of the sender's unresolved-log columns).
constexpr int TableIdAt = 0;
// The record's creation identity: the database number here, then CREATE_RECNO1..3 at positions 2,
// 3 and 4.
constexpr int CreateGuidAt = 1;
constexpr int CreateRecNoAt = 2;  // three positions
// Key i's three values sit at 5+3i, 6+3i and 7+3i: for the third key (i=2) they are 11, 12 and 13,
// so the action lands at 14 and a line has 15 positions.
constexpr int LinksAt = 5;        // per key: LINKTABLEID, LINKGUIDNO, LINKNO
constexpr int ActionAt = 14;
constexpr int Positions = 15;
constexpr int MaxKeys = 3;

// QStringList::value gives an empty string past the end, and an empty or non-numeric text fails
// toInt, so both come back as no value rather than zero.
std::optional<int> IntAt(const QStringList& parts, int at) {
  bool ok = false;
  const int value = parts.value(at).trimmed().toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

// The row a refresh line names, found here.
struct TRefreshRow {
  // One entry per primary key in key order; an entry stays null where the local key field is null.
  TNullableIntArray LocalKeys;
  std::optional<QDateTime> SyncModDateTime;
  TNullableInt CreateGuidNo;
  TNullableIntArray CreateRecNos;
};

// Holds only references: the applier, metadata, logging and context must outlive every Push call.
class TRefreshPusher {
public:
  TRefreshPusher(TSyncInApplier& applier, TSyncMetaData& metaData, TdmSyncLogging& logging,
                 const TSyncInRefreshContext& context)
      : FApplier(applier), FMetaData(metaData), FLogging(logging), FContext(context) {}

  bool Push(const QString& line) {
    const QStringList parts = line.split(u'\t');
    // A line with too many or too few tabs is dropped without a warning.
    if (parts.size() != Positions)
      return false;
    const QString action = parts.at(ActionAt).trimmed();
    // Only inserts and updates are refreshed; any other action is passed over silently.
    if (action != u"I"_s && action != u"U"_s)
      return false;
    const std::optional<int> tableId = IntAt(parts, TableIdAt);
    // A table this database does not synchronize is as unusable as an identity that is no number.
    TSyncTableDef* def = tableId ? FMetaData.SyncTables().FindTableDefByID(*tableId) : nullptr;
    // More than three keys cannot be named, because a line carries at most three record numbers
    // and three key links.
    if (!def || def->PrimaryKeyCount() < 1 || def->PrimaryKeyCount() > MaxKeys) {
      Warn(FormatMsg(u"SyncTableID is not valid.  (Value = \"%1\")"_s, parts.at(TableIdAt)));
      return false;
    }
    QStringList keyLines;
    std::optional<TRefreshRow> row;
    // A lookup that throws is reported like a missing row: its message joins the key lines of the
    // warning.
    try {
      row = def->UsesGenerator() ? FindByIdentity(*def, parts, keyLines)
                                 : FindByKeys(*def, parts, keyLines);
    } catch (const std::exception& e) {
      keyLines.append(ExceptionMessage(e));
      row.reset();
    }
    if (!row) {
      QString keys;
      for (const QString& keyLine : keyLines)
        keys += u"\r\n"_s + keyLine;
      Warn(FormatMsg(u"Cannot Refresh Record.\r\nTablename: %1%2"_s, def->TableName(), keys));
      return false;
    }
    // The row is logged as an update by SYNCUSER with this database's own identity as its source,
    // its clock taken as local time.
    FLogging.PushIntoSyncChangeLog(FContext.AgencyNo, def->SyncTableIDNo(), row->LocalKeys,
                                   ClockAsLocal(row->SyncModDateTime), row->CreateGuidNo,
                                   row->CreateRecNos, u"SYNCUSER"_s, u"U"_s, FContext.MyGuidNo);
    return true;
  }

private:
  // Without a log, warnings are dropped.
  void Warn(const QString& text) {
    if (FContext.Log)
      FContext.Log->AddWarning(FContext.ActionName, text);
  }

  // A table with a generator: by CREATE_DBGUIDNO and CREATE_RECNO1..k.
  std::optional<TRefreshRow> FindByIdentity(TSyncTableDef& def, const QStringList& parts,
                                            QStringList& keyLines) {
    const int k = static_cast<int>(def.PrimaryKeyCount());
    const std::optional<int> guid = IntAt(parts, CreateGuidAt);
    // Each key line is added before its value is checked, so the warning shows the text exactly as
    // received, numeric or not.
    keyLines.append(FormatMsg(u"%1: %2"_s, u"CREATE_DBGUIDNO"_s, parts.at(CreateGuidAt)));
    QList<std::optional<int>> recNos;
    bool complete = guid.has_value();
    for (int i = 0; i < k; ++i) {
      recNos.append(IntAt(parts, CreateRecNoAt + i));
      keyLines.append(FormatMsg(u"%1: %2"_s, u"CREATE_RECNO"_s + QString::number(i + 1),
                                parts.at(CreateRecNoAt + i)));
      complete = complete && recNos.last().has_value();
    }
    // One unreadable part is enough to give up, which Push then reports as a record it cannot
    // refresh.
    if (!complete)
      return std::nullopt;
    // The statement selects SYNCMODDATETIME first and then the keys in order, so the clock is
    // Fields(0) and key i is Fields(i+1).
    TDataSetWrapper& query = FApplier.SyncInTable(def.TableName()).SelectPrimaryKeyByVPKDataSet();
    query.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FContext.AgencyNo);
    query.ParamByName(u"CREATE_DBGUIDNO"_s).SetAsInteger(*guid);
    for (int i = 0; i < k; ++i)
      query.ParamByName(u"CREATE_RECNO"_s + QString::number(i + 1)).SetAsInteger(*recNos.at(i));
    query.Open();
    std::optional<TRefreshRow> row;
    if (!query.Eof()) {
      row.emplace();
      row->SyncModDateTime = ClockField(query.Fields(0));
      row->CreateGuidNo = *guid;
      for (int i = 0; i < k; ++i) {
        const TDSWField& key = query.Fields(i + 1);
        row->LocalKeys.append(key.IsNull() ? std::nullopt : std::optional<int>(key.AsInteger()));
        row->CreateRecNos.append(*recNos.at(i));
      }
    }
    query.Close();
    return row;
  }

  // Other tables: by their keys, a key that links to a table with a generator being the local
  // key of the row that identity names here.
  std::optional<TRefreshRow> FindByKeys(TSyncTableDef& def, const QStringList& parts,
                                        QStringList& keyLines) {
    const int k = static_cast<int>(def.PrimaryKeyCount());
    QList<int> keys;
    bool complete = true;
    for (int i = 0; i < k; ++i) {
      const TSyncField& key = def.PrimaryKey(i);
      // For the second key (i=1) the link's database number is read at 9 and its record number at
      // 10.
      const QString& guidText = parts.at(LinksAt + 3 * i + 1);
      const QString& noText = parts.at(LinksAt + 3 * i + 2);
      const std::optional<int> no = IntAt(parts, LinksAt + 3 * i + 2);
      // A key that points at a generator table arrives as that record's identity and is translated
      // to the key it has here.
      if (LinkedGeneratorTable(key)) {
        const std::optional<int> guid = IntAt(parts, LinksAt + 3 * i + 1);
        keyLines.append(FormatMsg(u"%1: %2"_s, key.FieldName(), guidText + u'_' + noText));
        const std::optional<int> local =
            guid && no ? FApplier.GetLinkNo(key, guid, no, nullptr) : std::nullopt;
        complete = complete && local.has_value();
        // The zero is only a placeholder: an incomplete key set returns before the query runs.
        keys.append(local.value_or(0));
      } else {
        keyLines.append(FormatMsg(u"%1: %2"_s, key.FieldName(), noText));
        complete = complete && no.has_value();
        keys.append(no.value_or(0));
      }
    }
    if (!complete)
      return std::nullopt;
    // This query's columns are SYNCMODDATETIME, CREATE_DBGUIDNO, then CREATE_RECNO1..k, which
    // fixes the field positions read below.
    TDataSetWrapper& query = FApplier.SyncInTable(def.TableName()).SelectVPKByPrimaryKeyDataSet();
    query.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FContext.AgencyNo);
    for (int i = 0; i < k; ++i)
      query.ParamByName(def.PrimaryKey(i).FieldName()).SetAsInteger(keys.at(i));
    query.Open();
    std::optional<TRefreshRow> row;
    if (!query.Eof()) {
      row.emplace();
      row->SyncModDateTime = ClockField(query.Fields(0));
      // The identity as this row carries it; a row without one is named by its keys, as the
      // records of such tables are sent.
      const TDSWField& guid = query.Fields(1);
      row->CreateGuidNo = guid.IsNull() ? 1 : guid.AsInteger();
      for (int i = 0; i < k; ++i) {
        const TDSWField& recNo = query.Fields(2 + i);
        row->LocalKeys.append(keys.at(i));
        // Example: local key 42 whose CREATE_RECNO1 is null gives database number 1 and record
        // number 42.
        row->CreateRecNos.append(recNo.IsNull() ? keys.at(i) : recNo.AsInteger());
      }
    }
    query.Close();
    return row;
  }

  TSyncInApplier& FApplier;
  TSyncMetaData& FMetaData;
  TdmSyncLogging& FLogging;
  const TSyncInRefreshContext& FContext;
};

}  // namespace

// Returns how many lines produced a change-log row; a line that fails never stops the lines after
// it.
int PushRefreshRequests(const QStringList& lines, TSyncInApplier& applier, TSyncMetaData& metaData,
                        TdmSyncLogging& logging, const TSyncInRefreshContext& context) {
  TRefreshPusher pusher(applier, metaData, logging, context);
  int pushed = 0;
  for (const QString& line : lines)
    pushed += pusher.Push(line) ? 1 : 0;
  return pushed;
}

}  // namespace qvpsync
