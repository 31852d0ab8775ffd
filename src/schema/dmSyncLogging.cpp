/*
 * Writes synchronization log rows through parameterized statements whose SQL comes from the SQL
 * library's sync-log helper, and reads the histories back for a list of partner identities. Each
 * writer gets its statement through Prepared, which builds a dataset wrapper once per member slot
 * and reuses it on every later call. The insert writers then call ClearParams, so no value from
 * the previous call reaches the next row. The update writers only close the dataset before
 * binding. GetLastSyncedInfo instead builds short-lived query wrappers and makes three passes:
 * last history numbers per identity, then export history, then import history, filling the
 * TSyncLastSyncedInfo objects it attaches to the caller's list.
 */
#include "schema/dmSyncLogging.h"

#include "Databases/DataAccess/DataConverter.h"
#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/SqlHelpers/SyncSQLLogHelper.h"
#include "Databases/SyncSQLLibrary.h"
#include "base/Exception.h"
#include "base/SyncLists.h"
#include "schema/dmGenerators.h"
#include "syncfile/SyncDateTime.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// An empty optional clears the parameter to null; a present value is written even when it is 0, so
// zero and absent stay distinct.
void SetNullableInt(TDataSetWrapper& dataSet, const QString& name, TNullableInt value) {
  TDSWParam& param = dataSet.ParamByName(name);
  if (value)
    param.SetAsInteger(*value);
  else
    param.Clear();
}

// Always touches exactly three parameters, prefix1 to prefix3; e.g. prefix LOCAL_RECNO with values
// {5} sets LOCAL_RECNO1 to 5 and nulls LOCAL_RECNO2 and LOCAL_RECNO3, and entries past the third
// are ignored.
void SetRecNos(TDataSetWrapper& dataSet, const QString& prefix, const TNullableIntArray& values) {
  for (int i = 0; i < 3; ++i)
    SetNullableInt(dataSet, prefix + QString::number(i + 1),
                   i < values.size() ? values.at(i) : TNullableInt());
}

// An empty text becomes null; callers bind through ParamByName directly where an empty text is to
// be written as an empty string.
void SetTextOrNull(TDataSetWrapper& dataSet, const QString& name, const QString& value) {
  TDSWParam& param = dataSet.ParamByName(name);
  if (value.isEmpty())
    param.Clear();
  else
    param.SetAsString(value);
}

}  // namespace

TdmSyncLogging::TdmSyncLogging(TCustomSync* aParent) : TdmSyncBaseData(aParent) {}

TdmSyncLogging::~TdmSyncLogging() = default;

QString TdmSyncLogging::GetActionName() const {
  return u"SYNCLOGGING"_s;
}

std::unique_ptr<TDataSetWrapper> TdmSyncLogging::MakeWrapper(int dataSetType,
                                                             const QStringList& sql) {
  // The factory picks the concrete wrapper for dataSetType; the SQL is only assigned here, nothing
  // is opened or executed.
  std::unique_ptr<TDataSetWrapper> wrapper = DataSetFactory()->MakeDataSetWrapper(dataSetType);
  wrapper->SetSQL(sql);
  return wrapper;
}

TDataSetWrapper& TdmSyncLogging::Prepared(std::unique_ptr<TDataSetWrapper>& slot, int dataSetType,
                                          TSQLGetter getter) {
  // The SQL is fetched through the member-pointer getter only while the slot is empty, so each
  // kept statement is built once and the same dataset is returned for the rest of the module's
  // life.
  if (!slot) {
    QStringList sql;
    (SQLLibrary()->SyncLogSQLs().*getter)(sql);
    slot = MakeWrapper(dataSetType, sql);
  }
  return *slot;
}

void TdmSyncLogging::ClearParams(TDataSetWrapper& dataSet) {
  dataSet.Close();
  // Parameters are walked by index, so any parameter that a writer does not bind stays null rather
  // than keeping the previous call's value.
  for (int i = 0; i < dataSet.Params().Count(); ++i)
    dataSet.Params().Items(i).Clear();
}

