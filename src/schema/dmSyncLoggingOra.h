#pragma once

#include "schema/dmSyncLogging.h"

namespace qvpsync {

// The logging data module of Oracle databases: the kind's SQL library makes the difference.
class TdmSyncLoggingOra : public TdmSyncLogging {
public:
  using TdmSyncLogging::TdmSyncLogging;
};

}  // namespace qvpsync
