#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncOutSQLHelper.h"

namespace qvpsync {

// TSyncOutSQLHelper for Oracle schemas.
class TSyncOutSQLHelperOra : public TOraSQLKind<TSyncOutSQLHelper> {
public:
  using TOraSQLKind::TOraSQLKind;
};

}  // namespace qvpsync