void TdmSyncLogging::PushIntoSyncChangeLog(int agencyNo, int tableIdNo,
                                           const TNullableIntArray& pLRecNo,
                                           const QDateTime& pSyncDt, TNullableInt pCguidno,
                                           const TNullableIntArray& pCRecNo, const QString& pUser,
                                           const QString& pLogAct, TNullableInt pSourceGuidNo) {
  // This kept insert is shared with BubbleUpSyncChangeLogRecords; both clear every parameter
  // first, so neither sees values left by the other.
  TDataSetWrapper& dataSet =
      Prepared(FSyncChangeLogInsert, dstExec, &TSyncSQLLogHelper::GetSyncChangeLogInsertSQL);
  ClearParams(dataSet);
  dataSet.ParamByName(u"SYNCTABLEID_LINKNO"_s).SetAsInteger(tableIdNo);
  SetRecNos(dataSet, u"LOCAL_RECNO"_s, pLRecNo);
  // An invalid date or a day count of zero or less skips this assignment, leaving the null set by
  // ClearParams.
  if (pSyncDt.isValid() && DateTimeToDayCount(pSyncDt) > 0)
    DataConverter()->DateTimeToParam(dataSet.ParamByName(u"SYNCMODDATETIME"_s), pSyncDt);
  SetNullableInt(dataSet, u"CREATE_DBGUIDNO"_s, pCguidno);
  SetRecNos(dataSet, u"CREATE_RECNO"_s, pCRecNo);
  // Unlike the nullable helpers, an empty user or action is written as an empty string, not null.
  dataSet.ParamByName(u"LOGINNAME"_s).SetAsString(pUser);
  dataSet.ParamByName(u"LOGACTION"_s).SetAsString(pLogAct);
  SetNullableInt(dataSet, u"SOURCE_DBGUIDNO"_s, pSourceGuidNo);
  dataSet.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  dataSet.ExecSQL();
}

void TdmSyncLogging::PushIntoSyncDeleteLog(int agencyNo, int tableIdNo, TNullableInt pCguidno,
                                           const TNullableIntArray& pCRecNo, const QString& pUser) {
  TDataSetWrapper& dataSet =
      Prepared(FSyncDeleteLogInsert, dstExec, &TSyncSQLLogHelper::GetSYNCDELETELOGInsertSQL);
  ClearParams(dataSet);
  dataSet.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  dataSet.ParamByName(u"SYNCTABLEID_LINKNO"_s).SetAsInteger(tableIdNo);
  SetNullableInt(dataSet, u"CREATE_DBGUIDNO"_s, pCguidno);
  SetRecNos(dataSet, u"CREATE_RECNO"_s, pCRecNo);
  dataSet.ParamByName(u"LOGINNAME"_s).SetAsString(pUser);
  dataSet.ExecSQL();
}

int TdmSyncLogging::BubbleUpSyncChangeLogRecords(TDataSetWrapper& rows, int agencyNo,
                                                 QList<int>* relogged) {
  // How a source column reaches its parameter; Agency ignores the column's value and writes
  // agencyNo instead.
  enum class TRule { Text, Integer, DateTime, Agency };
  struct TMapping {
    TDSWParam* Param;
    TDSWField* Field;
    TRule Rule;
  };
  // The parameter names each rule accepts; any other parameter in the insert SQL makes the method
  // throw before any row is written.
  static const QStringList TextParams{u"LOGINNAME"_s, u"LOGACTION"_s};
  static const QStringList IntegerParams{
      u"SYNCTABLEID_LINKNO"_s, u"LOCAL_RECNO1"_s,    u"LOCAL_RECNO2"_s,
      u"LOCAL_RECNO3"_s,       u"CREATE_DBGUIDNO"_s, u"CREATE_RECNO1"_s,
      u"CREATE_RECNO2"_s,      u"CREATE_RECNO3"_s,   u"SOURCE_DBGUIDNO"_s};

  TDataSetWrapper& dataSet =
      Prepared(FSyncChangeLogInsert, dstExec, &TSyncSQLLogHelper::GetSyncChangeLogInsertSQL);
  ClearParams(dataSet);
  QList<TMapping> mappings;
  // The mapping is built once from the insert's parameters, so the row loop only copies values.
  // Every parameter, AGENCY_LINKNO included, needs a column of the same name in rows: a missing
  // column gives an empty name here and the mismatch exception.
  for (int i = 0; i < dataSet.Params().Count(); ++i) {
    TDSWParam& param = dataSet.Params().Items(i);
    const QString& name = param.Name();
    TDSWField* field = rows.FindField(name);
    const QString column = field ? field->FieldName() : QString();
    if (column != name)
      throw Exception(
          u"Field mapping is invalid.  %1 should not be mapped to %2."_s.arg(name, column));
    TRule rule;
    if (TextParams.contains(name))
      rule = TRule::Text;
    else if (IntegerParams.contains(name))
      rule = TRule::Integer;
    else if (name == u"SYNCMODDATETIME"_s)
      rule = TRule::DateTime;
    else if (name == u"AGENCY_LINKNO"_s)
      rule = TRule::Agency;
    else
      throw Exception(
          u"Parameter %1 is not supported.  Please update method BubbleUpSyncChangeLogRecords."_s
              .arg(name));
    mappings.append({&param, field, rule});
  }

  // Resolved once before the loop and only when numbers are to be collected, so rows needs
  // SYNCCHANGELOGNO only in that case.
  TDSWField* logNo = relogged ? &rows.FieldByName(u"SYNCCHANGELOGNO"_s) : nullptr;
  int count = 0;
  // Starts at the caller's current row, not the first, and consumes rows up to Eof.
  for (; !rows.Eof(); rows.Next()) {
    for (const TMapping& m : mappings) {
      if (m.Rule == TRule::Agency) {
        m.Param->SetAsInteger(agencyNo);
      } else if (m.Field->IsNull()) {
        m.Param->Clear();
      } else if (m.Rule == TRule::Text) {
        m.Param->SetAsString(m.Field->AsString());
      } else if (m.Rule == TRule::Integer) {
        m.Param->SetAsInteger(m.Field->AsInteger());
      } else {
        DataConverter()->DateTimeToParam(*m.Param, m.Field->AsDateTime());
      }
    }
    // One insert per source row; e.g. three rows left after the current position give three
    // inserts, three numbers appended to relogged and a result of 3.
    dataSet.ExecSQL();
    // Appended only after its insert succeeded; if ExecSQL throws, the failing row's number is not
    // added and no count is returned.
    if (logNo)
      relogged->append(logNo->AsInteger());
    ++count;
  }
  return count;
}

