#pragma once

#include "Databases/SqlHelpers/BaseSQLHelper.h"

namespace qvpsync {

// One column to clear with TInitialSyncInSQLHelper::GetClearFieldsSQL: text columns become '',
// the others NULL.
struct TSQLClearField {
  QString Name;
  bool IsText = false;
};

// Statements of Initial Sync In: clearing the restored copy's logs and settings.
class TInitialSyncInSQLHelper : public TBaseSQLHelper {
public:
  using TBaseSQLHelper::TBaseSQLHelper;

  virtual void GetCreateCRITICALERRORTableSQL(QStringList& sql);
  // A CRITICALERROR row at the current time: :ERRTYPE, :EXEAPP, :DESCRIPTION, :DATATYPE, :DATA.
  virtual void GetCRITICALERRORInsertSQL(QStringList& sql);
  virtual void GetClearINTERFACE_TEXTTableSQL(QStringList& sql);
  virtual void GetClearNextSaleRefundInvoiceNoSQL(QStringList& sql);
  // Empties INITCHECKSUM of :SYNCDBGUIDNO.
  virtual void GetClearSyncDBGUID_INITCHECKSUMSQL(QStringList& sql);
  virtual void GetSelectSyncDBGUID_INITCHECKSUMSQL(QStringList& sql);
  // Each deletes the agency's rows of one log table.
  virtual void GetClearSyncChangeLogSQL(QStringList& sql);
  virtual void GetClearSyncImpHistorySQL(QStringList& sql);
  virtual void GetClearSyncExpHistorySQL(QStringList& sql);
  virtual void GetClearSyncUnresolvedLogSQL(QStringList& sql);
  virtual void GetClearJEDTLSQL(QStringList& sql);
  virtual void GetClearChangeLogSQL(QStringList& sql);
  // A no-op update of settings field 47 that fires the settings triggers.
  virtual void GetDummySQLOnKORDOCIPHERSQL(QStringList& sql);
  // Sets :FIELDSTRVALUE of the settings row :FIELDNAME.
  virtual void GetUpdateKordoSettingsViaFieldNameSQL(QStringList& sql);
  // Sets :FIELDSTRVALUE of the settings row :FIELDNAME with :FIELDNO.
  virtual void GetUpdateKordoSettingsViaFieldNameAndFieldNoSQL(QStringList& sql);
  // Clears the columns in the agency's rows of the table where any of them is set. Throws
  // EDeveloperException when no column is given.
  virtual void GetClearFieldsSQL(QStringList& sql, const QString& tableName,
                                 const QList<TSQLClearField>& fields);
};

}  // namespace qvpsync
