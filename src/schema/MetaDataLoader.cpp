/*
 * Loads a database's sync metadata either straight from its catalogue or through a cache file, and
 * records which path was taken. Load and LoadFromDatabase first snapshot the database information
 * into FInfo. NewMetaData copies FInfo into every object it makes, so one of those two must run
 * before it. FCacheFileName and FOrigin are set along the way and read afterwards through the
 * accessors. LoadFromDatabaseAndSave relies on the file name that Load chose.
 */
#include "schema/MetaDataLoader.h"

#include <QDir>
#include <QFileInfo>

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "log/BaseLog.h"
#include "schema/SyncMetaDataCache.h"
#include "schema/SyncMetaDataValidator.h"
#include "schema/SyncMetadata.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncMetaDataDBInfo MetaDataDBInfoFrom(const TSyncBaseDB& db) {
  TSyncMetaDataDBInfo info;
  info.DatabaseTypeName = db.DatabaseTypeName();
  info.QVPVersionNo = db.QVPVersionNo();
  info.QVPMinorVersionNo = db.QVPMinorVersionNo();
  info.ZNWVersion = db.ZNWVersion();
  info.ZNWMinorVersion = db.ZNWMinorVersion();
  info.SyncVerNo = db.SyncVerNo();
  // Only whether a cipher test exists is kept, not its value.
  info.HasCipherTest = !db.KordoCipherTest().isEmpty();
  info.AllowCC = db.AllowCC();
  info.IsPrimary = db.MyGUIDInfo() ? db.MyGUIDInfo()->IsPrimary() : false;
  return info;
}

TSyncMetaDataLoader::TSyncMetaDataLoader(TCustomSync* aParent, TSyncBaseDB& db,
                                         ISyncCatalogueSource& dmMetaData)
    : FParent(aParent), FDB(db), FdmMetaData(dmMetaData) {}

QString TSyncMetaDataLoader::ChooseCacheFileName(const TSyncBaseDB& db,
                                                 const TSyncMetaDataDBInfo& info) {
  // A custom path is used as given, and no folder is created for it.
  if (!db.CustomCache().isEmpty())
    return db.CustomCache();
  const QString folder = MetaDataCacheFolder();
  // A folder that cannot be made shows later, as the failed save with its own message.
  QDir().mkpath(folder);
  return folder + u'/' + MetaDataCacheFileName(info);
}

std::unique_ptr<TSyncMetaData> TSyncMetaDataLoader::NewMetaData(bool defineTables) const {
  std::unique_ptr<TSyncMetaData> meta = CreateSyncMetaData(FParent, FInfo.DatabaseTypeName);
  meta->SetDatabaseInfo(FInfo);
  meta->SetdmMetaData(&FdmMetaData);
  meta->SetDefineTables(defineTables);
  return meta;
}

std::unique_ptr<TSyncMetaData> TSyncMetaDataLoader::LoadFromDatabase() {
  FInfo = MetaDataDBInfoFrom(FDB);
  // Clearing the name keeps CacheFileName empty after a catalogue-only load, even when an earlier
  // Load had set it.
  FCacheFileName.clear();
  FOrigin = TMetaDataOrigin::Database;
  std::unique_ptr<TSyncMetaData> meta = NewMetaData(true);
  meta->LoadFromDatabase();
  return meta;
}

std::unique_ptr<TSyncMetaData> TSyncMetaDataLoader::Load() {
  if (!FDB.UseCacheFile())
    return LoadFromDatabase();
  FInfo = MetaDataDBInfoFrom(FDB);
  FCacheFileName.clear();

  FCacheFileName = ChooseCacheFileName(FDB, FInfo);
  // With RefreshCache set, the file is not read at all and the code goes straight to the rebuild.
  if (!FDB.RefreshCache()) {
    std::unique_ptr<TSyncMetaData> cached = NewMetaData(true);
    try {
      cached->LoadFromFile(FCacheFileName);
    } catch (const EMetaCacheCorruptException& e) {
      // Deviation: the damaged file is rebuilt (see EMetaCacheCorruptException); the warning
      // says so, since a damaged cache hints at a disk or another writer.
      if (FParent && FParent->Log())
        FParent->Log()->AddWarning(
            u"METADATA"_s,
            u"Metadata cache file is damaged and is rebuilt from the database.  %1"_s.arg(
                e.Message()));
      // Dropping the object marks the cache unusable; the rebuild below then overwrites the file.
      cached.reset();
    } catch (const EMetaCacheNotFoundException&) {
      // A missing file, or one written for other versions, is rebuilt without a warning.
      cached.reset();
    } catch (const EMetaCacheVerException&) {
      cached.reset();
    }
    if (cached) {
      // A difference throws and reaches the caller instead of leading to a rebuild.
      Validate(*cached);
      FOrigin = TMetaDataOrigin::Cache;
      return cached;
    }
  }
  return LoadFromDatabaseAndSave();
}

std::unique_ptr<TSyncMetaData> TSyncMetaDataLoader::LoadFromDatabaseAndSave() {
  std::unique_ptr<TSyncMetaData> meta = NewMetaData(true);
  meta->LoadFromDatabase();
  // The save error is wrapped with the file name, so the message shows which path lacks rights.
  try {
    meta->SaveToFile(FCacheFileName);
  } catch (const Exception& e) {
    throw Exception(
        u"Unable to save file \"%1\".\r\nPlease make sure the account running Sync has sufficent rights.\r\n\r\nError Message: %2"_s
            .arg(FCacheFileName, e.Message()));
  }
  FOrigin = TMetaDataOrigin::CacheWritten;
  return meta;
}

void TSyncMetaDataLoader::Validate(const TSyncMetaData& cached) const {
  // Each cache hit still loads a second, lighter metadata object from the catalogue for the
  // comparison.
  std::unique_ptr<TSyncMetaData> light = NewMetaData(false);
  light->LoadFromDatabase();
  auto validator = CreateSync<TSyncMetaDataValidator>(FParent);
  validator->SetRaiseOnError(true);
  validator->Validate(&cached, light.get());
}

}  // namespace qvpsync
