// The sync metadata of a real fixture database read through the metadata data module, and the
// choice between the catalogue and the metadata cache file with the database object's settings.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/Firebird/FbTransaction.h"
#include "Databases/SyncDBConnection.h"
#include "base/Exception.h"
#include "log/SyncLog.h"
#include "schema/MetaDataLoader.h"
#include "schema/SyncMetaDataCache.h"
#include "schema/SyncMetadata.h"
#include "schema/dmMetaData.h"
#include "support/CatalogueFromFb.h"
#include "support/Fakes.h"
#include "support/FirebirdFactoryTest.h"
#include "support/Printers.h"
#include "support/ScopedDataDir.h"
#include "support/SourceDir.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString MyGuid = u"{6F1C2A40-MAIN}"_s;

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

// An activated fixture database opened through the data-module factory as an operation opens it,
// with its information refreshed and a private machine data folder for the cache.
class TMetaDataFromDbTest : public TFirebirdFactoryTest {
protected:
  QString Variant() const override { return u"activated"_s; }

  void SetUp() override {
    ASSERT_TRUE(FDataDir.IsValid());
    TFirebirdFactoryTest::SetUp();
  }
  void TearDown() override {
    TFirebirdFactoryTest::TearDown();
    FLog.reset();
  }

  void Open() {
    FLog = FEnv.MakeLog();
    FLog->SetOnLogChange([this](TEventLevel, const QString& text) { FMessages.append(text); });
    MakeDB();
    FDB->SetLog(FLog.get());
    FDB->SetMyGUID(MyGuid);
    MakeFactory();
    TdmSyncDBConnection& connection = FFactory->ConnectionDM();
    ASSERT_TRUE(connection.Connect());
    connection.StartTransaction();
    FDB->RefreshInfo(FFactory->dmSyncInfo(), connection.GetAgencyNo());
  }

  std::unique_ptr<TSyncMetaData> LoadFromCatalogue() {
    auto meta = CreateSyncMetaData(nullptr, FDB->DatabaseTypeName());
    meta->SetDatabaseInfo(MetaDataDBInfoFrom(*FDB));
    meta->SetdmMetaData(dmMetaData(*FFactory));
    meta->LoadFromDatabase();
    return meta;
  }

  // A load with the cache settings of the database object; the origin goes to *origin.
  std::unique_ptr<TSyncMetaData> LoadWithCache(TMetaDataOrigin* origin = nullptr,
                                               QString* cacheFile = nullptr) {
    TSyncMetaDataLoader loader(FDB.get(), *FDB, *dmMetaData(*FFactory));
    auto meta = loader.Load();
    if (origin)
      *origin = loader.Origin();
    if (cacheFile)
      *cacheFile = loader.CacheFileName();
    return meta;
  }

  QString DefaultCacheFile() const {
    return FDataDir.Path() + u"/KORDO/SYNC/"_s + MetaDataCacheFileName(MetaDataDBInfoFrom(*FDB));
  }

  static QString GoldenPath(const QString& name) {
    return testing::SourceDir() + u"/fixtures/golden/schema/"_s + name;
  }

  TScopedDataDir FDataDir;
  test::TLogTestEnvironment FEnv;
  std::unique_ptr<TSyncLog> FLog;
  QStringList FMessages;
};

