/*
 * Lazily creates and owns the per-kind objects of one database object: the connection, the SQL
 * library, the data converter, the dataset factory and the subject data modules. Each accessor
 * creates its object on first call. Every data module, the connection included, is handed pointers
 * to the library, converter and dataset factory. The dataset factory is bound to the connection's
 * session when it is created. CreateDMFactory picks the Oracle or InterBase factory from the
 * database object's class.
 */
#include "Databases/SyncDMFactory.h"

#include "Databases/DataAccess/DataConverter.h"
#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnectionFD.h"
#include "Databases/SyncInfoIB.h"
#include "Databases/SyncInfoOra.h"
#include "Databases/SyncOracle.h"
#include "Databases/SyncSQLLibraryKinds.h"
#include "log/BaseLog.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncDMFactoryBase::TSyncDMFactoryBase(TSyncBaseDB* dbInfo) : FDBInfo(dbInfo) {}

// Data modules and the connection hold raw pointers to the shared objects, so they are released
// first.
TSyncDMFactoryBase::~TSyncDMFactoryBase() {
  for (auto& dataModule : FDataModules)
    dataModule.reset();
  FConnectionDM.reset();
  FDataConverter.reset();
  FSQLLibrary.reset();
  FDataSetFactory.reset();
}

// The database object itself is the parent of every data module.
TCustomSync* TSyncDMFactoryBase::DataModuleParent() const {
  return FDBInfo;
}

TSyncSQLLibrary& TSyncDMFactoryBase::SQLLibrary() {
  if (!FSQLLibrary)
    FSQLLibrary = CreateSQLLibrary();
  return *FSQLLibrary;
}

TDataConverter& TSyncDMFactoryBase::DataConverter() {
  if (!FDataConverter)
    FDataConverter = CreateDataConverter();
  return *FDataConverter;
}

TDataSetFactory& TSyncDMFactoryBase::DataSetFactory() {
  if (!FDataSetFactory) {
    FDataSetFactory = CreateDataSetFactory();
    // FDataSetFactory is assigned before ConnectionDM runs. A connection created here calls
    // HandOver, which gets back this same factory instead of creating another one.
    BindDataSetFactory(*FDataSetFactory, ConnectionDM());
  }
  return *FDataSetFactory;
}

void TSyncDMFactoryBase::HandOver(TdmSyncBaseData& dataModule) {
  dataModule.SetSQLLibrary(&SQLLibrary());
  dataModule.SetDataConverter(&DataConverter());
  dataModule.SetDataSetFactory(&DataSetFactory());
}

TdmSyncDBConnection& TSyncDMFactoryBase::ConnectionDM() {
  if (!FConnectionDM) {
    FConnectionDM = CreateConnectionDM();
    // The level is set before HandOver, so a connection is never handed out without read-committed
    // isolation. FConnectionDM is assigned first, so the DataSetFactory call inside HandOver finds
    // it.
    FConnectionDM->SetReadCommitedTransaction();
    HandOver(*FConnectionDM);
  }
  return *FConnectionDM;
}

TdmSyncBaseData* TSyncDMFactoryBase::DataModule(TDataModuleKind kind) {
  return DataModule(kind,
                    [kind](TSyncDMFactoryBase& factory) { return factory.CreateDataModule(kind); });
}

// A creator that returns nullptr leaves the slot empty, so the next call tries again. The kind's
// enum value is the slot index.
TdmSyncBaseData* TSyncDMFactoryBase::DataModule(TDataModuleKind kind,
                                                const TDataModuleCreator& create) {
  auto& slot = FDataModules[static_cast<std::size_t>(kind)];
  if (!slot) {
    slot = create(*this);
    if (slot)
      HandOver(*slot);
  }
  return slot.get();
}

TdmSyncInfo* TSyncDMFactoryBase::dmSyncInfo() {
  return DataModuleAs<TdmSyncInfo>(TDataModuleKind::SyncInfo);
}

std::unique_ptr<TdmSyncBaseData> TSyncDMFactoryBase::CreateDataModule(TDataModuleKind kind) {
  Q_UNUSED(kind);
  return nullptr;
}

