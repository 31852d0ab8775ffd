#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/UniqueIndexTableSQLHelper.h"

namespace qvpsync {

// TUniqueIndexTableSQLHelper for InterBase/Firebird databases.
class TUniqueIndexTableSQLHelperIB : public TIBSQLKind<TUniqueIndexTableSQLHelper> {
public:
  using TIBSQLKind::TIBSQLKind;
};

}  // namespace qvpsync
