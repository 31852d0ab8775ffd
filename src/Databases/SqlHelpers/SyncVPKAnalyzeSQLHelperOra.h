#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncVPKAnalyzeSQLHelper.h"

namespace qvpsync {

// TSyncVPKAnalyzeSQLHelper for Oracle schemas.
class TSyncVPKAnalyzeSQLHelperOra : public TOraSQLKind<TSyncVPKAnalyzeSQLHelper> {
public:
  using TOraSQLKind::TOraSQLKind;
};

}  // namespace qvpsync