void TdmSyncLogging::LogToSystemChangeLog(int agencyNo, const QString& logAction,
                                          TNullableInt recNo, const QString& description,
                                          const QString& fieldName, const QString& oldValue,
                                          const QString& newValue) {
  try {
    // Preparing and binding are inside the try too, so a failure to build the statement is
    // rethrown the same way as a failed execution.
    TDataSetWrapper& dataSet =
        Prepared(FChangeLogInsert, dstExec, &TSyncSQLLogHelper::GetCHANGELOGInsertSQL);
    ClearParams(dataSet);
    dataSet.ParamByName(u"TABLENAME"_s).SetAsString(u"-QVPSync-"_s);
    dataSet.ParamByName(u"LOGACTION"_s).SetAsString(logAction);
    SetNullableInt(dataSet, u"RECNO"_s, recNo);
    SetTextOrNull(dataSet, u"DESCRIPTION"_s, description);
    // FIELDNAME is written as given even when empty, unlike the three texts around it.
    dataSet.ParamByName(u"FIELDNAME"_s).SetAsString(fieldName);
    SetTextOrNull(dataSet, u"OLDVALUE"_s, oldValue);
    SetTextOrNull(dataSet, u"NEWVALUE"_s, newValue);
    dataSet.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
    dataSet.ExecSQL();
  } catch (const std::exception& e) {
    throw Exception(ExceptionMessage(e));
  }
}

int TdmSyncLogging::CreateImportRecord(const QString& impType, int agencyNo, int fromGuidNo,
                                       int startUpdateLogNo, int endUpdateLogNo) {
  // Checked before the generator is used, so a missing module consumes no number.
  if (!FdmGenerators)
    throw EDeveloperException(u"TdmSyncLogging needs the generator data module."_s);
  // The number is drawn before the insert, so an insert that fails still uses up a generator
  // value; the value is narrowed to int by the cast.
  const int impLogNo =
      static_cast<int>(FdmGenerators->GetNextGeneratorValue(u"SYNCIMPHISTORYNO_GEN"_s));
  TDataSetWrapper& dataSet =
      Prepared(FSyncImpHistoryInsert, dstExec, &TSyncSQLLogHelper::GetSYNCIMPHISTORYInsertSQL);
  ClearParams(dataSet);
  // The key is bound here rather than left to the database, which is how the method can return the
  // key of the row it inserted.
  dataSet.ParamByName(u"SYNCIMPHISTORYNO"_s).SetAsInteger(impLogNo);
  // The statements of both kinds write the type 'F' themselves.
  if (TDSWParam* type = dataSet.Params().FindParam(u"IMPTYPE"_s))
    type->SetAsString(impType);
  dataSet.ParamByName(u"REMOTE_SYNCDBGUID_LINKNO"_s).SetAsInteger(fromGuidNo);
  dataSet.ParamByName(u"REMOTE_BEGIN_SYNCCHANGELOGNO"_s).SetAsInteger(startUpdateLogNo);
  dataSet.ParamByName(u"REMOTE_END_SYNCCHANGELOGNO"_s).SetAsInteger(endUpdateLogNo);
  dataSet.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  dataSet.ExecSQL();
  return impLogNo;
}

