#pragma once

#include "Databases/SyncInfo.h"

namespace qvpsync {

// The information data module of InterBase/Firebird databases.
class TdmSyncInfoIB : public TdmSyncInfo {
public:
  using TdmSyncInfo::TdmSyncInfo;
  // CURSYNCGUIDNO of the selectable procedure GETCURSYNCGUIDNOPTR.
  int GetMyGuidNoSingleAgency() override;
};

}  // namespace qvpsync
