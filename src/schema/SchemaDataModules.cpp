// The readers of the schema layer's data modules: each picks the class of the factory's kind.
#include "Databases/SyncDMFactory.h"
#include "schema/dmGeneratorsIB.h"
#include "schema/dmGeneratorsOra.h"
#include "schema/dmMaintenanceIB.h"
#include "schema/dmMaintenanceOra.h"
#include "schema/dmMetaDataIB.h"
#include "schema/dmMetaDataOra.h"
#include "schema/dmSyncLoggingIB.h"
#include "schema/dmSyncLoggingOra.h"

namespace qvpsync {

TdmMetaData* dmMetaData(TSyncDMFactoryBase& factory) {
  return DataModuleOfKind<TdmMetaData, TdmMetaDataIB, TdmMetaDataOra>(factory,
                                                                       TDataModuleKind::MetaData);
}

TdmGenerators* dmGenerators(TSyncDMFactoryBase& factory) {
  return DataModuleOfKind<TdmGenerators, TdmGeneratorsIB, TdmGeneratorsOra>(
      factory, TDataModuleKind::Generators);
}

TdmSyncLogging* dmSyncLogging(TSyncDMFactoryBase& factory) {
  TdmSyncLogging* logging = DataModuleOfKind<TdmSyncLogging, TdmSyncLoggingIB, TdmSyncLoggingOra>(
      factory, TDataModuleKind::SyncLogging);
  // The logging module draws its change-log numbers from the generator module.
  if (!logging->dmGenerators())
    logging->SetdmGenerators(dmGenerators(factory));
  return logging;
}

TdmMaintenance* dmMaintenance(TSyncDMFactoryBase& factory) {
  return DataModuleOfKind<TdmMaintenance, TdmMaintenanceIB, TdmMaintenanceOra>(
      factory, TDataModuleKind::Maintenance);
}

}  // namespace qvpsync
