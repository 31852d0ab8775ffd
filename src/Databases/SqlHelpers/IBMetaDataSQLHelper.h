#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncMetaDataSQLHelper.h"

namespace qvpsync {

// Catalogue statements of InterBase/Firebird databases (RDB$ system tables).
class TIBMetaDataSQLHelper : public TIBSQLKind<TSyncMetaDataSQLHelper> {
public:
  using TIBSQLKind::TIBSQLKind;

  void GetPrimaryFieldsContainLinkFieldsForTableSQL(QStringList& sql) override;
  void GetUniqueConstraintsForTableSQL(QStringList& sql) override;
  void GetConstraintsForTableSQL(QStringList& sql) override;
  void GetFieldNamesForTableSQL(QStringList& sql) override;
  // The table's column names in position order.
  void GetTableExistsSQL(const QString& tableName, QStringList& sql) override;
  void GetDatabaseCharacterSetSQL(QStringList& sql) override;
  void GetIdentityIndexedTablesSQL(QStringList& sql) override;
  // EXECUTE PROCEDURE name, with "(values)" only when values are given.
  void GetStoredProcedureSQL(QStringList& sql, const QString& procName,
                             const QStringList& values) override;
};

}  // namespace qvpsync
