#pragma once

#include "schema/dmMaintenance.h"

namespace qvpsync {

// The maintenance data module of InterBase/Firebird databases.
class TdmMaintenanceIB : public TdmMaintenance {
public:
  using TdmMaintenance::TdmMaintenance;
};

}  // namespace qvpsync
