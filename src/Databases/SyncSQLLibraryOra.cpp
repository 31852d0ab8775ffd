#include "Databases/SyncSQLLibraryOra.h"

#include "Databases/SqlHelpers/InitialSyncInSQLHelper.h"
#include "Databases/SqlHelpers/InitialSyncOutSQLHelper.h"
#include "Databases/SqlHelpers/OraMetaDataSQLHelper.h"
#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncActivateSQLHelper.h"
#include "Databases/SqlHelpers/SyncConnectionSQLHelper.h"
#include "Databases/SqlHelpers/SyncInSQLHelper.h"
#include "Databases/SqlHelpers/SyncInfoSQLHelperOra.h"
#include "Databases/SqlHelpers/SyncMaintenanceSQLHelper.h"
#include "Databases/SqlHelpers/SyncOutSQLHelper.h"
#include "Databases/SqlHelpers/SyncSQLGenHelperOra.h"
#include "Databases/SqlHelpers/SyncSQLLogHelper.h"
#include "Databases/SqlHelpers/SyncUnresolvedLogSQLHelper.h"
#include "Databases/SqlHelpers/SyncVPKAnalyzeSQLHelper.h"
#include "Databases/SqlHelpers/UniqueIndexTableSQLHelper.h"
#include "base/SyncBase.h"

namespace qvpsync {

std::unique_ptr<TSyncOutSQLHelper> TSyncSQLLibraryOra::CreateSyncOutSQLs() {
  return CreateSync<TOraSQLKind<TSyncOutSQLHelper>>(Owner());
}

std::unique_ptr<TSyncInSQLHelper> TSyncSQLLibraryOra::CreateSyncInSQLs() {
  return CreateSync<TOraSQLKind<TSyncInSQLHelper>>(Owner());
}

std::unique_ptr<TSyncActivateSQLHelper> TSyncSQLLibraryOra::CreateSyncActivateSQLs() {
  return nullptr;
}

std::unique_ptr<TInitialSyncOutSQLHelper> TSyncSQLLibraryOra::CreateInitialSyncOutSQLs() {
  return nullptr;
}

std::unique_ptr<TInitialSyncInSQLHelper> TSyncSQLLibraryOra::CreateInitialSyncInSQLs() {
  return nullptr;
}

std::unique_ptr<TSyncUnresolvedLogSQLHelper> TSyncSQLLibraryOra::CreateSyncUnresolvedLogSQLs() {
  return CreateSync<TOraSQLKind<TSyncUnresolvedLogSQLHelper>>(Owner());
}

std::unique_ptr<TSyncMetaDataSQLHelper> TSyncSQLLibraryOra::CreateSyncMetadataSQLs() {
  return CreateSync<TOraMetaDataSQLHelper>(Owner());
}

std::unique_ptr<TSyncSQLGenHelper> TSyncSQLLibraryOra::CreateGeneratorSQLs() {
  return CreateSync<TSyncSQLGenHelperOra>(Owner());
}

std::unique_ptr<TSyncSQLLogHelper> TSyncSQLLibraryOra::CreateSyncLogSQLs() {
  return CreateSync<TOraSQLKind<TSyncSQLLogHelper>>(Owner());
}

std::unique_ptr<TSyncConnectionSQLHelper> TSyncSQLLibraryOra::CreateSyncConnectionSQLs() {
  return CreateSync<TOraSQLKind<TSyncConnectionSQLHelper>>(Owner());
}

std::unique_ptr<TSyncInfoSQLHelper> TSyncSQLLibraryOra::CreateSyncInfoSQLs() {
  return CreateSync<TSyncInfoSQLHelperOra>(Owner());
}

std::unique_ptr<TSyncMaintenanceSQLHelper> TSyncSQLLibraryOra::CreateSyncMaintenanceSQLs() {
  return CreateSync<TOraSQLKind<TSyncMaintenanceSQLHelper>>(Owner());
}

std::unique_ptr<TSyncVPKAnalyzeSQLHelper> TSyncSQLLibraryOra::CreateSyncVPKAnalyzeSQLs() {
  return CreateSync<TOraSQLKind<TSyncVPKAnalyzeSQLHelper>>(Owner());
}

std::unique_ptr<TUniqueIndexTableSQLHelper> TSyncSQLLibraryOra::CreateUniqueIndexTableSQLs() {
  return CreateSync<TOraSQLKind<TUniqueIndexTableSQLHelper>>(Owner());
}

}  // namespace qvpsync