// The dump of the fixture's metadata: key order, links with prefixes and aliases, delete rules,
// unique indexes, exclusions and the dependency order. QVPSYNC_UPDATE_GOLDEN=1 rewrites the file.
TEST_F(TMetaDataFromDbTest, FixtureMetaDataMatchesGolden) {
  Open();
  const TSyncMetaDataDBInfo info = MetaDataDBInfoFrom(*FDB);
  EXPECT_EQ(info.DatabaseTypeName, u"IB"_s);
  EXPECT_TRUE(info.IsPrimary);
  EXPECT_GE(info.SyncVerNo, 1);

  auto meta = LoadFromCatalogue();
  EXPECT_EQ(meta->SourceType(), u"database"_s);
  EXPECT_EQ(meta->EncodingType(), u"windows-1252"_s);
  const QByteArray dump = DumpMetaData(*meta).toUtf8();
  // The catalogue datasets are kept: a later table only sets TABLENAME.
  TdmMetaData& dm = *dmMetaData(*FFactory);
  TDataSetWrapper* fields = &dm.GetDataset_GetFieldNamesForTable(u"PROFILE"_s);
  EXPECT_EQ(&dm.GetDataset_GetFieldNamesForTable(u"RESCARD"_s), fields);
  EXPECT_EQ(fields->ParamByName(u"TABLENAME"_s).AsString(), u"RESCARD"_s);

  // The test-side catalogue reader over the access layer reads the same.
  TFbAttachment admin = Connect();
  TFbTransaction transaction(admin);
  TCatalogueFromFb catalogue(transaction);
  auto reference = CreateSyncMetaData(nullptr, info.DatabaseTypeName);
  reference->SetDatabaseInfo(info);
  reference->SetdmMetaData(&catalogue);
  reference->LoadFromDatabase();
  EXPECT_EQ(DumpMetaData(*reference).toUtf8(), dump);

  const QString path = GoldenPath(u"fixture-metadata-dump.txt"_s);
  if (qEnvironmentVariableIntValue("QVPSYNC_UPDATE_GOLDEN") == 1) {
    WriteAll(path, dump);
    return;
  }
  const QByteArray golden = ReadAll(path);
  ASSERT_FALSE(golden.isEmpty()) << path.toStdString();
  qsizetype at = 0;
  while (at < dump.size() && at < golden.size() && dump[at] == golden[at])
    ++at;
  EXPECT_EQ(dump, golden) << "first difference at offset 0x" << std::hex << at << "\n"
                          << dump.toStdString();
}

TEST_F(TMetaDataFromDbTest, ColumnTypeWithoutFieldTypeFailsNamingIt) {
  // BOOLEAN is catalogue type 23.
  ExecSql(u"ALTER TABLE HOMEHOST ADD ISDEFAULT BOOLEAN"_s);
  Open();
  try {
    LoadFromCatalogue();
    ADD_FAILURE() << "loaded";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Cannot read field.  Reason:  Unknown FieldType.  FieldType=\"23\""_s);
  }
}

// First run writes the cache, second reads it; the file is the one the loaded metadata writes.
TEST_F(TMetaDataFromDbTest, CacheIsWrittenThenReadAndRewritesByteIdentical) {
  Open();
  TMetaDataOrigin origin{};
  QString cacheFile;
  auto first = LoadWithCache(&origin, &cacheFile);
  EXPECT_EQ(origin, TMetaDataOrigin::CacheWritten);
  EXPECT_EQ(cacheFile, DefaultCacheFile());
  const QByteArray written = ReadAll(cacheFile);
  ASSERT_FALSE(written.isEmpty());

  TMetaCacheReader header(written);
  const TSyncMetaDataDBInfo info = MetaDataDBInfoFrom(*FDB);
  EXPECT_TRUE(info.HasCipherTest);  // the fixture keeps a cipher test value
  EXPECT_TRUE(cacheFile.endsWith(u"_IB_ENCRYPT.dat"_s)) << cacheFile.toStdString();
  EXPECT_EQ(header.ReadString(),
            u"METADATACACHEVER=1.14\r\nDBTYPE=IB\r\nQVPVER=117\r\nQVPMVER=3\r\nZNWVER=117\r\n"
            "ZNWMVER=2\r\nSYNCVER=70\r\nCCENCRYPTTEST=Y\r\n"_s);
  EXPECT_EQ(header.ReadInteger(), first->AllTables().Count());

  auto second = LoadWithCache(&origin);
  EXPECT_EQ(origin, TMetaDataOrigin::Cache);
  EXPECT_EQ(second->SourceType(), u"file"_s);
  EXPECT_EQ(second->SaveToBytes(), written);
  QString dump = DumpMetaData(*first);
  dump.replace(u"source=database"_s, u"source=file"_s);
  EXPECT_EQ(DumpMetaData(*second), dump);
  EXPECT_TRUE(FMessages.filter(u"damaged"_s).isEmpty());
}

