#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncConnectionSQLHelper.h"

namespace qvpsync {

// Connection statements of Oracle databases.
class TSyncConnectionSQLHelperOra : public TOraSQLKind<TSyncConnectionSQLHelper> {
public:
  using TOraSQLKind::TOraSQLKind;
};

}  // namespace qvpsync
