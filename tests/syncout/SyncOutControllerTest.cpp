#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Databases/Firebird/FbAttachment.h"
#include "Databases/Firebird/FbStatement.h"
#include "Databases/Firebird/FbTransaction.h"
#include "support/FirebirdDbTest.h"
#include "support/Printers.h"
#include "support/RunBinary.h"
#include "support/ScopedDataDir.h"
#include "syncfile/SyncFileComment.h"
#include "syncfile/SyncStreamDocument.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncZipper.h"
#include "syncout/SyncOutController.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

// The real program against an activated primary (identity 1, "Head Office") whose only active
// partner is identity 2 ("Branch Office"), delivering to a directory of its own.
class SyncOutControllerTest : public TFirebirdDbTest {
protected:
  QString Variant() const override { return u"activated"_s; }

  void SetUp() override {
    ASSERT_TRUE(FDataDir.IsValid());
    ASSERT_TRUE(FOut.isValid());
    TFirebirdDbTest::SetUp();
  }

  QStringList Args(const QStringList& extra) const {
    return QStringList{u"AUTO"_s,
                       u"SYNCOP:OUT"_s,
                       u"DBPATH:"_s + DbPath(),
                       u"DBUSERNAME:SYSDBA"_s,
                       u"DBPASSWORD:"_s + SysdbaPassword(),
                       u"SYNCTRANS:FILE"_s,
                       u"SYNCOUTDIR:"_s + FOut.path()} +
           extra;
  }

  // Statements of the user AGENT1, each in its own transaction, so the triggers log them.
  void AsAgent(const QStringList& statements) {
    const QString password = qEnvironmentVariable("FB_AGENT1_PASSWORD");
    TFbAttachment agent = Connect(u"AGENT1"_s, password.isEmpty() ? u"agent1pw"_s : password);
    for (const QString& sql : statements) {
      TFbTransaction transaction(agent);
      TFbStatement statement(transaction, sql);
      statement.Execute();
      transaction.Commit();
    }
  }

  QStringList SyncFiles() const {
    return QDir(FOut.path()).entryList({u"*.tsf"_s}, QDir::Files, QDir::Name);
  }

  // The stream of a sync file, read back completely.
  TSyncStreamDocument ReadSyncFile(const QString& name, TSyncFileComment* comment = nullptr) {
    QTemporaryDir dir;
    TSyncZipper zipper;
    const QString path = QDir(FOut.path()).filePath(name);
    if (comment)
      *comment = TSyncFileComment::Parse(zipper.GetZipComment(path));
    QFile stream(zipper.ExtractSyncStream(dir.path(), path));
    EXPECT_TRUE(stream.open(QIODevice::ReadOnly));
    TSyncStreamReader reader(&stream);
    return TSyncStreamDocument::ReadFrom(reader);
  }

  static QStringList RecordsOf(const TSyncStreamDocument& document) {
    QStringList records;
    for (const TSyncStreamRecord& record : document.Records)
      records.append(u"%1 %2 %3%4"_s.arg(record.TableName, OpTypeToLetter(record.Op()),
                                         QString::number(record.LogNo),
                                         record.KeyOnly ? u" key"_s : QString()));
    return records;
  }

  TScopedDataDir FDataDir;
  test::TBinaryRunner FRunner;
  QTemporaryDir FOut;
};