// DISABLECACHE, CACHEFILE and REFRESHCACHE through the database object's settings.
TEST_F(TMetaDataFromDbTest, CacheSettingsChooseFileOrCatalogue) {
  Open();
  TMetaDataOrigin origin{};
  QString cacheFile;

  FDB->SetUseCacheFile(false);
  EXPECT_EQ(LoadWithCache(&origin, &cacheFile)->SourceType(), u"database"_s);
  EXPECT_EQ(origin, TMetaDataOrigin::Database);
  EXPECT_TRUE(cacheFile.isEmpty());
  EXPECT_FALSE(QFile::exists(DefaultCacheFile()));

  FDB->SetUseCacheFile(true);
  QTemporaryDir custom;
  const QString customFile = custom.filePath(u"my.cache"_s);
  FDB->SetCustomCache(customFile);
  LoadWithCache(&origin, &cacheFile);
  EXPECT_EQ(origin, TMetaDataOrigin::CacheWritten);
  EXPECT_EQ(cacheFile, customFile);
  EXPECT_TRUE(QFile::exists(customFile));
  EXPECT_FALSE(QFile::exists(DefaultCacheFile()));
  LoadWithCache(&origin);
  EXPECT_EQ(origin, TMetaDataOrigin::Cache);

  // A refresh reads the catalogue and rewrites the file although it fits.
  const QByteArray good = ReadAll(customFile);
  TMetaCacheWriter stale;
  stale.WriteString(BuildMetaDataCacheHeader(MetaDataDBInfoFrom(*FDB)));
  stale.WriteInteger(0);
  WriteAll(customFile, stale.Data());
  // Without a refresh the stale file is read, and the light reload finds its tables missing.
  EXPECT_THROW(LoadWithCache(), Exception);
  FDB->SetRefreshCache(true);
  LoadWithCache(&origin);
  EXPECT_EQ(origin, TMetaDataOrigin::CacheWritten);
  EXPECT_EQ(ReadAll(customFile), good);

  // Switching the cache off clears the other two settings.
  FDB->SetUseCacheFile(false);
  EXPECT_FALSE(FDB->RefreshCache());
  EXPECT_TRUE(FDB->CustomCache().isEmpty());
}

TEST_F(TMetaDataFromDbTest, TableDisabledAfterCachingFailsValidation) {
  Open();
  LoadWithCache();
  ExecSql(u"UPDATE SYNCTABLEID SET ENABLED='N' WHERE TABLENAME='HOMEHOST'"_s);
  try {
    LoadWithCache();
    ADD_FAILURE() << "validated";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Table \"HOMEHOST\" does not exist in database."_s);
  }
  // The file stays as it was; a refresh rebuilds it without the table.
  FDB->SetRefreshCache(true);
  TMetaDataOrigin origin{};
  auto meta = LoadWithCache(&origin);
  EXPECT_EQ(origin, TMetaDataOrigin::CacheWritten);
  EXPECT_FALSE(meta->IsSyncableTable(u"HOMEHOST"_s));
  FDB->SetRefreshCache(false);
  EXPECT_FALSE(LoadWithCache(&origin)->IsSyncableTable(u"HOMEHOST"_s));
  EXPECT_EQ(origin, TMetaDataOrigin::Cache);
}

TEST_F(TMetaDataFromDbTest, TruncatedCacheIsRebuiltWithAWarning) {
  Open();
  QString cacheFile;
  LoadWithCache(nullptr, &cacheFile);
  const QByteArray good = ReadAll(cacheFile);
  WriteAll(cacheFile, good.left(good.size() * 2 / 3));

  TMetaDataOrigin origin{};
  auto meta = LoadWithCache(&origin);
  EXPECT_EQ(origin, TMetaDataOrigin::CacheWritten);
  EXPECT_EQ(meta->SourceType(), u"database"_s);
  EXPECT_EQ(ReadAll(cacheFile), good);
  const QStringList warnings = FMessages.filter(u"Metadata cache file is damaged"_s);
  ASSERT_EQ(warnings.size(), 1) << FMessages.join(u'\n').toStdString();
  EXPECT_TRUE(warnings.first().contains(cacheFile));
}

TEST_F(TMetaDataFromDbTest, UnwritableCacheFailsWithTheSaveMessage) {
  Open();
  const QString file = FDataDir.Path() + u"/missing-dir/cache.dat"_s;
  FDB->SetCustomCache(file);
  try {
    LoadWithCache();
    ADD_FAILURE() << "saved";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().startsWith(
        u"Unable to save file \"%1\".\r\nPlease make sure the account running Sync has sufficent rights.\r\n\r\nError Message: "_s
            .arg(file)))
        << e.what();
  }
}

}  // namespace
}  // namespace qvpsync