namespace {

// The static casts rely on both factories creating an FD dataset factory and FD connections. The
// trace callback is installed only if debugging is on when binding happens, and the log is checked
// on each call.
void BindSession(TDataSetFactory& factory, TdmSyncDBConnection& connection, TSyncBaseDB* dbInfo) {
  auto& fd = static_cast<TDataSetFactoryFD&>(factory);
  fd.SetSession(&static_cast<TdmSyncDBConnectionFD&>(connection).Session());
  if (dbInfo && dbInfo->EnableDebugging()) {
    fd.SetOnAction([dbInfo](TDataSetWrapper*, const QString& text) {
      if (dbInfo->Log())
        dbInfo->Log()->AddInformation(u"SQLACTION"_s, text);
    });
  }
}

}  // namespace

std::unique_ptr<TdmSyncDBConnection> TSyncDMFactoryFDIB::CreateConnectionDM() {
  // The database object serves as both the parent and the database information.
  auto connection = std::make_unique<TdmSyncDBConnectionFDIB>(DBInfo(), DBInfo());
  connection->Created();
  return connection;
}

std::unique_ptr<TdmSyncBaseData> TSyncDMFactoryFDIB::CreateDataModule(TDataModuleKind kind) {
  // Only SyncInfo has a class here; every other kind falls back to nullptr.
  if (kind == TDataModuleKind::SyncInfo)
    return CreateSync<TdmSyncInfoIB>(DBInfo());
  return TSyncDMFactoryBase::CreateDataModule(kind);
}

std::unique_ptr<TSyncSQLLibrary> TSyncDMFactoryFDIB::CreateSQLLibrary() {
  return std::make_unique<TSyncSQLLibraryIB>(DBInfo());
}

std::unique_ptr<TDataConverter> TSyncDMFactoryFDIB::CreateDataConverter() {
  return std::make_unique<TDataConverterFD>();
}

std::unique_ptr<TDataSetFactory> TSyncDMFactoryFDIB::CreateDataSetFactory() {
  return std::make_unique<TDataSetFactoryFD>();
}

void TSyncDMFactoryFDIB::BindDataSetFactory(TDataSetFactory& factory,
                                            TdmSyncDBConnection& connection) {
  BindSession(factory, connection, DBInfo());
}

std::unique_ptr<TdmSyncDBConnection> TSyncDMFactoryFDOra::CreateConnectionDM() {
  auto connection = std::make_unique<TdmSyncDBConnectionFDOra>(DBInfo(), DBInfo());
  connection->Created();
  return connection;
}

std::unique_ptr<TdmSyncBaseData> TSyncDMFactoryFDOra::CreateDataModule(TDataModuleKind kind) {
  if (kind == TDataModuleKind::SyncInfo)
    return CreateSync<TdmSyncInfoOra>(DBInfo());
  return TSyncDMFactoryBase::CreateDataModule(kind);
}

std::unique_ptr<TSyncSQLLibrary> TSyncDMFactoryFDOra::CreateSQLLibrary() {
  return std::make_unique<TSyncSQLLibraryOra>(DBInfo());
}

std::unique_ptr<TDataConverter> TSyncDMFactoryFDOra::CreateDataConverter() {
  return std::make_unique<TDataConverterFDOra>();
}

std::unique_ptr<TDataSetFactory> TSyncDMFactoryFDOra::CreateDataSetFactory() {
  return std::make_unique<TDataSetFactoryFD>();
}

void TSyncDMFactoryFDOra::BindDataSetFactory(TDataSetFactory& factory,
                                             TdmSyncDBConnection& connection) {
  BindSession(factory, connection, DBInfo());
}

std::unique_ptr<TSyncDMFactoryBase> CreateDMFactory(TSyncBaseDB* dbInfo) {
  // Any object that is not a TSyncOracle, null included, gets the InterBase factory.
  if (dynamic_cast<TSyncOracle*>(dbInfo))
    return std::make_unique<TSyncDMFactoryFDOra>(dbInfo);
  return std::make_unique<TSyncDMFactoryFDIB>(dbInfo);
}

}  // namespace qvpsync
