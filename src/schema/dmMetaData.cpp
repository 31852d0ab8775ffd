/*
 * Reads the synchronized-table list and the catalogue rows for one table. Each read gets a
 * dataset, opens it through TOpenDataset, copies every row into plain row structs, and closes it
 * before returning. Each of the three catalogue datasets is made by MakeQuery on its first call.
 * On later calls it is only closed, if still active, and given the new TABLENAME, so the statement
 * text is fetched from the SQL library once. Optional text columns that are null or missing become
 * "". MakeQuery throws a developer exception when the factory or the SQL library is not set.
 */
#include "schema/dmMetaData.h"

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/SqlHelpers/SyncMetaDataSQLHelper.h"
#include "Databases/SyncSQLLibrary.h"
#include "base/Exception.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The text of a column, or "" when it is null or the row set lacks it.
QString OptionalText(const TDataSetWrapper& dataset, const QString& name) {
  // FindField, unlike FieldByName, gives null for a missing column, so a statement without the
  // column still reads as "".
  const TDSWField* field = dataset.FindField(name);
  return field && !field->IsNull() ? field->AsString() : QString();
}

// Opens a dataset for reading its rows. Close() ends the reading; a dataset left open by an
// exception is closed on the way out, where the exception that travels is the one that counts.
class TOpenDataset {
public:
  // The constructor opens the dataset. If Open throws, no guard object exists, so the destructor
  // never tries to close a dataset that did not open.
  explicit TOpenDataset(TDataSetWrapper& dataset) : FDataset(dataset) { FDataset.Open(); }
  TOpenDataset(const TOpenDataset&) = delete;
  TOpenDataset& operator=(const TOpenDataset&) = delete;
  ~TOpenDataset() {
    // After an explicit Close() the flag stops a second close here.
    if (!FClosed) {
      try {
        FDataset.Close();
      } catch (const std::exception&) {
        // Only reached while another exception leaves the reading: that one is reported.
      }
    }
  }
  void Close() {
    // The flag is set before closing. If Close() throws, the destructor does not retry, and the
    // caller receives that exception.
    FClosed = true;
    FDataset.Close();
  }

private:
  TDataSetWrapper& FDataset;
  bool FClosed = false;
};

}  // namespace

TdmMetaData::TdmMetaData(TCustomSync* aParent) : TdmSyncBaseData(aParent) {}

TdmMetaData::~TdmMetaData() = default;

QString TdmMetaData::GetActionName() const {
  return u"METADATA"_s;
}

std::unique_ptr<TDataSetWrapper> TdmMetaData::MakeQuery(const QStringList& sql) {
  // Both are needed: the factory builds the wrapper, and the library supplies the statement text
  // that the GetDataset_ callers pass in.
  if (!DataSetFactory() || !SQLLibrary())
    throw EDeveloperException(
        u"TdmMetaData needs its SQL library and dataset factory before it can run a statement."_s);
  std::unique_ptr<TDataSetWrapper> dataset = DataSetFactory()->MakeDataSetWrapper(dstQuery);
  dataset->SetSQL(sql);
  return dataset;
}

TDataSetWrapper& TdmMetaData::KeptDataset(std::unique_ptr<TDataSetWrapper>& slot,
                                          const QStringList& sql, const QString& tableName) {
  // On the first call the dataset is built from sql. Later calls ignore sql, which the callers
  // leave empty then. They close a dataset still open from the previous table, so the next Open
  // runs with the new TABLENAME.
  if (!slot)
    slot = MakeQuery(sql);
  else if (slot->Active())
    slot->Close();
  slot->ParamByName(u"TABLENAME"_s).SetAsString(tableName);
  return *slot;
}

TDataSetWrapper& TdmMetaData::GetDataset_GetFieldNamesForTable(const QString& pTabName) {
  QStringList sql;
  // The statement text is fetched only while the dataset does not exist yet.
  if (!FFieldNamesDataset)
    SQLLibrary()->SyncMetadataSQLs().GetFieldNamesForTableSQL(sql);
  return KeptDataset(FFieldNamesDataset, sql, pTabName);
}

TDataSetWrapper& TdmMetaData::GetDataset_GetConstraintsForTable(const QString& pTabName) {
  QStringList sql;
  if (!FConstraintsDataset)
    SQLLibrary()->SyncMetadataSQLs().GetConstraintsForTableSQL(sql);
  return KeptDataset(FConstraintsDataset, sql, pTabName);
}

TDataSetWrapper& TdmMetaData::GetDataset_GetUniqueConstraintsForTable(const QString& pTabName) {
  QStringList sql;
  if (!FUniqueConstraintsDataset)
    SQLLibrary()->SyncMetadataSQLs().GetUniqueConstraintsForTableSQL(sql);
  return KeptDataset(FUniqueConstraintsDataset, sql, pTabName);
}

TDataSetWrapper& TdmMetaData::InternalDataset() {
  // It is made without a statement; each user sets its own SQL before opening.
  if (!FInternalDataset)
    FInternalDataset = MakeQuery({});
  return *FInternalDataset;
}

