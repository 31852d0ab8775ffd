#pragma once

#include "base/SyncBase.h"

namespace qvpsync {

class TDataConverter;
class TDataSetFactory;
class TSyncSQLLibrary;

// Base of every data module: holds the SQL library, the data converter and the dataset factory
// that the data-module factory hands over (none owned). Data modules run SQL only through
// wrappers of the dataset factory.
class TdmSyncBaseData : public TCustomSync {
public:
  explicit TdmSyncBaseData(TCustomSync* aParent);
  QString GetActionName() const override;

  TSyncSQLLibrary* SQLLibrary() const { return FSQLLibrary; }
  TDataConverter* DataConverter() const { return FDataConverter; }
  TDataSetFactory* DataSetFactory() const { return FDataSetFactory; }
  void SetSQLLibrary(TSyncSQLLibrary* value) { FSQLLibrary = value; }
  void SetDataConverter(TDataConverter* value) { FDataConverter = value; }
  void SetDataSetFactory(TDataSetFactory* value) { FDataSetFactory = value; }

private:
  TSyncSQLLibrary* FSQLLibrary = nullptr;
  TDataConverter* FDataConverter = nullptr;
  TDataSetFactory* FDataSetFactory = nullptr;
};

}  // namespace qvpsync
