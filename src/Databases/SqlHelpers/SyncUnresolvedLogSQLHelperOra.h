#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncUnresolvedLogSQLHelper.h"

namespace qvpsync {

// TSyncUnresolvedLogSQLHelper for Oracle schemas.
class TSyncUnresolvedLogSQLHelperOra : public TOraSQLKind<TSyncUnresolvedLogSQLHelper> {
public:
  using TOraSQLKind::TOraSQLKind;
};

}  // namespace qvpsync