QList<TSyncTableIDRow> TdmMetaData::GetAllSyncTableIDRows() {
  QStringList sql;
  // The SQL is set on every call because InternalDataset is shared by ad-hoc statements. It is
  // closed first if an earlier use left it active.
  SQLLibrary()->SyncMetadataSQLs().GetAllSyncTableIDSQL(sql);
  TDataSetWrapper& dataset = InternalDataset();
  if (dataset.Active())
    dataset.Close();
  dataset.SetSQL(sql);
  QList<TSyncTableIDRow> rows;
  TOpenDataset open(dataset);
  for (; !dataset.Eof(); dataset.Next()) {
    TSyncTableIDRow row;
    // SYNCTABLEIDNO and TABLENAME are read with FieldByName, so they are required columns; the
    // four others may be null or missing.
    row.SyncTableIDNo = dataset.FieldByName(u"SYNCTABLEIDNO"_s).AsInteger();
    row.TableName = dataset.FieldByName(u"TABLENAME"_s).AsString();
    row.GeneratorName = OptionalText(dataset, u"GENERATORNAME"_s);
    row.Enabled = OptionalText(dataset, u"ENABLED"_s);
    row.IgnoreFields = OptionalText(dataset, u"IGNOREFIELDS"_s);
    row.IgnoreEncryptFields = OptionalText(dataset, u"IGNOREENCRYPTFIELDS"_s);
    rows.append(row);
  }
  // The explicit close lets a close failure reach the caller. The guard only swallows one while
  // another exception is already leaving.
  open.Close();
  return rows;
}

QList<TCatalogueFieldRow> TdmMetaData::GetFieldRows(const QString& tableName) {
  TDataSetWrapper& dataset = GetDataset_GetFieldNamesForTable(tableName);
  QList<TCatalogueFieldRow> rows;
  TOpenDataset open(dataset);
  for (; !dataset.Eof(); dataset.Next())
    rows.append(ReadFieldRow(dataset));
  open.Close();
  return rows;
}

QList<TCatalogueConstraintRow> TdmMetaData::GetConstraintRows(const QString& tableName) {
  TDataSetWrapper& dataset = GetDataset_GetConstraintsForTable(tableName);
  QList<TCatalogueConstraintRow> rows;
  TOpenDataset open(dataset);
  for (; !dataset.Eof(); dataset.Next()) {
    TCatalogueConstraintRow row;
    row.ConstraintType = OptionalText(dataset, u"CONSTRAINTTYPE"_s);
    row.ConstraintName = OptionalText(dataset, u"CONSTRAINTNAME"_s);
    row.FieldName1 = OptionalText(dataset, u"FIELDNAME1"_s);
    const TDSWField& position = dataset.FieldByName(u"POSITION1"_s);
    // A null POSITION1 is stored as 0.
    row.Position1 = position.IsNull() ? 0 : position.AsInteger();
    row.TableName2 = OptionalText(dataset, u"TABLENAME2"_s);
    row.FieldName2 = OptionalText(dataset, u"FIELDNAME2"_s);
    row.OnDeleteRule = OptionalText(dataset, u"ONDELETERULE"_s);
    rows.append(row);
  }
  open.Close();
  return rows;
}

QList<TCatalogueUniqueRow> TdmMetaData::GetUniqueConstraintRows(const QString& tableName) {
  TDataSetWrapper& dataset = GetDataset_GetUniqueConstraintsForTable(tableName);
  QList<TCatalogueUniqueRow> rows;
  TOpenDataset open(dataset);
  for (; !dataset.Eof(); dataset.Next()) {
    TCatalogueUniqueRow row;
    row.IndexName = OptionalText(dataset, u"INDEXNAME"_s);
    row.ConstraintName = OptionalText(dataset, u"CONSTRAINTNAME"_s);
    row.FieldName = OptionalText(dataset, u"FIELDNAME"_s);
    rows.append(row);
  }
  open.Close();
  return rows;
}

QSet<QString> TdmMetaData::GetIdentityIndexedTables() {
  QStringList sql;
  SQLLibrary()->SyncMetadataSQLs().GetIdentityIndexedTablesSQL(sql);
  // A fresh dataset is made for each call. The guard is declared after it, so the guard is
  // destroyed first and never closes a freed dataset.
  std::unique_ptr<TDataSetWrapper> dataset = MakeQuery(sql);
  TOpenDataset open(*dataset);
  QSet<QString> tables;
  for (; !dataset->Eof(); dataset->Next())
    tables.insert(dataset->Fields(0).AsString().trimmed().toUpper());
  open.Close();
  return tables;
}

QString TdmMetaData::GetDatabaseCharacterSet() {
  QStringList sql;
  SQLLibrary()->SyncMetadataSQLs().GetDatabaseCharacterSetSQL(sql);
  std::unique_ptr<TDataSetWrapper> dataset = MakeQuery(sql);
  TOpenDataset open(*dataset);
  QString result;
  // An empty result, a statement without columns, or a null value all give "".
  if (!dataset->Eof() && dataset->FieldCount() > 0 && !dataset->Fields(0).IsNull())
    result = dataset->Fields(0).AsString();
  open.Close();
  return result;
}

}  // namespace qvpsync
