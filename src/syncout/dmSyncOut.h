#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "Databases/SyncBaseData.h"

namespace qvpsync {

class TDataSetWrapper;
class TSyncTableDef;
class TVPKCacheList;

// A row's identity as stored; either number may be null in a damaged log or an unstamped row.
struct TSyncDeleteEntryVPK {
  std::optional<std::int32_t> CreateDbGuidNo;
  std::optional<std::int32_t> CreateRecNo1;
};

// The reads of Sync Out's record extraction: the per-table change query, the reference caches and
// the change-log delete entries that stand in for rows that are gone. Every statement runs in the
// caller's transaction.
class TdmSyncOut : public TdmSyncBaseData {
public:
  explicit TdmSyncOut(TCustomSync* aParent);
  ~TdmSyncOut() override;
  QString GetActionName() const override;

  // The table's change query (TSyncTableDef::BuildSelectSQLForTableUsingVPK), opened for the
  // agency from change-log number startLogNo on.
  std::unique_ptr<TDataSetWrapper> OpenChangeQuery(const TSyncTableDef& table, int agencyNo,
                                                   int startLogNo);

  // Fill a cache with the agency's rows (cleared first).
  void LoadMarketingCategories(int agencyNo, TVPKCacheList& cache);
  void LoadMarketingCodes(int agencyNo, TVPKCacheList& cache);
  // tableName: MOREFIELDCAT or RESCARDMOREFIELDCAT.
  void LoadMoreFieldCategories(const QString& tableName, int agencyNo, TVPKCacheList& cache);

  // The newest delete entry ("D") of a row of the table by its first local key; std::nullopt
  // when the change log has none.
  std::optional<TSyncDeleteEntryVPK> FindDeleteEntry(int agencyNo, int syncTableIdNo,
                                                     std::int32_t localRecNo1);

  // CREATE_DBGUIDNO and CREATE_RECNO1 of the agency's row with that key in a table of one key;
  // std::nullopt when there is no such row.
  std::optional<TSyncDeleteEntryVPK> ReadIdentityByKey(const TSyncTableDef& table, int agencyNo,
                                                       std::int32_t key);

  // The refresh list: one line per active unresolved entry of the agency that was recorded under
  // other versions than znwVersion/qvpVersion and is not a delete; fourteen integer positions and
  // the action joined by tabs, nulls as empty texts.
  QStringList ReadRefreshList(int agencyNo, const QString& znwVersion, const QString& qvpVersion);

private:
  void LoadCache(const QStringList& sql, int agencyNo, TVPKCacheList& cache);

  std::unique_ptr<TDataSetWrapper> FDeleteEntry;
  std::map<QString, std::unique_ptr<TDataSetWrapper>> FIdentityByKey;
};

}  // namespace qvpsync
