#pragma once

#include "Databases/SyncSQLLibrary.h"

namespace qvpsync {

// What sets one kind's helpers apart: the spelling template every helper derives through
// (TIBSQLKind, TOraSQLKind), the few helpers written out per kind, and whether the kind has the
// helpers of Sync Activate and the initial syncs. Defined where the library is.
struct TIBSQLHelpers;
struct TOraSQLHelpers;

// The SQL library of a database kind: every creation slot makes the kind's helper of its subject.
template <class THelpers>
class TSyncSQLLibraryOfKind final : public TSyncSQLLibrary {
public:
  using TSyncSQLLibrary::TSyncSQLLibrary;

protected:
  std::unique_ptr<TSyncOutSQLHelper> CreateSyncOutSQLs() override;
  std::unique_ptr<TSyncInSQLHelper> CreateSyncInSQLs() override;
  std::unique_ptr<TSyncActivateSQLHelper> CreateSyncActivateSQLs() override;
  std::unique_ptr<TInitialSyncOutSQLHelper> CreateInitialSyncOutSQLs() override;
  std::unique_ptr<TInitialSyncInSQLHelper> CreateInitialSyncInSQLs() override;
  std::unique_ptr<TSyncUnresolvedLogSQLHelper> CreateSyncUnresolvedLogSQLs() override;
  std::unique_ptr<TSyncMetaDataSQLHelper> CreateSyncMetadataSQLs() override;
  std::unique_ptr<TSyncSQLGenHelper> CreateGeneratorSQLs() override;
  std::unique_ptr<TSyncSQLLogHelper> CreateSyncLogSQLs() override;
  std::unique_ptr<TSyncConnectionSQLHelper> CreateSyncConnectionSQLs() override;
  std::unique_ptr<TSyncInfoSQLHelper> CreateSyncInfoSQLs() override;
  std::unique_ptr<TSyncMaintenanceSQLHelper> CreateSyncMaintenanceSQLs() override;
  std::unique_ptr<TSyncVPKAnalyzeSQLHelper> CreateSyncVPKAnalyzeSQLs() override;
  std::unique_ptr<TUniqueIndexTableSQLHelper> CreateUniqueIndexTableSQLs() override;
};

extern template class TSyncSQLLibraryOfKind<TIBSQLHelpers>;
extern template class TSyncSQLLibraryOfKind<TOraSQLHelpers>;

// The SQL library of InterBase/Firebird databases.
using TSyncSQLLibraryIB = TSyncSQLLibraryOfKind<TIBSQLHelpers>;
// The SQL library of Oracle schemas; it has no helpers for Sync Activate, Initial Sync Out and
// Initial Sync In.
using TSyncSQLLibraryOra = TSyncSQLLibraryOfKind<TOraSQLHelpers>;

}  // namespace qvpsync
