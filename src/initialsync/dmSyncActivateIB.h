#pragma once

#include "initialsync/dmSyncActivate.h"

namespace qvpsync {

// The activation data module of InterBase/Firebird databases.
class TdmSyncActivateIB : public TdmSyncActivate {
public:
  using TdmSyncActivate::TdmSyncActivate;
};

}  // namespace qvpsync
