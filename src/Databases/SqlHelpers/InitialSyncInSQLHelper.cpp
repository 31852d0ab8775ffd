/*
 * Statements used while an initial sync is received: clearing per-agency tables, resetting invoice
 * counters and checksums, creating and filling CRITICALERROR, and updating KORDO_SETTINGS. Every
 * statement except the two on CRITICALERROR limits its rows through Agency(), so AGENCY_LINKNO
 * must be bound before running them. Each method replaces the given list, except
 * GetUpdateKordoSettingsViaFieldNameAndFieldNoSQL, which appends to its base statement. The error
 * insert takes its time value from the kind's CurrentTimeSQL.
 */
#include "Databases/SqlHelpers/InitialSyncInSQLHelper.h"

#include "base/Exception.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// Two lines, "DELETE FROM table" and "WHERE" with the agency condition, so every row of that
// agency in the table is removed.
QStringList ClearTable(const QString& table, const QString& agency) {
  return QStringList{u"DELETE FROM "_s + table, u"WHERE "_s + agency};
}

}  // namespace

void TInitialSyncInSQLHelper::GetCreateCRITICALERRORTableSQL(QStringList& sql) {
  sql = QStringList{u"CREATE TABLE CRITICALERROR ("_s,
                    u"  TIME_STAMP DATE,"_s,
                    u"  ERRTYPE VARCHAR(20),"_s,
                    u"  EXEAPP VARCHAR(1024),"_s,
                    u"  DESCRIPTION VARCHAR(1024),"_s,
                    u"  DATATYPE VARCHAR(40),"_s,
                    u"  DATA BLOB SUB_TYPE 0 SEGMENT SIZE 80)"_s};
}

void TInitialSyncInSQLHelper::GetCRITICALERRORInsertSQL(QStringList& sql) {
  // Only the time is spliced in; the other five values are parameters named after their columns.
  sql = QStringList{
      u"INSERT INTO CRITICALERROR(TIME_STAMP, ERRTYPE, EXEAPP, DESCRIPTION, DATATYPE, DATA)"_s,
      u"VALUES (%1, :ERRTYPE, :EXEAPP, :DESCRIPTION, :DATATYPE, :DATA)"_s.arg(CurrentTimeSQL())};
}

void TInitialSyncInSQLHelper::GetClearINTERFACE_TEXTTableSQL(QStringList& sql) {
  sql = ClearTable(u"INTERFACE_TEXT"_s, Agency());
}

void TInitialSyncInSQLHelper::GetClearNextSaleRefundInvoiceNoSQL(QStringList& sql) {
  sql = QStringList{u"UPDATE BRANCH SET QVPINVOICENEXTNO=NULL, QVPREFUNDINVOICENEXTNO=NULL,"_s,
                    u"  VOUCHERINVOICENEXTNO=NULL"_s, u"WHERE "_s + Agency()};
}

void TInitialSyncInSQLHelper::GetClearSyncDBGUID_INITCHECKSUMSQL(QStringList& sql) {
  // Resets to empty text, not to null.
  sql = QStringList{u"UPDATE SYNCDBGUID SET INITCHECKSUM=''"_s,
                    u"WHERE "_s + Agency() + u" AND SYNCDBGUIDNO=:SYNCDBGUIDNO"_s};
}

void TInitialSyncInSQLHelper::GetSelectSyncDBGUID_INITCHECKSUMSQL(QStringList& sql) {
  sql = QStringList{u"SELECT INITCHECKSUM FROM SYNCDBGUID"_s,
                    u"WHERE "_s + Agency() + u" AND SYNCDBGUIDNO=:SYNCDBGUIDNO"_s};
}

void TInitialSyncInSQLHelper::GetClearSyncChangeLogSQL(QStringList& sql) {
  sql = ClearTable(u"SYNCCHANGELOG"_s, Agency());
}

void TInitialSyncInSQLHelper::GetClearSyncImpHistorySQL(QStringList& sql) {
  sql = ClearTable(u"SYNCIMPHISTORY"_s, Agency());
}

void TInitialSyncInSQLHelper::GetClearSyncExpHistorySQL(QStringList& sql) {
  sql = ClearTable(u"SYNCEXPHISTORY"_s, Agency());
}

void TInitialSyncInSQLHelper::GetClearSyncUnresolvedLogSQL(QStringList& sql) {
  sql = ClearTable(u"SYNCUNRESOLVEDLOG"_s, Agency());
}

void TInitialSyncInSQLHelper::GetClearJEDTLSQL(QStringList& sql) {
  sql = ClearTable(u"JEDTL"_s, Agency());
}

void TInitialSyncInSQLHelper::GetClearChangeLogSQL(QStringList& sql) {
  sql = ClearTable(u"CHANGELOG"_s, Agency());
}

// Sets the value to itself, so the row is written without a change.
void TInitialSyncInSQLHelper::GetDummySQLOnKORDOCIPHERSQL(QStringList& sql) {
  sql = QStringList{u"UPDATE KORDO_SETTINGS SET FIELDSTRVALUE=FIELDSTRVALUE"_s,
                    u"WHERE "_s + Agency() + u" AND FIELDNO=47"_s};
}

void TInitialSyncInSQLHelper::GetUpdateKordoSettingsViaFieldNameSQL(QStringList& sql) {
  sql = QStringList{u"UPDATE KORDO_SETTINGS SET FIELDSTRVALUE=:FIELDSTRVALUE"_s,
                    u"WHERE "_s + Agency() + u" AND FIELDNAME=:FIELDNAME"_s};
}

void TInitialSyncInSQLHelper::GetUpdateKordoSettingsViaFieldNameAndFieldNoSQL(QStringList& sql) {
  // Relies on the base statement ending with its WHERE line, so the appended line narrows it to
  // one field number.
  GetUpdateKordoSettingsViaFieldNameSQL(sql);
  sql << u"  AND FIELDNO=:FIELDNO"_s;
}

void TInitialSyncInSQLHelper::GetClearFieldsSQL(QStringList& sql, const QString& tableName,
                                                const QList<TSQLClearField>& fields) {
  // An empty list would leave "SET" with nothing after it, so it is refused.
  if (fields.isEmpty()) {
    throw EDeveloperException(
        u"Cannot create SQL statement.  No fields to clear in \"%1\"."_s.arg(tableName));
  }
  QStringList sets;
  QStringList tests;
  // Example: a text field NAME and a number field QTY in table T give "UPDATE T SET NAME = '', QTY
  // = NULL" and "WHERE AGENCY_LINKNO=:AGENCY_LINKNO AND ((NAME <> '') OR (QTY IS NOT NULL))", so
  // only rows with something to clear are updated.
  for (const TSQLClearField& field : fields) {
    if (field.IsText) {
      sets << u"%1 = ''"_s.arg(field.Name);
      tests << u"(%1 <> '')"_s.arg(field.Name);
    } else {
      sets << u"%1 = NULL"_s.arg(field.Name);
      tests << u"(%1 IS NOT NULL)"_s.arg(field.Name);
    }
  }
  sql = QStringList{u"UPDATE %1 SET %2"_s.arg(tableName, sets.join(u", "_s)),
                    u"WHERE "_s + Agency() + u" AND ("_s + tests.join(u" OR "_s) + u')'};
}

}  // namespace qvpsync
