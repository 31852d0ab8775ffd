/*
 * Turns the rows of the SQL library's catalogue queries into the row structs of the catalogue
 * source interface. Each per-table query keeps one statement, made on first use in FFields,
 * FConstraints or FUniques and reopened with a new TABLENAME on every call. The whole-database
 * queries make a fresh statement each time. All of them run in the borrowed transaction.
 */
#include "support/CatalogueFromFb.h"

#include <QStringList>

#include "Databases/Firebird/FbStatement.h"
#include "Databases/Firebird/FbTransaction.h"
#include "Databases/SqlHelpers/SyncMetaDataSQLHelper.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

TCatalogueFromFb::TCatalogueFromFb(TFbTransaction& transaction) : FTransaction(transaction) {}

TCatalogueFromFb::~TCatalogueFromFb() = default;

// Builds the statement from sql only when the member is still empty; later calls ignore sql and
// only rebind TABLENAME and reopen, so one prepared statement serves every table.
TFbStatement& TCatalogueFromFb::OpenForTable(std::unique_ptr<TFbStatement>& statement,
                                             const QStringList& sql, const QString& tableName) {
  if (!statement)
    statement = std::make_unique<TFbStatement>(FTransaction, sql.join(u'\n'));
  statement->SetParam(u"TABLENAME"_s, tableName);
  statement->Open();
  return *statement;
}

// One row per entry of the sync table list, read through a statement that is made and freed within
// this call.
QList<TSyncTableIDRow> TCatalogueFromFb::GetAllSyncTableIDRows() {
  QStringList sql;
  FLibrary.SyncMetadataSQLs().GetAllSyncTableIDSQL(sql);
  TFbStatement query(FTransaction, sql.join(u'\n'));
  query.Open();
  QList<TSyncTableIDRow> rows;
  while (query.Fetch()) {
    TSyncTableIDRow row;
    row.SyncTableIDNo = query.AsInteger(u"SYNCTABLEIDNO"_s);
    row.TableName = query.AsString(u"TABLENAME"_s);
    row.GeneratorName = query.AsString(u"GENERATORNAME"_s);
    row.Enabled = query.AsString(u"ENABLED"_s);
    row.IgnoreFields = query.AsString(u"IGNOREFIELDS"_s);
    row.IgnoreEncryptFields = query.AsString(u"IGNOREENCRYPTFIELDS"_s);
    rows.append(row);
  }
  return rows;
}

QList<TCatalogueFieldRow> TCatalogueFromFb::GetFieldRows(const QString& tableName) {
  QStringList sql;
  FLibrary.SyncMetadataSQLs().GetFieldNamesForTableSQL(sql);
  TFbStatement& query = OpenForTable(FFields, sql, tableName);
  QList<TCatalogueFieldRow> rows;
  while (query.Fetch()) {
    TCatalogueFieldRow row;
    row.FieldName = query.AsString(u"FIELDNAME"_s);
    row.FieldType = query.AsString(u"FIELDTYPE"_s);
    row.SubType = query.AsInteger(u"SUBTYPE"_s);
    row.FieldSize = query.AsInteger(u"FIELDSIZE"_s);
    row.FieldScale = query.AsInteger(u"FIELDSCALE"_s);
    // A field counts as computed when its CALCFIELD column is not NULL; the value itself is not
    // read.
    row.IsComputed = !query.IsNull(u"CALCFIELD"_s);
    // A NULL NULLFLAG becomes a null QString without calling AsString on it.
    row.NullFlag = query.IsNull(u"NULLFLAG"_s) ? QString() : query.AsString(u"NULLFLAG"_s);
    rows.append(row);
  }
  return rows;
}

// Reads through the reused FConstraints statement; a table with no constraint rows gives an empty
// list.
QList<TCatalogueConstraintRow> TCatalogueFromFb::GetConstraintRows(const QString& tableName) {
  QStringList sql;
  FLibrary.SyncMetadataSQLs().GetConstraintsForTableSQL(sql);
  TFbStatement& query = OpenForTable(FConstraints, sql, tableName);
  QList<TCatalogueConstraintRow> rows;
  while (query.Fetch()) {
    TCatalogueConstraintRow row;
    row.ConstraintType = query.AsString(u"CONSTRAINTTYPE"_s);
    row.ConstraintName = query.AsString(u"CONSTRAINTNAME"_s);
    row.FieldName1 = query.AsString(u"FIELDNAME1"_s);
    row.Position1 = query.AsInteger(u"POSITION1"_s);
    row.TableName2 = query.AsString(u"TABLENAME2"_s);
    row.FieldName2 = query.AsString(u"FIELDNAME2"_s);
    row.OnDeleteRule = query.AsString(u"ONDELETERULE"_s);
    rows.append(row);
  }
  return rows;
}

// Same pattern with FUniques: one struct per row the query returns.
QList<TCatalogueUniqueRow> TCatalogueFromFb::GetUniqueConstraintRows(const QString& tableName) {
  QStringList sql;
  FLibrary.SyncMetadataSQLs().GetUniqueConstraintsForTableSQL(sql);
  TFbStatement& query = OpenForTable(FUniques, sql, tableName);
  QList<TCatalogueUniqueRow> rows;
  while (query.Fetch()) {
    TCatalogueUniqueRow row;
    row.IndexName = query.AsString(u"INDEXNAME"_s);
    row.ConstraintName = query.AsString(u"CONSTRAINTNAME"_s);
    row.FieldName = query.AsString(u"FIELDNAME"_s);
    rows.append(row);
  }
  return rows;
}

QString TCatalogueFromFb::GetDatabaseCharacterSet() {
  QStringList sql;
  FLibrary.SyncMetadataSQLs().GetDatabaseCharacterSetSQL(sql);
  TFbStatement query(FTransaction, sql.join(u'\n'));
  query.Open();
  // Only the first column of the first row is read; an empty result gives an empty QString.
  return query.Fetch() ? query.AsString(0) : QString();
}

}  // namespace qvpsync
