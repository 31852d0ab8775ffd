// Initial Sync Out and In through the real program on real databases: a primary is activated,
// seeds a copy into a directory, and the copy is brought up at a new path.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "Databases/Firebird/FbAttachment.h"
#include "Databases/Firebird/FbStatement.h"
#include "Databases/Firebird/FbTransaction.h"
#include "Databases/KordoIBUtils.h"
#include "Databases/SyncDBConnection.h"
#include "initialsync/InitialSyncSettingsFile.h"
#include "platform/Win1252.h"
#include "schema/MetaDataLoader.h"
#include "schema/SyncMetadata.h"
#include "schema/dmMetaData.h"
#include "support/Fakes.h"
#include "support/FirebirdFactoryTest.h"
#include "support/Printers.h"
#include "support/RunBinary.h"
#include "support/ScopedDataDir.h"
#include "syncfile/SyncFileComment.h"
#include "syncfile/SyncZipper.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::TBinaryRun;
using test::TBinaryRunner;

QString Explain(const TBinaryRun& run) {
  return run.StandardOutput + run.StandardError;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A ZIP archive of stored (uncompressed, unencrypted) entries under the names given, written
// byte by byte with the archive comment, so that names no archiver would write can be tried.
QByteArray StoredZip(const QList<QPair<QByteArray, QByteArray>>& entries,
                     const QByteArray& comment) {
  auto crc32 = [](const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
      crc ^= static_cast<quint8>(c);
      for (int k = 0; k < 8; ++k)
        crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  auto le = [](QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  QByteArray body;
  QByteArray central;
  for (const auto& [name, data] : entries) {
    const quint32 offset = static_cast<quint32>(body.size());
    const quint32 crc = crc32(data);
    le(body, 0x04034b50, 4);
    le(body, 20, 2);
    le(body, 0, 2);
    le(body, 0, 2);
    le(body, 0, 2);
    le(body, 0, 2);
    le(body, crc, 4);
    le(body, data.size(), 4);
    le(body, data.size(), 4);
    le(body, name.size(), 2);
    le(body, 0, 2);
    body += name + data;
    le(central, 0x02014b50, 4);
    le(central, 20, 2);
    le(central, 20, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, crc, 4);
    le(central, data.size(), 4);
    le(central, data.size(), 4);
    le(central, name.size(), 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 4);
    le(central, offset, 4);
    central += name;
  }
  QByteArray zip = body + central;
  le(zip, 0x06054b50, 4);
  le(zip, 0, 2);
  le(zip, 0, 2);
  le(zip, entries.size(), 2);
  le(zip, entries.size(), 2);
  le(zip, central.size(), 4);
  le(zip, body.size(), 4);
  le(zip, comment.size(), 2);
  return zip + comment;
}

// A primary activated by the program, a directory for initial sync files, and new database
// paths (in the server's directory) that are dropped after the test.
class InitialSyncTest : public TFirebirdFactoryTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDataDir.IsValid());
    ASSERT_TRUE(FOut.isValid());
    FRunner.SkipLeakCheck();  // the initial sync's backups and restores
    TFirebirdFactoryTest::SetUp();
    if (HasFatalFailure() || IsSkipped())
      return;
    const TBinaryRun activate = FRunner.Run(
        QStringList{u"AUTO"_s, u"SYNCOP:ACTIVATE"_s, u"DBTITLE:Main"_s} + DbKeys(DbPath()));
    ASSERT_EQ(activate.ExitCode, 6) << Explain(activate).toStdString();
  }

  void TearDown() override {
    for (const QString& path : FNewPaths)
      DropTestDatabase(path);
    TFirebirdFactoryTest::TearDown();
  }

  QStringList DbKeys(const QString& path, const QString& password = QString()) const {
    return {u"DBPATH:"_s + path, u"DBUSERNAME:SYSDBA"_s,
            u"DBPASSWORD:"_s + (password.isEmpty() ? SysdbaPassword() : password)};
  }

  // A path for a new database that does not exist yet.
  QString NewDbPath() {
    const QString path =
        TestDbDir() + u"/copy-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".fdb"_s;
    FNewPaths << path;
    return path;
  }

  QString IsoFile(const QString& name = u"branch.tis"_s) const { return FOut.filePath(name); }

  TBinaryRun InitSyncOut(const QStringList& extra = {}) {
    return FRunner.Run(QStringList{u"AUTO"_s, u"SYNCOP:INITSYNCOUT"_s, u"DBTITLE:Branch"_s,
                                   u"ISOFNAME:"_s + IsoFile()} +
                       DbKeys(DbPath()) + extra);
  }

  TBinaryRun InitSyncIn(const QString& file, const QString& path,
                        const QString& password = QString()) {
    return FRunner.Run(QStringList{u"AUTO"_s, u"SYNCOP:INITSYNCIN"_s, u"FILENAME:"_s + file} +
                       DbKeys(path, password));
  }

  // Rows of a query on another database, as QueryRows gives them.
  QStringList RowsOf(const QString& path, const QString& sql) {
    TFbAttachment attachment = TFbAttachment::Attach(
        {u"localhost:"_s + path, u"SYSDBA"_s, SysdbaPassword(), u"KORDO_USER"_s});
    TFbTransaction transaction(attachment);
    TFbStatement statement(transaction, sql, TFbParamStyle::Positional);
    QStringList rows;
    statement.Open();
    while (statement.Fetch()) {
      QStringList columns;
      for (int i = 0; i < statement.ColumnCount(); ++i)
        columns << (statement.IsNull(i) ? u"<null>"_s : statement.AsString(i).trimmed());
      rows << columns.join(u'|');
    }
    statement.Close();
    transaction.Commit();
    return rows;
  }

  // A copy of the initial sync file whose settings file (entry and comment) went through
  // `change`.
  QString Tampered(const std::function<QString(QString)>& change, const QString& name) {
    QTemporaryDir dir;
    TSyncZipper zipper;
    EXPECT_EQ(zipper.DecompressFile(dir.path(), IsoFile()), 2);
    const QString settingsPath = dir.filePath(u"INITSYNC.DAT"_s);
    const QString text = change(Win1252ToString(ReadAll(settingsPath)));
    QFile settings(settingsPath);
    EXPECT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(StringToWin1252(text));
    settings.close();
    const QString gbk = QDir(dir.path()).entryList({u"*.gbk"_s}).value(0);
    zipper.CompressFiles({dir.filePath(gbk), settingsPath}, {}, text, IsoFile(name));
    return IsoFile(name);
  }

  void AsAgent(const QString& sql) {
    const QString password = qEnvironmentVariable("FB_AGENT1_PASSWORD");
    TFbAttachment agent = Connect(u"AGENT1"_s, password.isEmpty() ? u"agent1pw"_s : password);
    TFbTransaction transaction(agent);
    TFbStatement statement(transaction, sql);
    statement.Execute();
    transaction.Commit();
  }

  TScopedDataDir FDataDir;
  TBinaryRunner FRunner;
  QTemporaryDir FOut;
  QStringList FNewPaths;
};

