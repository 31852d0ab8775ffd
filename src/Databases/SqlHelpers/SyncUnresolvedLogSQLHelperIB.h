#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncUnresolvedLogSQLHelper.h"

namespace qvpsync {

// TSyncUnresolvedLogSQLHelper for InterBase/Firebird databases.
class TSyncUnresolvedLogSQLHelperIB : public TIBSQLKind<TSyncUnresolvedLogSQLHelper> {
public:
  using TIBSQLKind::TIBSQLKind;
};

}  // namespace qvpsync
