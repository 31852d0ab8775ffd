#pragma once

#include "Databases/SqlHelpers/BaseSQLHelper.h"

namespace qvpsync {

// Statements of database maintenance: identity status changes and settings rows.
class TSyncMaintenanceSQLHelper : public TBaseSQLHelper {
public:
  using TBaseSQLHelper::TBaseSQLHelper;

  // Deactivates :SYNCDBGUIDNO.
  virtual void GetDeactivateGUIDSQL(QStringList& sql);
  // Marks the unresolved items caused by :ACTIONSOURCE_GUID_LINKNO removed ('R').
  virtual void GetRemoveDeactivatedGUIDUnresolvedSQL(QStringList& sql);
  // ISQVO 'N' for :SYNCDBGUIDNO of a single-agency database.
  virtual void GetUpdateIsQVOForGuidNoSingleSQL(QStringList& sql);
  // ISQVO 'Y' for :SYNCDBGUIDNO of an agency of a multi-agency database.
  virtual void GetUpdateIsQVOForGuidNoMultiSQL(QStringList& sql);
  // ISQVO 'U' for every active copy.
  virtual void GetUpdateAllActiveIsQVOToUnknownSQL(QStringList& sql);
  // Deletes every AGENCY_VERSCHEDULE row (the table has no agency).
  virtual void GetClearAGENCY_VERSCHEDULESQL(QStringList& sql);
  // Sets :FIELDSTRVALUE of the settings row :FIELDNO / :FIELDNAME.
  virtual void GetUpdateKordo_SettingsSQL(QStringList& sql);
  // A new settings row, every column a parameter.
  virtual void GetInsertKordo_SettingsSQL(QStringList& sql);
};

}  // namespace qvpsync
