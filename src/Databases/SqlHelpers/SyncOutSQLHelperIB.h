#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncOutSQLHelper.h"

namespace qvpsync {

// TSyncOutSQLHelper for InterBase/Firebird databases.
class TSyncOutSQLHelperIB : public TIBSQLKind<TSyncOutSQLHelper> {
public:
  using TIBSQLKind::TIBSQLKind;
};

}  // namespace qvpsync