// Every change since the last export goes to the receiver in one file; the export is recorded,
// the rows are flagged as exported, and the next run finds nothing new.
TEST_F(SyncOutControllerTest, ExportsChangesOnceAndRecordsTheExport) {
  AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'Alpha')"_s,
           u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (502, 'Beta')"_s,
           u"UPDATE PROFILE SET FIRSTNAME='Ann' WHERE PROFILENO=501"_s,
           u"DELETE FROM PROFILE WHERE PROFILENO=502"_s});
  // The database has no check value yet: the first run repairs it (CVOFF).
  const test::TBinaryRun first = FRunner.Run(Args({u"TOGUID:<<ALL>>"_s, u"CVOFF"_s}));
  ASSERT_EQ(first.ExitCode, 6) << first.StandardOutput.toStdString()
                               << first.StandardError.toStdString();
  const QStringList files = SyncFiles();
  ASSERT_EQ(files.size(), 1) << files.join(u", "_s).toStdString();
  EXPECT_TRUE(files[0].startsWith(u"Head_Office-to-Branch_Office_"_s)) << files[0].toStdString();
  EXPECT_TRUE(files[0].endsWith(u"(0).tsf"_s)) << files[0].toStdString();

  TSyncFileComment comment;
  const TSyncStreamDocument document = ReadSyncFile(files[0], &comment);
  EXPECT_EQ(comment.ToGuid, u"{6F1C2A40-BRANCH}"_s);
  EXPECT_EQ(comment.StartUpLogNo, 0);
  EXPECT_EQ(comment.EndUpLogNo, 4);
  EXPECT_EQ(document.Header.FromGuid, u"{6F1C2A40-MAIN}"_s);
  EXPECT_EQ(document.Header.EndLogNo, 4);
  ASSERT_EQ(document.Tables.size(), 1);
  EXPECT_EQ(document.Tables[0].TableName, u"PROFILE"_s);
  EXPECT_EQ(RecordsOf(document),
            (QStringList{u"PROFILE I 3"_s, u"PROFILE I 2 key"_s, u"PROFILE D 4"_s}));

  EXPECT_EQ(
      QueryRows(
          u"SELECT REMOTE_SYNCDBGUID_LINKNO, LOCAL_BEGIN_SYNCCHANGELOGNO, LOCAL_END_SYNCCHANGELOGNO "
          u"FROM SYNCEXPHISTORY"_s),
      QStringList{u"2|0|4"_s});
  EXPECT_EQ(QueryRows(u"SELECT DISTINCT PROCESSED FROM SYNCCHANGELOG"_s), QStringList{u"1"_s});
  EXPECT_EQ(QueryRows(u"SELECT DESCRIPTION FROM CHANGELOG WHERE TABLENAME='-QVPSync-'"_s),
            QStringList{u"To GUID={6F1C2A40-BRANCH} Sucessful"_s});

  // Nothing new: no file, the receiver is up to date (the check value is in place now).
  const test::TBinaryRun second = FRunner.Run(Args({u"TOGUIDNO:2"_s}));
  EXPECT_EQ(second.ExitCode, 1) << second.StandardOutput.toStdString();
  EXPECT_EQ(SyncFiles().size(), 1);

  // A change committed late with a number below what was exported gets a new number and goes out.
  ExecSql(
      u"INSERT INTO SYNCCHANGELOG (SYNCCHANGELOGNO, SYNCTABLEID_LINKNO, LOCAL_RECNO1, CREATE_DBGUIDNO, "
      u"CREATE_RECNO1, SYNCMODDATETIME, LOGACTION, PROCESSED) VALUES (-7, 1, 501, 1, 501, CURRENT_TIMESTAMP, 'U', 0)"_s);
  const test::TBinaryRun third =
      FRunner.Run(Args({u"TOGUID:{6F1C2A40-BRANCH}"_s, u"SYNCOUTFNGEN:USECHLGNO"_s}));
  ASSERT_EQ(third.ExitCode, 6) << third.StandardOutput.toStdString();
  EXPECT_EQ(QueryRows(u"SELECT COUNT(*) FROM SYNCCHANGELOG WHERE SYNCCHANGELOGNO=-7"_s),
            QStringList{u"0"_s});
  ASSERT_TRUE(QFile::exists(QDir(FOut.path()).filePath(u"Head_Office-to-Branch_Office(5).tsf"_s)))
      << SyncFiles().join(u", "_s).toStdString();
  const TSyncStreamDocument late = ReadSyncFile(u"Head_Office-to-Branch_Office(5).tsf"_s);
  EXPECT_EQ(RecordsOf(late), QStringList{u"PROFILE U 5"_s});
}

