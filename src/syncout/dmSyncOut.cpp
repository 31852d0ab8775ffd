#include "syncout/dmSyncOut.h"

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/SqlHelpers/SyncOutSQLHelper.h"
#include "Databases/SqlHelpers/SyncSQLLogHelper.h"
#include "Databases/SyncSQLLibrary.h"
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

}  // namespace qvpsync
