#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncActivateSQLHelper.h"

namespace qvpsync {

// TSyncActivateSQLHelper for InterBase/Firebird databases.
class TSyncActivateSQLHelperIB : public TIBSQLKind<TSyncActivateSQLHelper> {
public:
  using TIBSQLKind::TIBSQLKind;
};

}  // namespace qvpsync
