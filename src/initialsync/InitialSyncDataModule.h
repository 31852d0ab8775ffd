#pragma once

#include <memory>

#include <QStringList>

#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"

namespace qvpsync {

class TDataSetFactory;
class TDataSetWrapper;

// A statement of the SQL with AGENCY_LINKNO set when the statement has that parameter.
std::unique_ptr<TDataSetWrapper> AgencyStatement(TDataSetFactory& factory, int dataSetType,
                                                 const QStringList& sql, int agencyNo);

// The factory's data module of an initial-sync subject, created on first use for
// InterBase/Firebird databases; nullptr for other kinds (their SQL library has no statements).
template <class T>
T* InitialSyncDataModule(TSyncDMFactoryBase& factory, TDataModuleKind kind) {
  return factory.DataModuleAs<T>(kind, [](TSyncDMFactoryBase& f) -> std::unique_ptr<TdmSyncBaseData> {
    if (dynamic_cast<TSyncIB*>(f.DBInfo()) == nullptr)
      return nullptr;
    return CreateSync<T>(f.DBInfo());
  });
}

}  // namespace qvpsync
