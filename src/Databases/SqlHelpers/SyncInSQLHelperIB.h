#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncInSQLHelper.h"

namespace qvpsync {

// TSyncInSQLHelper for InterBase/Firebird databases.
class TSyncInSQLHelperIB : public TIBSQLKind<TSyncInSQLHelper> {
public:
  using TIBSQLKind::TIBSQLKind;
};

}  // namespace qvpsync
