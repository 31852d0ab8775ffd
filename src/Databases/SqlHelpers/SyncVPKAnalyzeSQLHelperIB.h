#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncVPKAnalyzeSQLHelper.h"

namespace qvpsync {

// TSyncVPKAnalyzeSQLHelper for InterBase/Firebird databases.
class TSyncVPKAnalyzeSQLHelperIB : public TIBSQLKind<TSyncVPKAnalyzeSQLHelper> {
public:
  using TIBSQLKind::TIBSQLKind;
};

}  // namespace qvpsync
