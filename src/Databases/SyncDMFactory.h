#pragma once

#include <array>
#include <functional>
#include <memory>
#include <type_traits>

#include "Databases/SyncBaseData.h"

namespace qvpsync {

class TDataConverter;
class TDataSetFactory;
class TSyncBaseDB;
class TSyncSQLLibrary;
class TdmSyncDBConnection;
class TdmSyncInfo;

// The data modules a factory hands out, one per subject.
enum class TDataModuleKind {
  SyncInfo,
  MetaData,
  SyncOut,
  SyncActivate,
  Maintenance,
  SyncIn,
  SyncLogging,
  Generators,
  SyncInitialOut,
  SyncInitialIn,
  UnresolvedLog,
  VPKAnalyze,
  UniqueIndexes,
};
inline constexpr int DataModuleKindCount = 13;

// Creates lazily and owns, for one database object, the connection data module, every other data
// module, the SQL library, the dataset factory and the data converter of its kind. One per
// top-level controller, shared by its child controllers. Each data module gets the SQL library,
// converter and dataset factory; the connection starts with read-committed isolation; with
// debugging on the database object, every statement run is traced to the run log under
// "SQLACTION".
//
// Destruction order: the other data modules, the connection, then converter, SQL library and
// dataset factory.
class TSyncDMFactoryBase {
public:
  explicit TSyncDMFactoryBase(TSyncBaseDB* dbInfo);
  TSyncDMFactoryBase(const TSyncDMFactoryBase&) = delete;
  TSyncDMFactoryBase& operator=(const TSyncDMFactoryBase&) = delete;
  virtual ~TSyncDMFactoryBase();

  TSyncBaseDB* DBInfo() const { return FDBInfo; }
  // DBInfo() as the parent of the data modules it owns.
  TCustomSync* DataModuleParent() const;
  TdmSyncDBConnection& ConnectionDM();
  TSyncSQLLibrary& SQLLibrary();
  TDataConverter& DataConverter();
  TDataSetFactory& DataSetFactory();

  // The data module of a subject, created on first use; nullptr while its kind has no class.
  // Named readers join with their classes, e.g.
  //   TdmSyncInfo* dmSyncInfo() { return DataModuleAs<TdmSyncInfo>(TDataModuleKind::SyncInfo); }
  TdmSyncBaseData* DataModule(TDataModuleKind kind);
  // The database-information data module, read by TSyncBaseDB::RefreshInfo after connecting.
  TdmSyncInfo* dmSyncInfo();
  // The readers of the other data modules live with their classes in the layers above
  // (dmMetaData(factory), dmSyncOut(factory), ...), created through DataModuleOfKind.
  // True for the Oracle kind: the readers above pick their Oracle classes.
  virtual bool IsOracle() const { return false; }
  template <class T>
  T* DataModuleAs(TDataModuleKind kind) {
    return static_cast<T*>(DataModule(kind));
  }

  // The data module of a subject whose class lives in an upper layer: `create` makes it on first
  // use (it receives this factory, so it can pick the class of the database kind) and the factory
  // keeps it like its own. Operations register their data modules this way, so this layer never
  // includes theirs; each offers a free reader, e.g.
  //   TdmSyncIn* dmSyncIn(TSyncDMFactoryBase& f) {
  //     return f.DataModuleAs<TdmSyncIn>(TDataModuleKind::SyncIn, CreateSyncInDM);
  //   }
  using TDataModuleCreator = std::function<std::unique_ptr<TdmSyncBaseData>(TSyncDMFactoryBase&)>;
  TdmSyncBaseData* DataModule(TDataModuleKind kind, const TDataModuleCreator& create);
  template <class T>
  T* DataModuleAs(TDataModuleKind kind, const TDataModuleCreator& create) {
    return static_cast<T*>(DataModule(kind, create));
  }

protected:
  // Per-kind creation slots.
  virtual std::unique_ptr<TdmSyncDBConnection> CreateConnectionDM() = 0;
  virtual std::unique_ptr<TSyncSQLLibrary> CreateSQLLibrary() = 0;
  virtual std::unique_ptr<TDataConverter> CreateDataConverter() = 0;
  virtual std::unique_ptr<TDataSetFactory> CreateDataSetFactory() = 0;
  // The IB or Oracle class of each data module; nullptr: none yet.
  virtual std::unique_ptr<TdmSyncBaseData> CreateDataModule(TDataModuleKind kind);
  // Binds the dataset factory to the connection (session and trace callback).
  virtual void BindDataSetFactory(TDataSetFactory& factory, TdmSyncDBConnection& connection) = 0;

