#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncInfoSQLHelper.h"

namespace qvpsync {

// Information statements of InterBase/Firebird databases.
class TSyncInfoSQLHelperIB : public TIBSQLKind<TSyncInfoSQLHelper> {
public:
  using TIBSQLKind::TIBSQLKind;
  // The selectable procedure GETCURSYNCGUIDNOPTR.
  void GetMySyncGuidNoSingleAgencySQL(QStringList& sql) override;
};

}  // namespace qvpsync
