#include "syncout/dmSyncOut.h"

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/SqlHelpers/SyncOutSQLHelper.h"
#include "Databases/SqlHelpers/SyncSQLLogHelper.h"
#include "Databases/SqlHelpers/SyncUnresolvedLogSQLHelper.h"
#include "Databases/SyncSQLLibrary.h"
#include "framework/Exception.h"
#include "schema/SyncMetadata.h"
#include "syncout/VPKCacheList.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TdmSyncOut::TdmSyncOut(TCustomSync* aParent) : TdmSyncBaseData(aParent) {}

TdmSyncOut::~TdmSyncOut() = default;

QString TdmSyncOut::GetActionName() const { return u"SYNCOUT"_s; }

std::unique_ptr<TDataSetWrapper> TdmSyncOut::OpenChangeQuery(const TSyncTableDef& table,
                                                             int agencyNo, int startLogNo) {
  QStringList sql;
  table.BuildSelectSQLForTableUsingVPK(sql);
  std::unique_ptr<TDataSetWrapper> query = DataSetFactory()->MakeDataSetWrapper(dstQuery);
  query->SetSQL(sql);
  query->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  query->ParamByName(u"SYNCCHANGELOGNO"_s).SetAsInteger(startLogNo);
  query->Open();
  return query;
}

void TdmSyncOut::LoadCache(const QStringList& sql, int agencyNo, TVPKCacheList& cache) {
  cache.Clear();
  std::unique_ptr<TDataSetWrapper> query = DataSetFactory()->MakeDataSetWrapper(dstQuery);
  query->SetSQL(sql);
  query->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  query->Open();
  cache.LoadFromDataSet(*query);
  query->Close();
}

void TdmSyncOut::LoadMarketingCategories(int agencyNo, TVPKCacheList& cache) {
  QStringList sql;
  SQLLibrary()->SyncOutSQLs().GetMarketingCategorySQL(sql);
  LoadCache(sql, agencyNo, cache);
}

void TdmSyncOut::LoadMarketingCodes(int agencyNo, TVPKCacheList& cache) {
  QStringList sql;
  SQLLibrary()->SyncOutSQLs().GetMarketingCodeSQL(sql);
  LoadCache(sql, agencyNo, cache);
}

void TdmSyncOut::LoadMoreFieldCategories(const QString& tableName, int agencyNo,
                                         TVPKCacheList& cache) {
  QStringList sql;
  SQLLibrary()->SyncOutSQLs().GetMoreFieldsSQL(sql, tableName);
  LoadCache(sql, agencyNo, cache);
}

namespace {

std::optional<TSyncDeleteEntryVPK> FirstIdentity(TDataSetWrapper& query) {
  std::optional<TSyncDeleteEntryVPK> entry;
  if (!query.Eof()) {
    const TDSWField& guidNo = query.FieldByName(u"CREATE_DBGUIDNO"_s);
    const TDSWField& recNo = query.FieldByName(u"CREATE_RECNO1"_s);
    entry = TSyncDeleteEntryVPK{
        guidNo.IsNull() ? std::nullopt : std::optional<std::int32_t>(guidNo.AsInteger()),
        recNo.IsNull() ? std::nullopt : std::optional<std::int32_t>(recNo.AsInteger())};
  }
  query.Close();
  return entry;
}

}  // namespace

std::optional<TSyncDeleteEntryVPK> TdmSyncOut::ReadIdentityByKey(const TSyncTableDef& table,
                                                                 int agencyNo, std::int32_t key) {
  if (table.PrimaryKeyCount() != 1)
    throw EDeveloperException(u"%1 has %2 keys; its identity cannot be read by one key."_s.arg(
        table.TableName(), QString::number(table.PrimaryKeyCount())));
  const QString keyName = table.PrimaryKey(0).FieldName();
  std::unique_ptr<TDataSetWrapper>& query = FIdentityByKey[table.TableName()];
  if (!query) {
    query = DataSetFactory()->MakeDataSetWrapper(dstQuery);
    query->SetSQL({u"SELECT CREATE_DBGUIDNO, CREATE_RECNO1 FROM %1"_s.arg(table.TableName()),
                   u"WHERE AGENCY_LINKNO=:AGENCY_LINKNO AND %1=:%1"_s.arg(keyName)});
  }
  query->Close();
  query->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  query->ParamByName(keyName).SetAsInteger(key);
  query->Open();
  return FirstIdentity(*query);
}

std::optional<TSyncDeleteEntryVPK> TdmSyncOut::FindDeleteEntry(int agencyNo, int syncTableIdNo,
                                                               std::int32_t localRecNo1) {
  if (!FDeleteEntry) {
    QStringList sql;
    SQLLibrary()->SyncLogSQLs().GetSelectSyncChangeLogByLocalRecNosSQL(sql, 1);
    FDeleteEntry = DataSetFactory()->MakeDataSetWrapper(dstQuery);
    FDeleteEntry->SetSQL(sql);
  }
  TDataSetWrapper& query = *FDeleteEntry;
  query.Close();
  query.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  query.ParamByName(u"SYNCTABLEID_LINKNO"_s).SetAsInteger(syncTableIdNo);
  query.ParamByName(u"LOGACTION"_s).SetAsString(u"D"_s);
  query.ParamByName(u"LOCAL_RECNO1"_s).SetAsInteger(localRecNo1);
  query.Open();
  return FirstIdentity(query);
}

QStringList TdmSyncOut::ReadRefreshList(int agencyNo, const QString& znwVersion,
                                        const QString& qvpVersion) {
  static const char16_t* const positions[] = {
      u"SYNCTABLEID_LINKNO", u"CREATE_SYNCDBGUID_LINKNO", u"CREATE_RECNO1", u"CREATE_RECNO2", u"CREATE_RECNO3",
      u"LINKTABLEID1",       u"LINKGUIDNO1",              u"LINKNO1",       u"LINKTABLEID2",  u"LINKGUIDNO2",
      u"LINKNO2",            u"LINKTABLEID3",             u"LINKGUIDNO3",   u"LINKNO3"};
  QStringList sql;
  SQLLibrary()->SyncUnresolvedLogSQLs().GetActiveUnresolvedLogNoDataSQL(sql);
  std::unique_ptr<TDataSetWrapper> query = DataSetFactory()->MakeDataSetWrapper(dstQuery);
  query->SetSQL(sql);
  query->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  query->Open();
  const auto text = [&query](const QString& name) {
    const TDSWField& field = query->FieldByName(name);
    return field.IsNull() ? QString() : field.AsString().trimmed();
  };
  QStringList lines;
  for (; !query->Eof(); query->Next()) {
    const QString action = text(u"LOGACTION"_s);
    if (action == u"D"_s || action == u"F"_s)
      continue;
    if (text(u"ZNWVERSIONNO"_s) == znwVersion.trimmed() && text(u"QVPVERSIONNO"_s) == qvpVersion.trimmed())
      continue;
    QStringList values;
    for (const char16_t* position : positions) {
      const TDSWField& field = query->FieldByName(QString::fromUtf16(position));
      values.append(field.IsNull() ? QString() : QString::number(field.AsInteger()));
    }
    values.append(action);
    lines.append(values.join(u'\t'));
  }
  query->Close();
  return lines;
}

}  // namespace qvpsync