// Right after activation the own identity row's online-edition flag is still unknown ("U"): the
// run settles it as SYNCUSER and pushes exactly one change-log row for it, so the row reaches the
// copies without the triggers taking the update for a user's change.
TEST_F(SyncOutControllerTest, OwnIdentityRowIsPushedOnceAsSyncUser) {
  ExecSql(
      u"EXECUTE BLOCK AS DECLARE VARIABLE IGNORED INTEGER; BEGIN "
      u"IGNORED = RDB$SET_CONTEXT('USER_TRANSACTION', 'AGENTLOGINNAME', 'SYNCUSER'); "
      u"UPDATE SYNCDBGUID SET ISQVO='U', SYNCMODDATETIME='2021-08-01 10:00' WHERE SYNCDBGUIDNO=1; END"_s);
  ASSERT_EQ(QueryRows(u"SELECT COUNT(*) FROM SYNCCHANGELOG"_s), QStringList{u"0"_s});
  const test::TBinaryRun run =
      FRunner.Run(Args({u"TOGUIDNO:2"_s, u"CVOFF"_s, u"SYNCOUTFNGEN:USECHLGNO"_s}));
  ASSERT_EQ(run.ExitCode, 6) << run.StandardOutput.toStdString() << run.StandardError.toStdString();
  EXPECT_EQ(QueryRows(u"SELECT ISQVO, SYNCMODDATETIME FROM SYNCDBGUID WHERE SYNCDBGUIDNO=1"_s),
            QStringList{u"N|2021-08-01 10:00:00.000"_s});
  EXPECT_EQ(
      QueryRows(
          u"SELECT SYNCTABLEID_LINKNO, LOCAL_RECNO1, CREATE_DBGUIDNO, CREATE_RECNO1, LOGINNAME, LOGACTION, "
          u"SOURCE_DBGUIDNO FROM SYNCCHANGELOG"_s),
      QStringList{u"130|1|1|1|SYNCUSER|U|<null>"_s});
  const QStringList files = SyncFiles();
  ASSERT_EQ(files.size(), 1);
  TSyncFileComment comment;
  const TSyncStreamDocument document = ReadSyncFile(files[0], &comment);
  EXPECT_EQ(comment.EndUpLogNo, 1);
  EXPECT_EQ(RecordsOf(document), QStringList{u"SYNCDBGUID U 1"_s});
  // Settled: the next run has nothing to push.
  const test::TBinaryRun again = FRunner.Run(Args({u"TOGUIDNO:2"_s}));
  EXPECT_EQ(again.ExitCode, 1) << again.StandardOutput.toStdString();
  EXPECT_EQ(QueryRows(u"SELECT COUNT(*) FROM SYNCCHANGELOG"_s), QStringList{u"1"_s});
}

// Refusals before anything is written, each with its message number.
TEST_F(SyncOutControllerTest, RefusesBadReceiversBeforeWriting) {
  AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'Alpha')"_s});
  struct TCase {
    const char* Name;
    QStringList Extra;
    int ExitCode;
  };
  const TCase cases[] = {
      {"to itself", {u"TOGUIDNO:1"_s}, 11},
      {"unknown GUID", {u"TOGUID:{NOT-THERE}"_s}, 34},
      {"inactive number", {u"TOGUIDNO:3"_s}, 35},
      {"no receiver", {}, 11},
      {"missing directory", {u"TOGUIDNO:2"_s, u"SYNCOUTDIR:/nonexistent/qvpsync"_s}, 10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const test::TBinaryRun run = FRunner.Run(Args(c.Extra + QStringList{u"CVOFF"_s}));
    EXPECT_EQ(run.ExitCode, c.ExitCode)
        << run.StandardOutput.toStdString() << run.StandardError.toStdString();
    EXPECT_TRUE(SyncFiles().isEmpty());
  }
  // No web-service transfer in this version: refused before the database is changed.
  QStringList web = Args({u"TOGUIDNO:2"_s, u"CVOFF"_s, u"PURGESIZE:10"_s});
  web.replace(web.indexOf(u"SYNCTRANS:FILE"_s), u"SYNCTRANS:WEBSVC"_s);
  const test::TBinaryRun viaWeb = FRunner.Run(web);
  EXPECT_EQ(viaWeb.ExitCode, 11) << viaWeb.StandardOutput.toStdString();
  EXPECT_TRUE(SyncFiles().isEmpty());
  EXPECT_EQ(QueryRows(u"SELECT DISTINCT PROCESSED FROM SYNCCHANGELOG"_s), QStringList{u"0"_s});
  EXPECT_EQ(QueryRows(u"SELECT DESCRIPTION FROM CHANGELOG WHERE TABLENAME='-QVPSync-'"_s),
            QStringList());
  // A copy may only send to the primary, never to all.
  ExecSql(u"UPDATE SYNCDBGUID SET ISPRIMARY='N' WHERE SYNCDBGUIDNO=1"_s);
  ExecSql(u"UPDATE SYNCDBGUID SET ISPRIMARY='Y' WHERE SYNCDBGUIDNO=2"_s);
  const test::TBinaryRun fromCopy = FRunner.Run(Args({u"TOGUID:<<ALL>>"_s, u"CVOFF"_s}));
  EXPECT_EQ(fromCopy.ExitCode, 33) << fromCopy.StandardOutput.toStdString();
  EXPECT_EQ(QueryRows(u"SELECT COUNT(*) FROM SYNCEXPHISTORY"_s), QStringList{u"0"_s});
  EXPECT_EQ(QueryRows(u"SELECT DISTINCT PROCESSED FROM SYNCCHANGELOG"_s), QStringList{u"0"_s});
}

