#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/InitialSyncInSQLHelper.h"

namespace qvpsync {

// TInitialSyncInSQLHelper for InterBase/Firebird databases.
class TInitialSyncInSQLHelperIB : public TIBSQLKind<TInitialSyncInSQLHelper> {
public:
  using TIBSQLKind::TIBSQLKind;
};

}  // namespace qvpsync