// The whole road: the primary reserves an identity and writes the file; the copy restores it
// and makes the identity its own; the primary's next Sync Out starts where the copy expects.
TEST_F(InitialSyncTest, SeedsACopyThatContinuesWhereThePrimaryLeftOff) {
  AsAgent(u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'Alpha')"_s);
  const TBinaryRun out = InitSyncOut();
  ASSERT_EQ(out.ExitCode, 6) << Explain(out).toStdString();

  // Two entries, the settings as comment in their fixed order, owner-only.
  TSyncZipper zipper;
  EXPECT_EQ(zipper.GetFileNamesInZip(IsoFile()),
            (QStringList{QFileInfo(DbPath()).completeBaseName() + u".gbk"_s, u"INITSYNC.DAT"_s}));
  EXPECT_EQ(QFileInfo(IsoFile()).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                  QFileDevice::ReadOther | QFileDevice::WriteOther),
            QFileDevice::Permissions());
  const QString comment = zipper.GetZipComment(IsoFile());
  QStringList keys;
  for (const QString& line : comment.split(u"\r\n"_s, Qt::SkipEmptyParts))
    keys << line.section(u'=', 0, 0);
  EXPECT_EQ(keys,
            (QStringList{u"[General]"_s, u"GbkZipFileName"_s, u"FromGuidNo"_s, u"FromGuid"_s,
                         u"SetGuidNo"_s, u"SetGuidsDBGuid"_s, u"SetGuidTitle"_s, u"InitCheckSum"_s,
                         u"SyncDatabaseVer"_s, u"PLXver"_s, u"QVPver"_s, u"LastSYNCLogNo"_s,
                         u"AllowCC"_s, u"EUAEnabled"_s, u"DateTimeCreated"_s}));
  const TIniSection settings(comment, u"General"_s);
  EXPECT_EQ(settings.Value(u"SetGuidNo"_s), u"2"_s);
  EXPECT_EQ(settings.Value(u"SetGuidTitle"_s), u"BRANCH"_s);
  const int lastLogNo = settings.IntValue(u"LastSYNCLogNo"_s, -1);
  EXPECT_GE(lastLogNo, 1);

  // The reserved identity: active, not primary, with the file's checksum.
  EXPECT_EQ(
      QueryRows(u"SELECT SYNCDBGUIDNO, DBTITLE, ISACTIVE, ISPRIMARY, INITCHECKSUM FROM SYNCDBGUID "
                u"WHERE SYNCDBGUIDNO=2"_s),
      QStringList{u"2|BRANCH|Y|N|"_s + settings.Value(u"InitCheckSum"_s)});
  EXPECT_EQ(QueryRows(u"SELECT REMOTE_SYNCDBGUID_LINKNO, LOCAL_BEGIN_SYNCCHANGELOGNO, "
                      u"LOCAL_END_SYNCCHANGELOGNO FROM SYNCEXPHISTORY"_s),
            QStringList{u"2|0|%1"_s.arg(lastLogNo)});
  EXPECT_EQ(QueryRows(u"SELECT COUNT(*) FROM CHANGELOG WHERE TABLENAME='-QVPSync-' AND "
                      u"DESCRIPTION CONTAINING 'SetGuidsDBGuid'"_s),
            QStringList{u"1"_s});
  // The private working directory is gone.
  EXPECT_TRUE(QDir(FRunner.Dir()).entryList({u"SYNC*"_s}, QDir::Dirs).isEmpty());

  const QString copy = NewDbPath();
  const TBinaryRun in = InitSyncIn(IsoFile(), copy);
  ASSERT_EQ(in.ExitCode, 6) << Explain(in).toStdString();
  // The logs start afresh: what the change log holds now are the copy's own last changes (the
  // cleared checksum travels to the primary), numbered from 1.
  EXPECT_EQ(RowsOf(copy,
                   u"SELECT GEN_ID(SYNCDBGUIDNO_PTR, 0), GEN_ID(SYNCEXPHISTORYNO_GEN, 0), "
                   u"GEN_ID(SYNCUNRESOLVEDLOGNO_GEN, 0), GEN_ID(SYNCCHANGELOGNO_GEN, 0) - "
                   u"(SELECT COUNT(*) FROM SYNCCHANGELOG) FROM RDB$DATABASE"_s),
            QStringList{u"2|0|0|0"_s});
  EXPECT_EQ(RowsOf(copy,
                   u"SELECT (SELECT COUNT(*) FROM SYNCCHANGELOG WHERE LOGINNAME<>'SYSDBA'), "
                   u"(SELECT COUNT(*) FROM SYNCEXPHISTORY), (SELECT COUNT(*) FROM "
                   u"SYNCUNRESOLVEDLOG) FROM RDB$DATABASE"_s),
            QStringList{u"0|0|0"_s});
  EXPECT_EQ(RowsOf(copy,
                   u"SELECT IMPTYPE, REMOTE_SYNCDBGUID_LINKNO, REMOTE_BEGIN_SYNCCHANGELOGNO, "
                   u"REMOTE_END_SYNCCHANGELOGNO FROM SYNCIMPHISTORY"_s),
            QStringList{u"F|1|1|%1"_s.arg(lastLogNo)});
  EXPECT_EQ(
      RowsOf(copy, u"SELECT COALESCE(INITCHECKSUM, '') FROM SYNCDBGUID WHERE SYNCDBGUIDNO=2"_s),
      QStringList{QString()});
  EXPECT_EQ(RowsOf(copy, u"SELECT COUNT(*) FROM KORDO_SETTINGS WHERE FIELDNO=49"_s),
            QStringList{u"0"_s});
  EXPECT_EQ(RowsOf(copy, u"SELECT COUNT(*) FROM PROFILE WHERE PROFILENO=501"_s),
            QStringList{u"1"_s});
  {
    TFbAttachment attachment =
        TFbAttachment::Attach({u"localhost:"_s + copy, u"SYSDBA"_s, SysdbaPassword(), {}});
    EXPECT_TRUE(attachment.DatabaseInfo().ForcedWrites);
  }

  // The primary's next file to the copy starts right after what the copy has received.
  AsAgent(u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (502, 'Beta')"_s);
  QTemporaryDir syncOut;
  const TBinaryRun next =
      FRunner.Run(QStringList{u"AUTO"_s, u"SYNCOP:OUT"_s, u"TOGUIDNO:2"_s, u"SYNCTRANS:FILE"_s,
                              u"SYNCOUTDIR:"_s + syncOut.path()} +
                  DbKeys(DbPath()));
  ASSERT_EQ(next.ExitCode, 6) << Explain(next).toStdString();
  const QStringList files = QDir(syncOut.path()).entryList({u"*.tsf"_s}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  const TSyncFileComment syncComment =
      TSyncFileComment::Parse(zipper.GetZipComment(QDir(syncOut.path()).filePath(files[0])));
  EXPECT_EQ(syncComment.StartUpLogNo, lastLogNo + 1);
}

// A target that exists, or one whose existence cannot be decided, is never restored over and
// never dropped.
TEST_F(InitialSyncTest, NeverTouchesADatabaseItDidNotCreate) {
  AsAgent(u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'Alpha')"_s);
  const TBinaryRun out = InitSyncOut();
  ASSERT_EQ(out.ExitCode, 6) << Explain(out).toStdString();
  const QString existing = NewDbPath();
  ASSERT_TRUE(QFile::copy(DbPath(), existing));
  QFile::setPermissions(existing, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                      QFileDevice::ReadOther | QFileDevice::WriteOther);
  const QByteArray before = ReadAll(existing);

  struct TCase {
    const char* Name;
    QString Path;
    QString Password;
    int ExitCode;
  };
  const TCase cases[] = {
      {"existing target", existing, QString(), 79},
      {"wrong password", existing, u"not-the-password"_s, 78},
      {"server not answering", u"127.0.0.1/3999:"_s + existing, QString(), 78},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBinaryRun in = InitSyncIn(IsoFile(), c.Path, c.Password);
    EXPECT_EQ(in.ExitCode, c.ExitCode) << Explain(in).toStdString();
    EXPECT_TRUE(ReadAll(existing) == before);
  }
}

// Files whose settings were changed: the proof of the checksum fails and the new database is
// dropped; names that reach outside the working directory are refused before anything is
// written.
TEST_F(InitialSyncTest, RefusesTamperedFiles) {
  const TBinaryRun out = InitSyncOut();
  ASSERT_EQ(out.ExitCode, 6) << Explain(out).toStdString();
  auto replace = [](const QString& key, const QString& value) {
    return [key, value](QString text) {
      QStringList lines = text.split(u"\r\n"_s);
      for (QString& line : lines)
        if (line.startsWith(key + u'='))
          line = key + u'=' + value;
      return lines.join(u"\r\n"_s);
    };
  };
  struct TCase {
    const char* Name;
    QString File;
    int ExitCode;
  };
  const TCase cases[] = {
      {"changed checksum",
       Tampered(replace(u"InitCheckSum"_s, u"1-2000/1/1-0:0:0:0"_s), u"a.tis"_s), 83},
      {"empty checksum", Tampered(replace(u"InitCheckSum"_s, QString()), u"b.tis"_s), 83},
      {"backup name outside", Tampered(replace(u"GbkZipFileName"_s, u"../x"_s), u"c.tis"_s), 86},
      {"old ZNW version", Tampered(replace(u"PLXver"_s, u"116"_s), u"d.tis"_s), 109},
  };
  // An entry that names a place outside the working directory.
  QFile escaping(IsoFile(u"f.tis"_s));
  ASSERT_TRUE(escaping.open(QIODevice::WriteOnly));
  const QByteArray comment = StringToWin1252(TSyncZipper().GetZipComment(IsoFile()));
  escaping.write(StoredZip({{"../x", "escaped"}, {"INITSYNC.DAT", comment}}, comment));
  escaping.close();
  // 501 leaves the process as 245.
  const TCase unsafe = {"entry outside", IsoFile(u"f.tis"_s), 245};
  std::vector<TCase> all(std::begin(cases), std::end(cases));
  all.push_back(unsafe);
  for (const TCase& c : all) {
    SCOPED_TRACE(c.Name);
    const QString copy = NewDbPath();
    const TBinaryRun in = InitSyncIn(c.File, copy);
    EXPECT_EQ(in.ExitCode, c.ExitCode) << Explain(in).toStdString();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(QDir(FRunner.Dir()).entryList({u"SYNC*"_s}, QDir::Dirs).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(FRunner.Dir() + u"/x"_s));
  }
}

// The backup is restored straight from the archive as it is decrypted and inflated. A damaged
// backup entry, whether the damage shows in the middle (inflating fails) or only after the last
// byte (the CRC), fails the restore before the server can finish it: 501, the half-restored
// database dropped, nothing left in the working directory.
TEST_F(InitialSyncTest, DamagedBackupNeverBecomesADatabase) {
  const TBinaryRun out = InitSyncOut();
  ASSERT_EQ(out.ExitCode, 6) << Explain(out).toStdString();
  const QByteArray good = ReadAll(IsoFile());
  auto u32 = [](const QByteArray& b, qsizetype at) {
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 |
           quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
  };
  auto u16 = [](const QByteArray& b, qsizetype at) {
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8;
  };
  // The backup is the first entry: its central directory record, and where its data lie.
  const qsizetype end = good.lastIndexOf(QByteArray("PK\x05\x06", 4));
  ASSERT_GT(end, 0);
  const qsizetype central = u32(good, end + 16);
  ASSERT_EQ(u32(good, central), 0x02014b50u);
  const qsizetype compressed = u32(good, central + 20);
  const qsizetype local = u32(good, central + 42);
  const qsizetype data = local + 30 + u16(good, local + 26) + u16(good, local + 28);
  ASSERT_EQ(u32(good, data + compressed), 0x08074b50u);  // the data descriptor
  struct TCase {
    const char* Name;
    std::function<void(QByteArray&)> Damage;
  };
  const TCase cases[] = {
      {"a byte in the middle", [&](QByteArray& b) { b[data + compressed / 2] ^= 0x5A; }},
      // Inflates to the end without complaint; only the CRC tells (changed wherever the archive
      // states it, so that the archive itself is consistent).
      {"the CRC",
       [&](QByteArray& b) {
         for (const qsizetype at : {local + 14, data + compressed + 4, central + 16})
           b[at] ^= 0x01;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QByteArray bytes = good;
    c.Damage(bytes);
    QFile damaged(IsoFile(u"damaged.tis"_s));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(bytes);
    damaged.close();
    const QString copy = NewDbPath();
    const TBinaryRun in = InitSyncIn(damaged.fileName(), copy);
    EXPECT_EQ(in.ExitCode, 245) << Explain(in).toStdString();  // 501
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(QDir(FRunner.Dir()).entryList({u"SYNC*"_s}, QDir::Dirs).isEmpty());
  }
}

// The metadata cache the seeding left on this machine serves the copy (same versions). One that
// its first check lets through but whose columns differ from the copy's: warning 119 and the copy
// is finished. One whose table numbers differ: error 120, and the copy is finished all the same
// from its catalogue.
TEST_F(InitialSyncTest, ComparesTheMetadataCacheWithTheRestoredCopy) {
  const TBinaryRun out = InitSyncOut();
  ASSERT_EQ(out.ExitCode, 6) << Explain(out).toStdString();
  OpenAsSYSDBA();
  FDB->RefreshInfo(FFactory->dmSyncInfo(), Conn().GetAgencyNo());
  const QString cacheFile =
      TSyncMetaDataLoader::ChooseCacheFileName(*FDB, MetaDataDBInfoFrom(*FDB));
  ASSERT_TRUE(QFileInfo::exists(cacheFile));
  struct TCase {
    const char* Name;
    std::function<void(TSyncTableDef&)> Change;  // on PROFILE
    int ExitCode;
    QString Message;
  };
  const TCase cases[] = {
      {"a column's size",
       [](TSyncTableDef& t) {
         t.FindField(u"LASTNAME")->SetSize(t.FindField(u"LASTNAME")->Size() + 7);
       },
       119,
       u"Metadata cache file contains differences that may affect sync.  Errors: Field "
       u"\"LASTNAME\" for Table \"PROFILE\" size does not match in database."_s},
      {"a table's number", [](TSyncTableDef& t) { t.SetSyncTableIDNo(t.SyncTableIDNo() + 1000); },
       120, u"Metadata cache file constains severe differences that will affect sync."_s},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TSyncMetaData> meta =
        TSyncMetaDataLoader(nullptr, *FDB, *dmMetaData(*FFactory)).LoadFromDatabase();
    c.Change(*meta->FindSyncTable(u"PROFILE"_s));
    meta->SaveToFile(cacheFile);
    const QString copy = NewDbPath();
    const TBinaryRun in = InitSyncIn(IsoFile(), copy);
    EXPECT_EQ(in.ExitCode, c.ExitCode) << Explain(in).toStdString();
    // The run's event record carries its warnings and errors.
    const QList<test::TFileEventRecord> events =
        test::ReadEventFile(FRunner.Dir() + u"/events.txt"_s);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events.last().Text.contains(c.Message)) << events.last().Text.toStdString();
    EXPECT_EQ(RowsOf(copy,
                     u"SELECT GEN_ID(SYNCDBGUIDNO_PTR, 0), (SELECT COUNT(*) FROM "
                     u"KORDO_SETTINGS WHERE FIELDNO=49) FROM RDB$DATABASE"_s),
              QStringList{u"2|0"_s});
  }
}

// A record whose creating database is unknown stops the run before anything is reserved.
TEST_F(InitialSyncTest, RecordWithoutIdentityStopsTheSeeding) {
  AsAgent(u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'Alpha')"_s);
  ExecSql(u"UPDATE PROFILE SET CREATE_DBGUIDNO=NULL WHERE PROFILENO=501"_s);
  const TBinaryRun out = InitSyncOut();
  EXPECT_EQ(out.ExitCode, 71) << Explain(out).toStdString();
  EXPECT_FALSE(QFileInfo::exists(IsoFile()));
  EXPECT_EQ(QueryRows(u"SELECT COUNT(*) FROM SYNCDBGUID"_s), QStringList{u"1"_s});
}

}  // namespace
}  // namespace qvpsync
