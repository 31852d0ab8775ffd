#pragma once

#include <QSet>
#include <QString>
#include <memory>

#include "Databases/SyncBaseData.h"
#include "schema/SyncMetaDataSource.h"

namespace qvpsync {

class TSyncDMFactoryBase;

class TDataSetWrapper;

// The metadata data module: reads the synchronized-table list and the catalogue rows the sync
// metadata is built from, through dataset wrappers of the run's connection. Kinds: TdmMetaDataIB,
// TdmMetaDataOra (they differ in the columns of the field-name statement).
//
// The three catalogue datasets are made on first use and kept, so that each statement is prepared
// once per module and only run again with another TABLENAME. The module owns its datasets.
// Requires: the connection's transaction is active while any operation runs. Thread: one at a
// time.
class TdmMetaData : public TdmSyncBaseData, public ISyncCatalogueSource {
public:
  explicit TdmMetaData(TCustomSync* aParent);
  ~TdmMetaData() override;
  QString GetActionName() const override;

  // The kept catalogue datasets with TABLENAME set to the table; not opened.
  TDataSetWrapper& GetDataset_GetFieldNamesForTable(const QString& pTabName);
  TDataSetWrapper& GetDataset_GetConstraintsForTable(const QString& pTabName);
  TDataSetWrapper& GetDataset_GetUniqueConstraintsForTable(const QString& pTabName);
  // A dataset kept for ad-hoc statements (the synchronized-table list).
  TDataSetWrapper& InternalDataset();

  // --- ISyncCatalogueSource: each runs its statement and returns every row.
  QList<TSyncTableIDRow> GetAllSyncTableIDRows() override;
  QList<TCatalogueFieldRow> GetFieldRows(const QString& tableName) override;
  QList<TCatalogueConstraintRow> GetConstraintRows(const QString& tableName) override;
  QList<TCatalogueUniqueRow> GetUniqueConstraintRows(const QString& tableName) override;
  // Runs the character-set statement in a fresh dataset: the first column of the first row,
  // empty when there is no row.
  QString GetDatabaseCharacterSet() override;
  // The tables with an index on the identity (see GetIdentityIndexedTablesSQL), upper-case.
  QSet<QString> GetIdentityIndexedTables();

protected:
  // One row of the field-name dataset, as the kind's statement returns it.
  virtual TCatalogueFieldRow ReadFieldRow(const TDataSetWrapper& dataset) const = 0;

private:
  std::unique_ptr<TDataSetWrapper> MakeQuery(const QStringList& sql);
  TDataSetWrapper& KeptDataset(std::unique_ptr<TDataSetWrapper>& slot, const QStringList& sql,
                               const QString& tableName);

  std::unique_ptr<TDataSetWrapper> FFieldNamesDataset;
  std::unique_ptr<TDataSetWrapper> FConstraintsDataset;
  std::unique_ptr<TDataSetWrapper> FUniqueConstraintsDataset;
  std::unique_ptr<TDataSetWrapper> FInternalDataset;
};

// The metadata data module of the factory's database, created on first use.
TdmMetaData* dmMetaData(TSyncDMFactoryBase& factory);

}  // namespace qvpsync