void TdmSyncLogging::UpdateImportLog(int agencyNo, int impLogNo, int endUpLogNo, int insCount,
                                     int modCount, int delCount, int unresCount, int ignoredCount) {
  TDataSetWrapper& dataSet =
      Prepared(FUpdateImpLog, dstExec, &TSyncSQLLogHelper::GetUpdateImportLogSQL);
  // Unlike the inserts, parameters are not nulled first; each call overwrites the ones it names.
  dataSet.Close();
  dataSet.ParamByName(u"REMOTE_END_SYNCCHANGELOGNO"_s).SetAsInteger(endUpLogNo);
  dataSet.ParamByName(u"LOCAL_INSERTS"_s).SetAsInteger(insCount);
  dataSet.ParamByName(u"LOCAL_MODIFIES"_s).SetAsInteger(modCount);
  dataSet.ParamByName(u"LOCAL_DELETES"_s).SetAsInteger(delCount);
  dataSet.ParamByName(u"LOCAL_UNDELETES"_s).SetAsInteger(0);
  dataSet.ParamByName(u"LOCAL_UNRESOLVES"_s).SetAsInteger(unresCount);
  dataSet.ParamByName(u"LOCAL_IGNORES"_s).SetAsInteger(ignoredCount);
  // impLogNo identifies the import row; CreateImportRecord returns such numbers.
  dataSet.ParamByName(u"SYNCIMPHISTORYNO"_s).SetAsInteger(impLogNo);
  dataSet.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  dataSet.ExecSQL();
}

void TdmSyncLogging::UpdateResolvedImportLog(int agencyNo, int impLogNo, int resolvesCount) {
  TDataSetWrapper& dataSet =
      Prepared(FUpdateResolvesImpLog, dstExec, &TSyncSQLLogHelper::GetUpdateResolvesImportLogSQL);
  dataSet.Close();
  dataSet.ParamByName(u"LOCAL_RESOLVES"_s).SetAsInteger(resolvesCount);
  dataSet.ParamByName(u"SYNCIMPHISTORYNO"_s).SetAsInteger(impLogNo);
  dataSet.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  dataSet.ExecSQL();
}

void TdmSyncLogging::LogSyncExportHistory(int agencyNo, int toGUIDNo, int startLogNo,
                                          int endLogNo) {
  TDataSetWrapper& dataSet =
      Prepared(FSyncExpHistoryInsert, dstExec, &TSyncSQLLogHelper::GetSyncExpHistoryInsertSQL);
  dataSet.Close();
  dataSet.ParamByName(u"REMOTE_SYNCDBGUID_LINKNO"_s).SetAsInteger(toGUIDNo);
  dataSet.ParamByName(u"LOCAL_BEGIN_SYNCCHANGELOGNO"_s).SetAsInteger(startLogNo);
  dataSet.ParamByName(u"LOCAL_END_SYNCCHANGELOGNO"_s).SetAsInteger(endLogNo);
  dataSet.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  dataSet.ExecSQL();
}

