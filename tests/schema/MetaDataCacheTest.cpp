/*
 * Tests the binary metadata cache: the tagged writer and reader, a save-load-save round trip
 * through a file, the header and file name that tie a cache to the database versions, and how
 * unsuitable files are reported. A saved stream starts with a header string followed by the
 * tables. Each failure has its own exception type: a header that does not fit is a version
 * mismatch, a missing file or one with trailing bytes counts as not found, a cut body counts as
 * corrupt, and an index naming the wrong table is a developer error.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "MetaDataFixture.h"
#include "base/Exception.h"
#include "schema/SyncMetaDataCache.h"
#include "support/Printers.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::SampleDBInfo;

// Turns a hex string into the exact bytes expected from the writer.
QByteArray Hex(const char* text) {
  return QByteArray::fromHex(text);
}

TEST(MetaDataCacheTest, WritesTaggedValues) {
  struct TCase {
    const char* Name;
    std::function<void(TMetaCacheWriter&)> Write;
    QByteArray Bytes;
  };
  // Each case compares the writer's whole output with fixed bytes, so any change to the encoding
  // of integers, booleans or strings fails here.
  const QList<TCase> cases = {
      {"127", [](TMetaCacheWriter& w) { w.WriteInteger(127); }, Hex("027f")},
      {"-128", [](TMetaCacheWriter& w) { w.WriteInteger(-128); }, Hex("0280")},
      {"128", [](TMetaCacheWriter& w) { w.WriteInteger(128); }, Hex("038000")},
      {"40000", [](TMetaCacheWriter& w) { w.WriteInteger(40000); }, Hex("04409c0000")},
      {"booleans",
       [](TMetaCacheWriter& w) {
         w.WriteBoolean(false);
         w.WriteBoolean(true);
       },
       Hex("0809")},
      {"empty string", [](TMetaCacheWriter& w) { w.WriteString({}); }, Hex("1200000000")},
      {"short ascii", [](TMetaCacheWriter& w) { w.WriteString(u"AB"_s); },
       QByteArray("\x06\x02"
                  "AB",
                  4)},
      {"accented", [](TMetaCacheWriter& w) { w.WriteString(u"Caf\u00e9"_s); },
       Hex("1405000000") + "Caf\xc3\xa9"},
      {"mostly non-Latin", [](TMetaCacheWriter& w) { w.WriteString(u"\u0416\u0416"_s); },
       Hex("12020000001604"
           "1604")},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TMetaCacheWriter w;
    k.Write(w);
    EXPECT_EQ(w.Data(), k.Bytes);
  }
  // A 300-character string is written and read back, and the reader must stop exactly at the end
  // of the data.
  TMetaCacheWriter w;
  const QString longName(300, u'N');
  w.WriteString(longName);
  EXPECT_EQ(w.Data().left(5), Hex("0c2c010000"));
  TMetaCacheReader r(w.Data());
  EXPECT_EQ(r.ReadString(), longName);
  EXPECT_TRUE(r.AtEnd());
  // The byte is the one written for true in the booleans case. Reading it as an integer throws
  // EMetaCacheReadError instead of returning a value.
  TMetaCacheReader wrongTag(Hex("09"));
  EXPECT_THROW(wrongTag.ReadInteger(), EMetaCacheReadError);
}

class TMetaDataCacheFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FFile = FDir.filePath(u"cache.dat"_s);
  }
  QTemporaryDir FDir;
  QString FFile;
  // Each test gets a fresh sample catalogue, which a test may change before building its metadata.
  testing::TMemoryCatalogue FCatalogue = testing::SampleCatalogue();
};

TEST_F(TMetaDataCacheFileTest, SaveLoadSaveIsByteIdentical) {
  auto fromDb = testing::LoadMetaData(FCatalogue);
  // Saving must leave only the cache file in the folder. Loading that file sets the source to
  // "file", and saving again must give the same bytes as the metadata read from the catalogue.
  fromDb->SaveToFile(FFile);
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{u"cache.dat"_s});

  auto fromFile = testing::NewMetaData(FCatalogue);
  fromFile->LoadFromFile(FFile);
  EXPECT_EQ(fromFile->SourceType(), u"file"_s);
  EXPECT_EQ(fromFile->SaveToBytes(), fromDb->SaveToBytes());
  // Everything the tables derive, flags included, is the same with and without the cache.
  QString dbDump = DumpMetaData(*fromDb);
  // The dump names its source, which is the only expected difference, so that part is swapped
  // before the comparison.
  dbDump.replace(u"source=database"_s, u"source=file"_s);
  EXPECT_EQ(DumpMetaData(*fromFile), dbDump);
  EXPECT_TRUE(fromFile->FindSyncTable(u"PROFILE"_s)->VPKHasUniqueIndex());
  EXPECT_EQ(fromFile->FindSyncTable(u"PROFILE"_s)->FindField(u"BALANCE")->Scale(), 2);
}

TEST_F(TMetaDataCacheFileTest, FailedWriteThrows) {
  auto meta = testing::LoadMetaData(FCatalogue);
  // A path whose directory does not exist cannot be written and raises EInOutError.
  EXPECT_THROW(meta->SaveToFile(FDir.filePath(u"missing/cache.dat"_s)), EInOutError);
}

TEST_F(TMetaDataCacheFileTest, HeaderLinesAndFileName) {
  TSyncMetaDataDBInfo info = SampleDBInfo();
  info.HasCipherTest = true;
  auto meta = testing::LoadMetaData(FCatalogue, info);
  // The stream starts with the header string, one KEY=VALUE line per version field ending in CR
  // LF, followed by an integer.
  TMetaCacheReader reader(meta->SaveToBytes());
  EXPECT_EQ(reader.ReadString(),
            u"METADATACACHEVER=1.14\r\nDBTYPE=IB\r\nQVPVER=612\r\nQVPMVER=3\r\nZNWVER=88\r\n"
            "ZNWMVER=\r\nSYNCVER=12\r\nCCENCRYPTTEST=Y\r\n"_s);
  EXPECT_EQ(reader.ReadInteger(), 8);
  // The file name is built from the same fields. The back-office minor version appears only when
  // it is set, and the cipher flag adds a suffix.
  EXPECT_EQ(MetaDataCacheFileName(info),
            u"SYNCMETADATA1.14_QVP612QVPM3ZNW88SYNC12_IB_ENCRYPT.dat"_s);
  info.ZNWMinorVersion = u"2"_s;
  info.HasCipherTest = false;
  EXPECT_EQ(MetaDataCacheFileName(info), u"SYNCMETADATA1.14_QVP612QVPM3ZNW88ZNWM2SYNC12_IB.dat"_s);
  // The folder comes from QVPSYNC_DATA_DIR, with the trailing slash dropped, and falls back to a
  // fixed path when the variable is unset.
  qputenv("QVPSYNC_DATA_DIR", "/tmp/qvp-data/");
  EXPECT_EQ(MetaDataCacheFolder(), u"/tmp/qvp-data/KORDO/SYNC"_s);
  qunsetenv("QVPSYNC_DATA_DIR");
  EXPECT_EQ(MetaDataCacheFolder(), u"/var/lib/kordo/KORDO/SYNC"_s);
}

TEST_F(TMetaDataCacheFileTest, HeaderThatDoesNotFitIsAVersionMismatch) {
  // One file is saved with the sample info. Each case changes one field of the info, so that
  // file's header no longer fits.
  testing::LoadMetaData(FCatalogue)->SaveToFile(FFile);
  struct TCase {
    const char* Name;
    std::function<void(TSyncMetaDataDBInfo&)> Change;
  };
  const QList<TCase> cases = {
      {"database type", [](TSyncMetaDataDBInfo& i) { i.DatabaseTypeName = u"Oracle"_s; }},
      {"CRM version", [](TSyncMetaDataDBInfo& i) { i.QVPVersionNo = u"613"_s; }},
      {"CRM minor version", [](TSyncMetaDataDBInfo& i) { i.QVPMinorVersionNo = u"4"_s; }},
      {"back-office version", [](TSyncMetaDataDBInfo& i) { i.ZNWVersion = u"89"_s; }},
      {"back-office minor", [](TSyncMetaDataDBInfo& i) { i.ZNWMinorVersion = u"1"_s; }},
      {"sync version", [](TSyncMetaDataDBInfo& i) { i.SyncVerNo = 13; }},
      {"cipher state", [](TSyncMetaDataDBInfo& i) { i.HasCipherTest = true; }},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TSyncMetaDataDBInfo info = SampleDBInfo();
    k.Change(info);
    FCatalogue.CharacterSet = info.DatabaseTypeName == u"Oracle"_s ? u"AL32UTF8"_s : u"UTF8"_s;
    auto meta = testing::NewMetaData(FCatalogue, info);
    try {
      meta->LoadFromFile(FFile);
      ADD_FAILURE();
    } catch (const EMetaCacheVerException& e) {
      EXPECT_EQ(
          e.Message(),
          u"Cannot load metadata from file.  Reason:  File \"%1\" versions do not match database."_s
              .arg(FFile));
    }
  }
  // An older layout (version 1.13) and a file of a few bytes do not fit either.
  TMetaCacheWriter old;
  // A header with another layout version, and a file of only three bytes, are both refused as
  // version mismatches rather than as missing or corrupt.
  old.WriteString(BuildMetaDataCacheHeader(SampleDBInfo()).replace(u"=1.14"_s, u"=1.13"_s));
  for (const QByteArray& content : {old.Data(), QByteArray("\x0c\x10\x00", 3)}) {
    QFile file(FFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    EXPECT_THROW(testing::NewMetaData(FCatalogue)->LoadFromFile(FFile), EMetaCacheVerException);
  }
}

TEST_F(TMetaDataCacheFileTest, MissingAndDamagedFilesCountAsMissing) {
  try {
    testing::NewMetaData(FCatalogue)->LoadFromFile(FFile);
    ADD_FAILURE();
  } catch (const EMetaCacheNotFoundException& e) {
    EXPECT_EQ(e.Message(),
              u"Cannot load metadata from file.  Reason:  File \"%1\" not found."_s.arg(FFile));
  }
  const QByteArray good = testing::LoadMetaData(FCatalogue)->SaveToBytes();
  TMetaCacheReader header(good);
  (void)header.ReadString();
  // The body starts right after the header string. The cuts below range from that point to one
  // byte before the end.
  const qsizetype bodyStart = header.Position();
  // Deviation: cut anywhere in the tables, or with bytes after them, the file is rebuilt.
  for (const qsizetype cut :
       {bodyStart, bodyStart + 1, bodyStart + 40, good.size() / 2, good.size() - 1}) {
    SCOPED_TRACE(cut);
    QFile file(FFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(good.left(cut));
    file.close();
    auto meta = testing::NewMetaData(FCatalogue);
    EXPECT_THROW(meta->LoadFromFile(FFile), EMetaCacheCorruptException);
    // A cut body raises the corrupt exception and leaves no table loaded.
    EXPECT_EQ(meta->AllTables().Count(), 0);
  }
  QFile file(FFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // A single byte after a complete body is reported as a missing file, not as corruption.
  file.write(good + "\x09");
  file.close();
  EXPECT_THROW(testing::NewMetaData(FCatalogue)->LoadFromFile(FFile), EMetaCacheNotFoundException);
}

TEST_F(TMetaDataCacheFileTest, UniqueIndexOfAnotherTableIsADeveloperError) {
  auto meta = testing::LoadMetaData(FCatalogue);
  QByteArray bytes = meta->SaveToBytes();
  // PROFMOREFIELD's index names its table after the index name: rename that copy only.
  const QByteArray stored = QByteArray("\x06\x0dPROFMOREFIELD", 15);
  // The search starts at the index name, so the table name stored with the index is found rather
  // than the table's own entry. The replacement has the same length, so the rest of the stream
  // still reads.
  const qsizetype at = bytes.indexOf(stored, bytes.indexOf("PROFMF_UNQ"));
  ASSERT_GT(at, 0);
  bytes.replace(at, stored.size(), QByteArray("\x06\x0dPROFMOREFIELX", 15));
  QFile file(FFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  try {
    testing::NewMetaData(FCatalogue)->LoadFromFile(FFile);
    ADD_FAILURE();
  } catch (const EDeveloperException& e) {
    EXPECT_EQ(
        e.Message(),
        u"Cannot load TSyncUniqueIndex from stream because TableDef tablename(\"PROFMOREFIELD\") does not equal stream value (\"PROFMOREFIELX\")."_s);
  }
}

}  // namespace
}  // namespace qvpsync
