#pragma once

#include <QString>

#include "Databases/SyncBaseData.h"

namespace qvpsync {

// Database maintenance. So far: the fail flag of an agency. Runs in the caller's transaction.
class TdmMaintenance : public TdmSyncBaseData {
public:
  explicit TdmMaintenance(TCustomSync* aParent);
  QString GetActionName() const override;

  // Sets the agency's fail flag unless it is set already (the first reason stays): application
  // = this executable's full path, version = its file version, error message = the local date
  // and time (short date, long time) + ": " + errorMsg, display message = displayMsg. Nothing
  // when the database has no settings table.
  void SetDBErrorFlag(int agencyNo, const QString& errorMsg, const QString& displayMsg);
  // Removes the agency's fail flag.
  void ClearDBErrorFlag(int agencyNo);
};

}  // namespace qvpsync
