#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncMetaDataSQLHelper.h"

namespace qvpsync {

// Catalogue statements of Oracle schemas (user_ dictionary views).
class TOraMetaDataSQLHelper : public TOraSQLKind<TSyncMetaDataSQLHelper> {
public:
  using TOraSQLKind::TOraSQLKind;

  void GetPrimaryFieldsContainLinkFieldsForTableSQL(QStringList& sql) override;
  void GetUniqueConstraintsForTableSQL(QStringList& sql) override;
  void GetConstraintsForTableSQL(QStringList& sql) override;
  void GetFieldNamesForTableSQL(QStringList& sql) override;
  // The table name from user_tables.
  void GetTableExistsSQL(const QString& tableName, QStringList& sql) override;
  void GetDatabaseCharacterSetSQL(QStringList& sql) override;
  void GetIdentityIndexedTablesSQL(QStringList& sql) override;
  // CALL name(values), the parentheses always written.
  void GetStoredProcedureSQL(QStringList& sql, const QString& procName,
                             const QStringList& values) override;
};

}  // namespace qvpsync