  void HandOver(TdmSyncBaseData& dataModule);

private:
  TSyncBaseDB* FDBInfo;
  // Declared in reverse order of destruction.
  std::unique_ptr<TDataSetFactory> FDataSetFactory;
  std::unique_ptr<TSyncSQLLibrary> FSQLLibrary;
  std::unique_ptr<TDataConverter> FDataConverter;
  std::unique_ptr<TdmSyncDBConnection> FConnectionDM;
  std::array<std::unique_ptr<TdmSyncBaseData>, DataModuleKindCount> FDataModules;
};

class TSyncDMFactoryFDIB : public TSyncDMFactoryBase {
public:
  using TSyncDMFactoryBase::TSyncDMFactoryBase;

protected:
  std::unique_ptr<TdmSyncBaseData> CreateDataModule(TDataModuleKind kind) override;
  std::unique_ptr<TdmSyncDBConnection> CreateConnectionDM() override;
  std::unique_ptr<TSyncSQLLibrary> CreateSQLLibrary() override;
  std::unique_ptr<TDataConverter> CreateDataConverter() override;
  std::unique_ptr<TDataSetFactory> CreateDataSetFactory() override;
  void BindDataSetFactory(TDataSetFactory& factory, TdmSyncDBConnection& connection) override;
};

class TSyncDMFactoryFDOra : public TSyncDMFactoryBase {
public:
  using TSyncDMFactoryBase::TSyncDMFactoryBase;
  bool IsOracle() const override { return true; }

protected:
  std::unique_ptr<TdmSyncBaseData> CreateDataModule(TDataModuleKind kind) override;
  std::unique_ptr<TdmSyncDBConnection> CreateConnectionDM() override;
  std::unique_ptr<TSyncSQLLibrary> CreateSQLLibrary() override;
  std::unique_ptr<TDataConverter> CreateDataConverter() override;
  std::unique_ptr<TDataSetFactory> CreateDataSetFactory() override;
  void BindDataSetFactory(TDataSetFactory& factory, TdmSyncDBConnection& connection) override;
};

// The data module `kind` of `factory`, created on first use as an `IB` for the InterBase kind and
// as an `Ora` for Oracle (void: the kind has none, the reader answers nullptr). A subject whose
// kinds differ only in their SQL statements has no per-kind classes: T serves both, e.g.
//   DataModuleOfKind<TdmMaintenance>(factory, TDataModuleKind::Maintenance)
template <class T, class IB = T, class Ora = IB>
T* DataModuleOfKind(TSyncDMFactoryBase& factory, TDataModuleKind kind) {
  return factory.DataModuleAs<T>(kind,
                                 [](TSyncDMFactoryBase& f) -> std::unique_ptr<TdmSyncBaseData> {
                                   if (f.IsOracle()) {
                                     if constexpr (std::is_void_v<Ora>)
                                       return nullptr;
                                     else
                                       return CreateSync<Ora>(f.DataModuleParent());
                                   }
                                   return CreateSync<IB>(f.DataModuleParent());
                                 });
}

// The factory class of the database object's kind: TSyncDMFactoryFDOra for TSyncOracle,
// TSyncDMFactoryFDIB otherwise.
std::unique_ptr<TSyncDMFactoryBase> CreateDMFactory(TSyncBaseDB* dbInfo);

}  // namespace qvpsync
