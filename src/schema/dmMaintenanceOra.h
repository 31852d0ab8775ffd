#pragma once

#include "schema/dmMaintenance.h"

namespace qvpsync {

// The maintenance data module of Oracle databases.
class TdmMaintenanceOra : public TdmMaintenance {
public:
  using TdmMaintenance::TdmMaintenance;
};

}  // namespace qvpsync
