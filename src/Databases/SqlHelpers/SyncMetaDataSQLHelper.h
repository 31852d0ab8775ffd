#pragma once

#include "Databases/SqlHelpers/BaseSQLHelper.h"

namespace qvpsync {

// Statements that read the synchronized-table list and the catalogue. The catalogue queries take
// the table as the parameter :TABLENAME and return the named columns the metadata loader reads.
class TSyncMetaDataSQLHelper : public TBaseSQLHelper {
public:
  using TBaseSQLHelper::TBaseSQLHelper;

  // Every SYNCTABLEID row, by number.
  virtual void GetAllSyncTableIDSQL(QStringList& sql);
  virtual void GetSyncTableIDSQL(QStringList& sql);
  // The SYNCTABLEID row of one table.
  virtual void GetSelectSyncTableIDForTableSQL(QStringList& sql, const QString& tableName);

  // Primary-key columns of :TABLENAME that are also columns of a foreign key to a synchronized
  // table: TABLENAME1, FIELDNAME1, TABLENAME2, FIELDNAME2 (Oracle also POSITION1, POSITION2).
  virtual void GetPrimaryFieldsContainLinkFieldsForTableSQL(QStringList& sql) = 0;
  // Unique indexes of :TABLENAME other than the primary key, one row per column: CONSTRAINTNAME,
  // CONSTRAINTTYPE, TABLENAME, INDEXNAME, FIELDNAME (InterBase also UNQFLAG, SYSFLAG).
  virtual void GetUniqueConstraintsForTableSQL(QStringList& sql) = 0;
  // One row per constraint column of :TABLENAME: CONSTRAINTTYPE, CONSTRAINTNAME, ONDELETERULE,
  // TABLENAME1, POSITION1, FIELDNAME1, TABLENAME2, FIELDNAME2 (InterBase also INDEXNAME,
  // POSITION2; Oracle R_CONSTRAINTNAME).
  virtual void GetConstraintsForTableSQL(QStringList& sql) = 0;
  // Columns of :TABLENAME in position order: FIELDNAME, TABLENAME, FIELDTYPE, FIELDSIZE,
  // NULLFLAG, FIELDSCALE (InterBase also SUBTYPE, CALCFIELD; Oracle FIELDPRECISION).
  virtual void GetFieldNamesForTableSQL(QStringList& sql) = 0;
  // Returns rows when the table exists.
  virtual void GetTableExistsSQL(const QString& tableName, QStringList& sql) = 0;
  // One row, one column: the database's character set.
  virtual void GetDatabaseCharacterSetSQL(QStringList& sql) = 0;
  // TABLENAME of every table with an index that finds a record by its identity: its leading
  // columns are CREATE_DBGUIDNO and CREATE_RECNO1, with or without AGENCY_LINKNO, in any order.
  virtual void GetIdentityIndexedTablesSQL(QStringList& sql) = 0;
  // Runs the stored procedure with the given argument texts (parameter markers or literals).
  virtual void GetStoredProcedureSQL(QStringList& sql, const QString& procName,
                                     const QStringList& values) = 0;
};

}  // namespace qvpsync
