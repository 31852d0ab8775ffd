#pragma once

#include "Databases/SqlHelpers/BaseSQLHelper.h"

namespace qvpsync {

// Statements of Sync Activate: stamping existing records with an identity.
class TSyncActivateSQLHelper : public TBaseSQLHelper {
public:
  using TBaseSQLHelper::TBaseSQLHelper;

  // Gives every record of the table that does not yet carry the identity "database 1, own key"
  // that identity and :SYNCMODDATETIME. recNo1..3 are column expressions (the table's key
  // columns); empty ones are left out.
  virtual void GetSyncActivateTableSQL(QStringList& sql, const QString& tableName,
                                       const QString& recNo3, const QString& recNo2,
                                       const QString& recNo1);
  // Sets INVENTORYINSTANCE.SYNCDBGUID_LINKNO to :SYNCDBGUID_LINKNO where it differs.
  virtual void GetInitializeInventoryInstanceSQL(QStringList& sql);
  // Deletes the agency's change-log rows that carry no record identity.
  virtual void GetRemoveChangeLogWithoutIdentitySQL(QStringList& sql);
  // One row, one column: the server's date today (midnight), the clock the change triggers use.
  virtual void GetServerTodaySQL(QStringList& sql);
};

}  // namespace qvpsync
