#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/InitialSyncOutSQLHelper.h"

namespace qvpsync {

// TInitialSyncOutSQLHelper for InterBase/Firebird databases.
class TInitialSyncOutSQLHelperIB : public TIBSQLKind<TInitialSyncOutSQLHelper> {
public:
  using TIBSQLKind::TIBSQLKind;
};

}  // namespace qvpsync
