// The readers of the schema layer's data modules: each picks the class of the factory's kind; a
// subject whose kinds differ only in their SQL library uses one class for both.
#include "Databases/SyncDMFactory.h"
#include "schema/dmGeneratorsOra.h"
#include "schema/dmMaintenance.h"
#include "schema/dmMetaDataIB.h"
#include "schema/dmMetaDataOra.h"
#include "schema/dmSyncLogging.h"

namespace qvpsync {

TdmMetaData* dmMetaData(TSyncDMFactoryBase& factory) {
  return DataModuleOfKind<TdmMetaData, TdmMetaDataIB, TdmMetaDataOra>(factory,
                                                                      TDataModuleKind::MetaData);
}

TdmGenerators* dmGenerators(TSyncDMFactoryBase& factory) {
  return DataModuleOfKind<TdmGenerators, TdmGenerators, TdmGeneratorsOra>(
      factory, TDataModuleKind::Generators);
}

TdmSyncLogging* dmSyncLogging(TSyncDMFactoryBase& factory) {
  TdmSyncLogging* logging = DataModuleOfKind<TdmSyncLogging>(factory, TDataModuleKind::SyncLogging);
  // The logging module draws its change-log numbers from the generator module.
  if (!logging->dmGenerators())
    logging->SetdmGenerators(dmGenerators(factory));
  return logging;
}

TdmMaintenance* dmMaintenance(TSyncDMFactoryBase& factory) {
  return DataModuleOfKind<TdmMaintenance>(factory, TDataModuleKind::Maintenance);
}

}  // namespace qvpsync
