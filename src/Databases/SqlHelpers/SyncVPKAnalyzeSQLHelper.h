#pragma once

#include <QList>

#include "Databases/SqlHelpers/BaseSQLHelper.h"

namespace qvpsync {

// Statements of the key (VPK) analysis of one table; the table name and the number of its key
// columns (1..3, else EDeveloperException) are spliced in.
class TSyncVPKAnalyzeSQLHelper : public TBaseSQLHelper {
public:
  using TBaseSQLHelper::TBaseSQLHelper;

  // CNT, CREATE_DBGUIDNO: records per creating database.
  virtual void GetCREATE_DBGUIDNOInstanceCountForTableSQL(QStringList& sql,
                                                          const QString& tableName);
  // CREATE_DBGUIDNO of one record of the agency whose database number is missing or not one of
  // `numbers` (ascending, distinct): a handful of ranges that the key indexes answer without
  // reading the table when there is no such record.
  virtual void GetOtherCREATE_DBGUIDNOSQL(QStringList& sql, const QString& tableName,
                                          const QList<int>& numbers);
  // CNT, CREATE_RECNO1..n, CREATE_DBGUIDNO of identities held by more than one record.
  virtual void GetDuplicateVPKSQL(QStringList& sql, const QString& tableName, int keyCount);
  // Records with a database number but a missing record number.
  virtual void GetNullRecNoSQL(QStringList& sql, const QString& tableName, int keyCount);
  // Clears the database number of those records.
  virtual void GetUpdateCREATE_DBGUIDNOToNullWhereRecNoIsNullSQL(QStringList& sql,
                                                                 const QString& tableName,
                                                                 int keyCount);
  // Deletes the change-log rows of :SYNCTABLEID_LINKNO with an incomplete identity.
  virtual void GetDeleteInvalidVPKsFromSyncChangeLogSQL(QStringList& sql, int keyCount);
};

}  // namespace qvpsync
