#pragma once

#include "Databases/SyncInfo.h"

namespace qvpsync {

// The information data module of Oracle schemas.
class TdmSyncInfoOra : public TdmSyncInfo {
public:
  using TdmSyncInfo::TdmSyncInfo;
  // The procedure GETCURSYNCGUIDNOPTR, run with its one output parameter CURSYNCGUIDNO.
  int GetMyGuidNoSingleAgency() override;
};

}  // namespace qvpsync
