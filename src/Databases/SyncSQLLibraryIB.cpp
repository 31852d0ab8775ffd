#include "Databases/SyncSQLLibraryIB.h"

#include "Databases/SqlHelpers/IBMetaDataSQLHelper.h"
#include "Databases/SqlHelpers/InitialSyncInSQLHelper.h"
#include "Databases/SqlHelpers/InitialSyncOutSQLHelper.h"
#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncActivateSQLHelper.h"
#include "Databases/SqlHelpers/SyncConnectionSQLHelper.h"
#include "Databases/SqlHelpers/SyncInSQLHelper.h"
#include "Databases/SqlHelpers/SyncInfoSQLHelperIB.h"
#include "Databases/SqlHelpers/SyncMaintenanceSQLHelper.h"
#include "Databases/SqlHelpers/SyncOutSQLHelper.h"
#include "Databases/SqlHelpers/SyncSQLGenHelperIB.h"
#include "Databases/SqlHelpers/SyncSQLLogHelper.h"
#include "Databases/SqlHelpers/SyncUnresolvedLogSQLHelper.h"
#include "Databases/SqlHelpers/SyncVPKAnalyzeSQLHelper.h"
#include "Databases/SqlHelpers/UniqueIndexTableSQLHelper.h"
#include "base/SyncBase.h"

namespace qvpsync {

std::unique_ptr<TSyncOutSQLHelper> TSyncSQLLibraryIB::CreateSyncOutSQLs() {
  return CreateSync<TIBSQLKind<TSyncOutSQLHelper>>(Owner());
}

std::unique_ptr<TSyncInSQLHelper> TSyncSQLLibraryIB::CreateSyncInSQLs() {
  return CreateSync<TIBSQLKind<TSyncInSQLHelper>>(Owner());
}

std::unique_ptr<TSyncActivateSQLHelper> TSyncSQLLibraryIB::CreateSyncActivateSQLs() {
  return CreateSync<TIBSQLKind<TSyncActivateSQLHelper>>(Owner());
}

std::unique_ptr<TInitialSyncOutSQLHelper> TSyncSQLLibraryIB::CreateInitialSyncOutSQLs() {
  return CreateSync<TIBSQLKind<TInitialSyncOutSQLHelper>>(Owner());
}

std::unique_ptr<TInitialSyncInSQLHelper> TSyncSQLLibraryIB::CreateInitialSyncInSQLs() {
  return CreateSync<TIBSQLKind<TInitialSyncInSQLHelper>>(Owner());
}

std::unique_ptr<TSyncUnresolvedLogSQLHelper> TSyncSQLLibraryIB::CreateSyncUnresolvedLogSQLs() {
  return CreateSync<TIBSQLKind<TSyncUnresolvedLogSQLHelper>>(Owner());
}

std::unique_ptr<TSyncMetaDataSQLHelper> TSyncSQLLibraryIB::CreateSyncMetadataSQLs() {
  return CreateSync<TIBMetaDataSQLHelper>(Owner());
}

std::unique_ptr<TSyncSQLGenHelper> TSyncSQLLibraryIB::CreateGeneratorSQLs() {
  return CreateSync<TSyncSQLGenHelperIB>(Owner());
}

std::unique_ptr<TSyncSQLLogHelper> TSyncSQLLibraryIB::CreateSyncLogSQLs() {
  return CreateSync<TIBSQLKind<TSyncSQLLogHelper>>(Owner());
}

std::unique_ptr<TSyncConnectionSQLHelper> TSyncSQLLibraryIB::CreateSyncConnectionSQLs() {
  return CreateSync<TIBSQLKind<TSyncConnectionSQLHelper>>(Owner());
}

std::unique_ptr<TSyncInfoSQLHelper> TSyncSQLLibraryIB::CreateSyncInfoSQLs() {
  return CreateSync<TSyncInfoSQLHelperIB>(Owner());
}

std::unique_ptr<TSyncMaintenanceSQLHelper> TSyncSQLLibraryIB::CreateSyncMaintenanceSQLs() {
  return CreateSync<TIBSQLKind<TSyncMaintenanceSQLHelper>>(Owner());
}

std::unique_ptr<TSyncVPKAnalyzeSQLHelper> TSyncSQLLibraryIB::CreateSyncVPKAnalyzeSQLs() {
  return CreateSync<TIBSQLKind<TSyncVPKAnalyzeSQLHelper>>(Owner());
}

std::unique_ptr<TUniqueIndexTableSQLHelper> TSyncSQLLibraryIB::CreateUniqueIndexTableSQLs() {
  return CreateSync<TIBSQLKind<TUniqueIndexTableSQLHelper>>(Owner());
}

}  // namespace qvpsync
