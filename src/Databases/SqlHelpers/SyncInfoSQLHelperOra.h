#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncInfoSQLHelper.h"

namespace qvpsync {

// Information statements of Oracle databases.
class TSyncInfoSQLHelperOra : public TOraSQLKind<TSyncInfoSQLHelper> {
public:
  using TOraSQLKind::TOraSQLKind;
  // The procedure GETCURSYNCGUIDNOPTR with its one output parameter :CURSYNCGUIDNO.
  void GetMySyncGuidNoSingleAgencySQL(QStringList& sql) override;
};

}  // namespace qvpsync
