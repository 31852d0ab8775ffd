#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncSQLLogHelper.h"

namespace qvpsync {

// TSyncSQLLogHelper for InterBase/Firebird databases.
class TSyncSQLLogHelperIB : public TIBSQLKind<TSyncSQLLogHelper> {
public:
  using TIBSQLKind::TIBSQLKind;
};

}  // namespace qvpsync
