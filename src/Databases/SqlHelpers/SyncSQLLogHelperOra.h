#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncSQLLogHelper.h"

namespace qvpsync {

// TSyncSQLLogHelper for Oracle schemas.
class TSyncSQLLogHelperOra : public TOraSQLKind<TSyncSQLLogHelper> {
public:
  using TOraSQLKind::TOraSQLKind;
};

}  // namespace qvpsync
