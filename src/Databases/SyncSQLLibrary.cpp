/*
 * Holds one SQL helper of each kind. Each is created on first access through its Create factory
 * and then kept for the library's lifetime, so every later call returns the same object. Most
 * accessors return a reference. Three return a raw pointer, but the library still owns that
 * object.
 */
#include "Databases/SyncSQLLibrary.h"

#include "Databases/SqlHelpers/InitialSyncInSQLHelper.h"
#include "Databases/SqlHelpers/InitialSyncOutSQLHelper.h"
#include "Databases/SqlHelpers/SyncActivateSQLHelper.h"
#include "Databases/SqlHelpers/SyncConnectionSQLHelper.h"
#include "Databases/SqlHelpers/SyncInSQLHelper.h"
#include "Databases/SqlHelpers/SyncInfoSQLHelper.h"
#include "Databases/SqlHelpers/SyncMaintenanceSQLHelper.h"
#include "Databases/SqlHelpers/SyncMetaDataSQLHelper.h"
#include "Databases/SqlHelpers/SyncOutSQLHelper.h"
#include "Databases/SqlHelpers/SyncSQLGenHelper.h"
#include "Databases/SqlHelpers/SyncSQLLogHelper.h"
#include "Databases/SqlHelpers/SyncUnresolvedLogSQLHelper.h"
#include "Databases/SqlHelpers/SyncVPKAnalyzeSQLHelper.h"
#include "Databases/SqlHelpers/UniqueIndexTableSQLHelper.h"

namespace qvpsync {

namespace {

// Calls create only while the slot is empty. If create throws, the slot stays empty and the next
// call tries again.
template <class THelper, class TCreate>
THelper& Lazy(std::unique_ptr<THelper>& slot, TCreate create) {
  if (!slot)
    slot = create();
  return *slot;
}

}  // namespace

TSyncSQLLibrary::TSyncSQLLibrary(TCustomSync* aOwner) : FOwner(aOwner) {}

// Defined here, where the includes above make every helper type complete, so the unique_ptr
// members can destroy them.
TSyncSQLLibrary::~TSyncSQLLibrary() = default;

TSyncOutSQLHelper& TSyncSQLLibrary::SyncOutSQLs() {
  return Lazy(FSyncOutSQLs, [this] { return CreateSyncOutSQLs(); });
}

TSyncInSQLHelper& TSyncSQLLibrary::SyncInSQLs() {
  return Lazy(FSyncInSQLs, [this] { return CreateSyncInSQLs(); });
}

// The same create-once pattern, handing out a non-owning pointer that is valid only as long as the
// library exists.
TSyncActivateSQLHelper* TSyncSQLLibrary::SyncActivateSQLs() {
  if (!FSyncActivateSQLs)
    FSyncActivateSQLs = CreateSyncActivateSQLs();
  return FSyncActivateSQLs.get();
}

TInitialSyncOutSQLHelper* TSyncSQLLibrary::InitialSyncOutSQLs() {
  if (!FInitialSyncOutSQLs)
    FInitialSyncOutSQLs = CreateInitialSyncOutSQLs();
  return FInitialSyncOutSQLs.get();
}

TInitialSyncInSQLHelper* TSyncSQLLibrary::InitialSyncInSQLs() {
  if (!FInitialSyncInSQLs)
    FInitialSyncInSQLs = CreateInitialSyncInSQLs();
  return FInitialSyncInSQLs.get();
}

TSyncUnresolvedLogSQLHelper& TSyncSQLLibrary::SyncUnresolvedLogSQLs() {
  return Lazy(FSyncUnresolvedLogSQLs, [this] { return CreateSyncUnresolvedLogSQLs(); });
}

TSyncMetaDataSQLHelper& TSyncSQLLibrary::SyncMetadataSQLs() {
  return Lazy(FSyncMetadataSQLs, [this] { return CreateSyncMetadataSQLs(); });
}

TSyncSQLGenHelper& TSyncSQLLibrary::GeneratorSQLs() {
  return Lazy(FGeneratorSQLs, [this] { return CreateGeneratorSQLs(); });
}

TSyncSQLLogHelper& TSyncSQLLibrary::SyncLogSQLs() {
  return Lazy(FSyncLogSQLs, [this] { return CreateSyncLogSQLs(); });
}

TSyncConnectionSQLHelper& TSyncSQLLibrary::SyncConnectionSQLs() {
  return Lazy(FSyncConnectionSQLs, [this] { return CreateSyncConnectionSQLs(); });
}

TSyncInfoSQLHelper& TSyncSQLLibrary::SyncInfoSQLs() {
  return Lazy(FSyncInfoSQLs, [this] { return CreateSyncInfoSQLs(); });
}

TSyncMaintenanceSQLHelper& TSyncSQLLibrary::SyncMaintenanceSQLs() {
  return Lazy(FSyncMaintenanceSQLs, [this] { return CreateSyncMaintenanceSQLs(); });
}

TSyncVPKAnalyzeSQLHelper& TSyncSQLLibrary::SyncVPKAnalyzeSQLs() {
  return Lazy(FSyncVPKAnalyzeSQLs, [this] { return CreateSyncVPKAnalyzeSQLs(); });
}

TUniqueIndexTableSQLHelper& TSyncSQLLibrary::UniqueIndexTableSQLs() {
  return Lazy(FUniqueIndexTableSQLs, [this] { return CreateUniqueIndexTableSQLs(); });
}

}  // namespace qvpsync
