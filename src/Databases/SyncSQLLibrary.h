#pragma once

#include <memory>

namespace qvpsync {

class TCustomSync;
class TSyncOutSQLHelper;
class TSyncInSQLHelper;
class TSyncActivateSQLHelper;
class TInitialSyncOutSQLHelper;
class TInitialSyncInSQLHelper;
class TSyncUnresolvedLogSQLHelper;
class TSyncMetaDataSQLHelper;
class TSyncSQLGenHelper;
class TSyncSQLLogHelper;
class TSyncConnectionSQLHelper;
class TSyncInfoSQLHelper;
class TSyncMaintenanceSQLHelper;
class TSyncVPKAnalyzeSQLHelper;
class TUniqueIndexTableSQLHelper;

// The SQL statements of one database kind, grouped by subject: one helper per subject, created on
// first request and owned by the library. Get a statement with e.g.
//   QStringList sql;
//   library.SyncInfoSQLs().GetCurrentTableVersionSQL(sql);
// Each kind's library (TSyncSQLLibraryOfKind: TSyncSQLLibraryIB, TSyncSQLLibraryOra) creates its
// kind's helpers; the per-kind factory of the connection owns one library.
//
// Helpers are created with the owner given here as their parent (log, status callback).
// Thread: one at a time.
class TSyncSQLLibrary {
public:
  explicit TSyncSQLLibrary(TCustomSync* aOwner = nullptr);
  TSyncSQLLibrary(const TSyncSQLLibrary&) = delete;
  TSyncSQLLibrary& operator=(const TSyncSQLLibrary&) = delete;
  virtual ~TSyncSQLLibrary();

  TSyncOutSQLHelper& SyncOutSQLs();
  TSyncInSQLHelper& SyncInSQLs();
  // The next three exist for InterBase databases only: nullptr from the Oracle library.
  TSyncActivateSQLHelper* SyncActivateSQLs();
  TInitialSyncOutSQLHelper* InitialSyncOutSQLs();
  TInitialSyncInSQLHelper* InitialSyncInSQLs();
  TSyncUnresolvedLogSQLHelper& SyncUnresolvedLogSQLs();
  TSyncMetaDataSQLHelper& SyncMetadataSQLs();
  TSyncSQLGenHelper& GeneratorSQLs();
  TSyncSQLLogHelper& SyncLogSQLs();
  TSyncConnectionSQLHelper& SyncConnectionSQLs();
  TSyncInfoSQLHelper& SyncInfoSQLs();
  TSyncMaintenanceSQLHelper& SyncMaintenanceSQLs();
  TSyncVPKAnalyzeSQLHelper& SyncVPKAnalyzeSQLs();
  TUniqueIndexTableSQLHelper& UniqueIndexTableSQLs();

protected:
  TCustomSync* Owner() const { return FOwner; }

  // Creation slots, one per subject, in this order; each kind creates its own helper.
  virtual std::unique_ptr<TSyncOutSQLHelper> CreateSyncOutSQLs() = 0;
  virtual std::unique_ptr<TSyncInSQLHelper> CreateSyncInSQLs() = 0;
  virtual std::unique_ptr<TSyncActivateSQLHelper> CreateSyncActivateSQLs() = 0;
  virtual std::unique_ptr<TInitialSyncOutSQLHelper> CreateInitialSyncOutSQLs() = 0;
  virtual std::unique_ptr<TInitialSyncInSQLHelper> CreateInitialSyncInSQLs() = 0;
  virtual std::unique_ptr<TSyncUnresolvedLogSQLHelper> CreateSyncUnresolvedLogSQLs() = 0;
  virtual std::unique_ptr<TSyncMetaDataSQLHelper> CreateSyncMetadataSQLs() = 0;
  virtual std::unique_ptr<TSyncSQLGenHelper> CreateGeneratorSQLs() = 0;
  virtual std::unique_ptr<TSyncSQLLogHelper> CreateSyncLogSQLs() = 0;
  virtual std::unique_ptr<TSyncConnectionSQLHelper> CreateSyncConnectionSQLs() = 0;
  virtual std::unique_ptr<TSyncInfoSQLHelper> CreateSyncInfoSQLs() = 0;
  virtual std::unique_ptr<TSyncMaintenanceSQLHelper> CreateSyncMaintenanceSQLs() = 0;
  virtual std::unique_ptr<TSyncVPKAnalyzeSQLHelper> CreateSyncVPKAnalyzeSQLs() = 0;
  virtual std::unique_ptr<TUniqueIndexTableSQLHelper> CreateUniqueIndexTableSQLs() = 0;

private:
  TCustomSync* FOwner;
  std::unique_ptr<TSyncOutSQLHelper> FSyncOutSQLs;
  std::unique_ptr<TSyncInSQLHelper> FSyncInSQLs;
  std::unique_ptr<TSyncActivateSQLHelper> FSyncActivateSQLs;
  std::unique_ptr<TInitialSyncOutSQLHelper> FInitialSyncOutSQLs;
  std::unique_ptr<TInitialSyncInSQLHelper> FInitialSyncInSQLs;
  std::unique_ptr<TSyncUnresolvedLogSQLHelper> FSyncUnresolvedLogSQLs;
  std::unique_ptr<TSyncMetaDataSQLHelper> FSyncMetadataSQLs;
  std::unique_ptr<TSyncSQLGenHelper> FGeneratorSQLs;
  std::unique_ptr<TSyncSQLLogHelper> FSyncLogSQLs;
  std::unique_ptr<TSyncConnectionSQLHelper> FSyncConnectionSQLs;
  std::unique_ptr<TSyncInfoSQLHelper> FSyncInfoSQLs;
  std::unique_ptr<TSyncMaintenanceSQLHelper> FSyncMaintenanceSQLs;
  std::unique_ptr<TSyncVPKAnalyzeSQLHelper> FSyncVPKAnalyzeSQLs;
  std::unique_ptr<TUniqueIndexTableSQLHelper> FUniqueIndexTableSQLs;
};

}  // namespace qvpsync