// A change-log row the extraction refuses ends the run with the row's message number and no file;
// the snapshot transaction is rolled back.
TEST_F(SyncOutControllerTest, ExtractionErrorsEndTheRunWithTheirNumber) {
  AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'Alpha')"_s});
  ExecSql(u"UPDATE PROFILE SET CREATE_DBGUIDNO=9 WHERE PROFILENO=501"_s);
  const test::TBinaryRun run = FRunner.Run(Args({u"TOGUIDNO:2"_s, u"CVOFF"_s}));
  EXPECT_EQ(run.ExitCode, 124) << run.StandardOutput.toStdString()
                               << run.StandardError.toStdString();
  EXPECT_TRUE(SyncFiles().isEmpty());
  EXPECT_EQ(QueryRows(u"SELECT COUNT(*) FROM SYNCEXPHISTORY"_s), QStringList{u"0"_s});
}

// Where each receiver starts: after the last export (the default), at a change-log number, or at
// the first change made on or after a date.
TEST_F(SyncOutControllerTest, StartNumbersByNumberAndDate) {
  AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'A')"_s,
           u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (502, 'B')"_s,
           u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (503, 'C')"_s});
  ExecSql(
      u"UPDATE SYNCCHANGELOG SET SYNCMODDATETIME = CAST('2020-01-01' AS TIMESTAMP) + SYNCCHANGELOGNO * 31"_s);
  struct TCase {
    const char* Start;
    QStringList Records;
  };
  const TCase cases[] = {
      {"SYNCOUTSTART:CHLOGNO=2", {u"PROFILE I 2"_s, u"PROFILE I 3"_s}},
      // The first change on or after the date (2) is where the export starts.
      {"SYNCOUTSTART:CHLOGDT=2020-2-15", {u"PROFILE I 2"_s, u"PROFILE I 3"_s}},
      {"SYNCOUTSTART:CHLOGDT=2020-3-3",
       {u"PROFILE I 2"_s, u"PROFILE I 3"_s}},  // 2 was made that midnight
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Start);
    const QString name = u"out.tsf"_s;
    QFile::remove(QDir(FOut.path()).filePath(name));
    const test::TBinaryRun run =
        FRunner.Run(Args({u"TOGUIDNO:2"_s, u"CVOFF"_s, QString::fromUtf8(c.Start),
                          u"SYNCOUTFNGEN:USEFNAME"_s, u"SYNCOUTFNAME:out"_s}));
    ASSERT_EQ(run.ExitCode, 6) << run.StandardOutput.toStdString();
    EXPECT_EQ(RecordsOf(ReadSyncFile(name)), c.Records);
  }
}

