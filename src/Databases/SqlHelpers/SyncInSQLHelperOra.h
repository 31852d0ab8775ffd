#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncInSQLHelper.h"

namespace qvpsync {

// TSyncInSQLHelper for Oracle schemas.
class TSyncInSQLHelperOra : public TOraSQLKind<TSyncInSQLHelper> {
public:
  using TOraSQLKind::TOraSQLKind;
};

}  // namespace qvpsync
