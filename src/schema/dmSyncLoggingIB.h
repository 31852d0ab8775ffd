#pragma once

#include "schema/dmSyncLogging.h"

namespace qvpsync {

// The logging data module of InterBase/Firebird databases: the kind's SQL library makes the difference.
class TdmSyncLoggingIB : public TdmSyncLogging {
public:
  using TdmSyncLogging::TdmSyncLogging;
};

}  // namespace qvpsync
