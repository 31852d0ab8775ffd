#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncMaintenanceSQLHelper.h"

namespace qvpsync {

// TSyncMaintenanceSQLHelper for Oracle schemas.
class TSyncMaintenanceSQLHelperOra : public TOraSQLKind<TSyncMaintenanceSQLHelper> {
public:
  using TOraSQLKind::TOraSQLKind;
};

}  // namespace qvpsync