// The purge deletes exported change-log rows that the partner's last two exports no longer need,
// older than the kept days, at most PURGESIZE of them.
TEST_F(SyncOutControllerTest, PurgeKeepsWhatTheLastTwoExportsNeed) {
  struct TCase {
    const char* Name;
    QStringList Keys;
    int Exports;  // of partner 2, each of three or four rows
    QString Left;
  };
  const TCase cases[] = {
      {"no purge asked", {}, 3, u"1,2,3,4,5,6,7,8,9,10"_s},
      {"older than the kept day", {u"PURGESIZE:10"_s, u"PURGEDAYS:1"_s}, 3, u"3,4,5,6,7,8,9,10"_s},
      {"at most PURGESIZE", {u"PURGESIZE:1"_s, u"PURGEDAYS:1"_s}, 3, u"2,3,4,5,6,7,8,9,10"_s},
      {"only two exports", {u"PURGESIZE:10"_s, u"PURGEDAYS:1"_s}, 2, u"1,2,3,4,5,6,7,8,9,10"_s},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    for (int no = 1; no <= 10; ++no)
      ExecSql(
          u"INSERT INTO SYNCCHANGELOG (SYNCCHANGELOGNO, SYNCTABLEID_LINKNO, LOCAL_RECNO1, CREATE_DBGUIDNO, "
          u"CREATE_RECNO1, SYNCMODDATETIME, LOGACTION, PROCESSED) "
          u"VALUES (%1, 1, %1, 1, %1, CAST('2020-01-01' AS TIMESTAMP) + %1 - 1, 'U', 1)"_s.arg(no));
    const QList<QPair<int, int>> exports = c.Exports == 3
                                               ? QList<QPair<int, int>>{{1, 3}, {4, 6}, {7, 10}}
                                               : QList<QPair<int, int>>{{1, 6}, {7, 10}};
    for (qsizetype i = 0; i < exports.size(); ++i)
      ExecSql(
          u"INSERT INTO SYNCEXPHISTORY (SYNCEXPHISTORYNO, EXPTYPE, EXPDATETIME, REMOTE_SYNCDBGUID_LINKNO, "
          u"LOCAL_BEGIN_SYNCCHANGELOGNO, LOCAL_END_SYNCCHANGELOGNO) VALUES (%1, 'F', CURRENT_TIMESTAMP, 2, %2, %3)"_s
              .arg(i + 1)
              .arg(exports[i].first)
              .arg(exports[i].second));
    ExecSql(u"SET GENERATOR SYNCCHANGELOGNO_GEN TO 10"_s);
    const test::TBinaryRun run =
        FRunner.Run(Args(QStringList{u"TOGUIDNO:2"_s, u"CVOFF"_s} + c.Keys));
    EXPECT_EQ(run.ExitCode, 1) << run.StandardOutput.toStdString();  // nothing new to send
    EXPECT_EQ(
        QueryRows(
            u"SELECT LIST(SYNCCHANGELOGNO, ',') FROM (SELECT SYNCCHANGELOGNO FROM SYNCCHANGELOG "
            u"ORDER BY SYNCCHANGELOGNO)"_s),
        QStringList{c.Left});
  }
}

// A file that cannot be delivered is reported; the other receivers still get theirs.
TEST_F(SyncOutControllerTest, FailedDeliveryDoesNotStopTheOtherReceivers) {
  ExecSql(u"UPDATE SYNCDBGUID SET ISACTIVE='Y' WHERE SYNCDBGUIDNO=3"_s);
  AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'Alpha')"_s});
  // A directory stands where the closed office's file would go.
  ASSERT_TRUE(QDir(FOut.path()).mkdir(u"Head_Office-to-Closed_Office(0).tsf"_s));
  const test::TBinaryRun run =
      FRunner.Run(Args({u"TOGUID:<<ALL>>"_s, u"CVOFF"_s, u"SYNCOUTFNGEN:USECHLGNO"_s}));
  EXPECT_EQ(run.ExitCode, 31) << run.StandardOutput.toStdString();
  EXPECT_TRUE(
      QFileInfo(QDir(FOut.path()).filePath(u"Head_Office-to-Branch_Office(0).tsf"_s)).isFile());
  EXPECT_EQ(QueryRows(u"SELECT REMOTE_SYNCDBGUID_LINKNO FROM SYNCEXPHISTORY"_s),
            QStringList{u"2"_s});
}