void TdmSyncLogging::GetLastSyncedInfo(int agencyNo, TSyncGUIDList* guidList) {
  // Checked before any query runs, so a null list touches no dataset.
  if (!guidList)
    throw Exception(u"GUIDList cannot be nil"_s);
  TSyncSQLLogHelper& sqls = SQLLibrary()->SyncLogSQLs();

  // The numbers of the list's identities are passed to the SQL builder to shape the first query.
  QList<int> guidNos;
  for (int i = 0; i < guidList->Count(); ++i)
    guidNos.append(guidList->Guids(i).GuidNo());
  QStringList sql;
  sqls.GetLastSyncedInfoSQL(sql, guidNos);
  // A fresh wrapper per call, not one of the kept statements; it is released when the method
  // returns.
  auto query = MakeWrapper(dstQuery, sql);
  query->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  query->Open();
  for (; !query->Eof(); query->Next()) {
    // Rows for identities that are not in the list are skipped.
    const int index = guidList->IndexOfGuidNo(query->FieldByName(u"SYNCDBGUIDNO"_s).AsInteger());
    if (index < 0)
      continue;
    auto info = std::make_unique<TSyncLastSyncedInfo>(
        query->FieldByName(u"LAST_SYNCEXPHISTORYNO"_s).AsInteger(),
        query->FieldByName(u"LAST_SYNCIMPHISTORYNO"_s).AsInteger());
    // Stays 1 unless the import pass below finds this identity's import row.
    info->SetNextSyncInNo(1);
    // Replaces any info the item already had with the new object.
    guidList->Guids(index).SetLastSyncedInfo(std::move(info));
  }
  query->Close();

  // Export side: the newest export gives the next number; the newest older export that began
  // below it is the last one known to have arrived.
  sqls.GetSyncExpHistorySQL(sql);
  // One export query, closed and reopened with new parameters for each identity.
  auto exports = MakeWrapper(dstQuery, sql);
  QList<int> impLogNos;
  for (int i = 0; i < guidList->Count(); ++i) {
    TSyncGuidItem& item = guidList->Guids(i);
    TSyncLastSyncedInfo* info = item.LastSyncedInfo();
    if (!info)
      continue;
    // Positive import numbers are gathered here so one combined import query can serve every
    // identity.
    if (info->LastSyncImpHistoryNo() > 0)
      impLogNos.append(info->LastSyncImpHistoryNo());
    if (info->LastSyncExpHistoryNo() <= 0)
      continue;
    exports->Close();
    exports->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
    exports->ParamByName(u"REMOTE_SYNCDBGUID_LINKNO"_s).SetAsInteger(item.GuidNo());
    exports->ParamByName(u"SYNCEXPHISTORYNO"_s).SetAsInteger(info->LastSyncExpHistoryNo());
    exports->Open();
    // With no export row, the export-side values of info are left unset.
    if (exports->Eof())
      continue;
    // E.g. a newest export that ended at change-log 120 gives a next number of 121.
    info->SetNextSyncOutNo(exports->FieldByName(u"LOCAL_END_SYNCCHANGELOGNO"_s).AsInteger() + 1);
    info->SetLastSyncOutDate(exports->FieldByName(u"EXPDATETIME"_s).AsDateTime());
    const int newestBegin = exports->FieldByName(u"LOCAL_BEGIN_SYNCCHANGELOGNO"_s).AsInteger();
    // E.g. begins 101 (newest), 101, 81 in row order: the second row is not below 101, the third
    // is, so LastSuccessfulSyncOutNo becomes 81; if no row is lower, it stays unset.
    for (exports->Next(); !exports->Eof(); exports->Next()) {
      const int begin = exports->FieldByName(u"LOCAL_BEGIN_SYNCCHANGELOGNO"_s).AsInteger();
      if (begin < newestBegin) {
        info->SetLastSuccessfulSyncOutNo(begin);
        break;
      }
    }
  }
  exports->Close();

  // Import side.
  if (impLogNos.isEmpty())
    return;
  // One query for all gathered import numbers, instead of one per identity.
  sqls.GetSyncImpHistoryRecordsSQL(sql, &impLogNos);
  auto imports = MakeWrapper(dstQuery, sql);
  imports->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  imports->Open();
  for (; !imports->Eof(); imports->Next()) {
    const int remote = imports->FieldByName(u"REMOTE_SYNCDBGUID_LINKNO"_s).AsInteger();
    const int impNo = imports->FieldByName(u"SYNCIMPHISTORYNO"_s).AsInteger();
    for (int i = 0; i < guidList->Count(); ++i) {
      TSyncGuidItem& item = guidList->Guids(i);
      TSyncLastSyncedInfo* info = item.LastSyncedInfo();
      // A row counts only for an item with the same remote number and the exact import number
      // found in the first pass.
      if (item.GuidNo() != remote || !info || info->LastSyncImpHistoryNo() != impNo)
        continue;
      // E.g. a remote end of 75 gives a next incoming number of 76.
      info->SetNextSyncInNo(imports->FieldByName(u"REMOTE_END_SYNCCHANGELOGNO"_s).AsInteger() + 1);
      info->SetLastSyncInDate(imports->FieldByName(u"IMPDATETIME"_s).AsDateTime());
    }
  }
  imports->Close();
}

}  // namespace qvpsync
