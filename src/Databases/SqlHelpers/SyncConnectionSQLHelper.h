#pragma once

#include "Databases/SqlHelpers/BaseSQLHelper.h"

namespace qvpsync {

// Statements used while connecting: the kind of database (single or multi-agency) and the agency
// of a database identity.
class TSyncConnectionSQLHelper : public TBaseSQLHelper {
public:
  using TBaseSQLHelper::TBaseSQLHelper;

  // A row (FIELDNO) when the database is a multi-agency database.
  virtual void GetIsMultiAgencyDatabaseSQL(QStringList& sql);
  // AGENCY_LINKNO of the active agency whose own database has the identity :DBGUID.
  virtual void GetAgencyNoViaDBGUIDSQLMulti(QStringList& sql);
  // AGENCY_LINKNO of the SYNCDBGUID row with the identity :DBGUID.
  virtual void GetAgencyNoViaDBGUIDSQLSingle(QStringList& sql);
};

}  // namespace qvpsync