// Two receivers that would get one file name are refused before anything is exported: the second
// file would replace the first while both exports were recorded.
TEST_F(SyncOutControllerTest, RefusesReceiversThatShareAFileName) {
  ExecSql(u"UPDATE SYNCDBGUID SET ISACTIVE='Y' WHERE SYNCDBGUIDNO=3"_s);
  AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'Alpha')"_s});
  struct TCase {
    const char* Name;
    QStringList Extra;
    const char* Setup;
  };
  const TCase cases[] = {
      {"one fixed name for all", {u"SYNCOUTFNGEN:USEFNAME"_s, u"SYNCOUTFNAME:out"_s}, nullptr},
      {"same title, same start",
       {u"SYNCOUTFNGEN:USECHLGNO"_s},
       "UPDATE SYNCDBGUID SET DBTITLE='Branch Office' WHERE SYNCDBGUIDNO=3"},
      {"same title by date",
       {},
       "UPDATE SYNCDBGUID SET DBTITLE='Branch Office' WHERE SYNCDBGUIDNO=3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Setup)
      ExecSql(QString::fromUtf8(c.Setup));
    const test::TBinaryRun run =
        FRunner.Run(Args(QStringList{u"TOGUID:<<ALL>>"_s, u"CVOFF"_s} + c.Extra));
    EXPECT_EQ(run.ExitCode, 11) << run.StandardOutput.toStdString()
                                << run.StandardError.toStdString();
    EXPECT_TRUE(SyncFiles().isEmpty());
    EXPECT_EQ(QueryRows(u"SELECT COUNT(*) FROM SYNCEXPHISTORY"_s), QStringList{u"0"_s});
    EXPECT_EQ(QueryRows(u"SELECT DISTINCT PROCESSED FROM SYNCCHANGELOG"_s), QStringList{u"0"_s});
  }
  // Titles that differ give names that differ.
  ExecSql(u"UPDATE SYNCDBGUID SET DBTITLE='Closed Office' WHERE SYNCDBGUIDNO=3"_s);
  const test::TBinaryRun run =
      FRunner.Run(Args({u"TOGUID:<<ALL>>"_s, u"CVOFF"_s, u"SYNCOUTFNGEN:USECHLGNO"_s}));
  EXPECT_EQ(run.ExitCode, 6) << run.StandardOutput.toStdString();
  EXPECT_EQ(SyncFiles().size(), 2);
  EXPECT_EQ(QueryRows(u"SELECT REMOTE_SYNCDBGUID_LINKNO FROM SYNCEXPHISTORY ORDER BY 1"_s),
            (QStringList{u"2"_s, u"3"_s}));
}

// The name of a sync file: unsafe characters become underscores, the extension is .tsf.
TEST(SyncOutFileNames, SafeNamesWithTheSyncExtension) {
  const std::pair<QString, QString> cases[] = {
      {u"Head Office-to-Branch/2(5).tsf"_s, u"Head_Office-to-Branch_2(5).tsf"_s},
      {u"a:b*c?d\"e<f>g|h\\i.tsf"_s, u"a_b_c_d_e_f_g_h_i.tsf"_s},
  };
  for (const auto& [raw, safe] : cases)
    EXPECT_EQ(SafeSyncFileName(raw), safe);
  const std::pair<QString, QString> extensions[] = {{u"export."_s, u"export.tsf"_s},
                                                    {u"export"_s, u"export.tsf"_s},
                                                    {u"export.TSF"_s, u"export.TSF"_s},
                                                    {u"export.zip"_s, u"export.zip.tsf"_s},
                                                    {QString(), QString()}};
  for (const auto& [name, expected] : extensions)
    EXPECT_EQ(WithSyncExtension(name), expected) << name.toStdString();
}

}  // namespace
}  // namespace qvpsync
