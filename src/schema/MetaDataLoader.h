#pragma once

#include <QString>
#include <memory>

#include "schema/SyncMetaDataSource.h"

namespace qvpsync {

class TCustomSync;
class TSyncBaseDB;
class TSyncMetaData;

// The database information the metadata depends on, taken from a database object whose
// information was refreshed: type name, versions, cipher test, and the own identity's AllowCC and
// IsPrimary flags (true and false when the database has no own identity).
TSyncMetaDataDBInfo MetaDataDBInfoFrom(const TSyncBaseDB& db);

// Where a metadata object came from.
enum class TMetaDataOrigin {
  Database,      // the cache is switched off: read from the catalogue, nothing written
  Cache,         // read from the cache file and checked against a light reload
  CacheWritten,  // no usable cache (missing, other versions, damaged, or a refresh was asked):
                 // read from the catalogue and the cache file written
};

// Builds the sync metadata of a database, from the catalogue or from the metadata cache file, as
// the database object's cache settings ask (UseCacheFile, RefreshCache, CustomCache):
//  - cache off: load from the catalogue;
//  - otherwise the cache file is CustomCache, or the machine's cache folder (created when
//    missing) with the name that carries the database's versions;
//  - RefreshCache, a missing file or a header that does not fit: load from the catalogue and
//    save the cache;
//  - a file whose header fits but whose tables cannot be read: the same, after the warning
//    "Metadata cache file is damaged and is rebuilt from the database.  %1" in the run log;
//  - a usable file: load it, then check it against a light reload of SYNCTABLEID (DefineTables
//    false) with the validator raising its first difference.
// Requires: the database information was refreshed and the connection's transaction is active.
// Throws: the catalogue's and the validator's exceptions; Exception "Unable to save file ..."
// when the cache cannot be written.
class TSyncMetaDataLoader {
public:
  // aParent becomes the parent of the metadata (its log receives the warnings). None owned.
  TSyncMetaDataLoader(TCustomSync* aParent, TSyncBaseDB& db, ISyncCatalogueSource& dmMetaData);

  std::unique_ptr<TSyncMetaData> Load();
  // A full load from the catalogue whatever the cache settings say; the cache is neither read
  // nor written.
  std::unique_ptr<TSyncMetaData> LoadFromDatabase();

  // The cache file the settings choose (empty while the cache is off); valid after Load.
  const QString& CacheFileName() const { return FCacheFileName; }
  TMetaDataOrigin Origin() const { return FOrigin; }

  // The cache file name for the database: CustomCache when set, else the machine's cache folder
  // (created when missing) and the versioned name.
  static QString ChooseCacheFileName(const TSyncBaseDB& db, const TSyncMetaDataDBInfo& info);

private:
  std::unique_ptr<TSyncMetaData> NewMetaData(bool defineTables) const;
  std::unique_ptr<TSyncMetaData> LoadFromDatabaseAndSave();
  void Validate(const TSyncMetaData& cached) const;

  TCustomSync* FParent;
  TSyncBaseDB& FDB;
  ISyncCatalogueSource& FdmMetaData;
  TSyncMetaDataDBInfo FInfo;
  QString FCacheFileName;
  TMetaDataOrigin FOrigin = TMetaDataOrigin::Database;
};

}  // namespace qvpsync
