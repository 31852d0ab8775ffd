#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncConnectionSQLHelper.h"

namespace qvpsync {

// Connection statements of InterBase/Firebird databases.
class TSyncConnectionSQLHelperIB : public TIBSQLKind<TSyncConnectionSQLHelper> {
public:
  using TIBSQLKind::TIBSQLKind;
};

}  // namespace qvpsync
