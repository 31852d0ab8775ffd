#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncMaintenanceSQLHelper.h"

namespace qvpsync {

// TSyncMaintenanceSQLHelper for InterBase/Firebird databases.
class TSyncMaintenanceSQLHelperIB : public TIBSQLKind<TSyncMaintenanceSQLHelper> {
public:
  using TIBSQLKind::TIBSQLKind;
};

}  // namespace qvpsync
