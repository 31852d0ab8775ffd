#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/UniqueIndexTableSQLHelper.h"

namespace qvpsync {

// TUniqueIndexTableSQLHelper for Oracle schemas.
class TUniqueIndexTableSQLHelperOra : public TOraSQLKind<TUniqueIndexTableSQLHelper> {
public:
  using TOraSQLKind::TOraSQLKind;
};

}  // namespace qvpsync
