#pragma once

#include <QString>
#include <memory>

#include "Databases/SyncSQLLibraryKinds.h"
#include "schema/SyncMetaDataSource.h"

namespace qvpsync {

class TFbStatement;
class TFbTransaction;

// Reads the catalogue rows of a Firebird database by running the SQL library's catalogue
// statements in the given transaction, so that tests load the metadata of a real fixture
// database. Requires: the transaction outlives the object.
class TCatalogueFromFb : public ISyncCatalogueSource {
public:
  explicit TCatalogueFromFb(TFbTransaction& transaction);
  ~TCatalogueFromFb() override;

  QList<TSyncTableIDRow> GetAllSyncTableIDRows() override;
  QList<TCatalogueFieldRow> GetFieldRows(const QString& tableName) override;
  QList<TCatalogueConstraintRow> GetConstraintRows(const QString& tableName) override;
  QList<TCatalogueUniqueRow> GetUniqueConstraintRows(const QString& tableName) override;
  QString GetDatabaseCharacterSet() override;

private:
  // The statement of a catalogue query, prepared once, opened for the table.
  TFbStatement& OpenForTable(std::unique_ptr<TFbStatement>& statement, const QStringList& sql,
                             const QString& tableName);

  TFbTransaction& FTransaction;
  TSyncSQLLibraryIB FLibrary;
  std::unique_ptr<TFbStatement> FFields;
  std::unique_ptr<TFbStatement> FConstraints;
  std::unique_ptr<TFbStatement> FUniques;
};

}  // namespace qvpsync
