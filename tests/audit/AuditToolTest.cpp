// qvpsync-audit run as a program against two real databases: a fixture database and a copy of it
// that holds the same records under other local keys, then edits on the copy.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Databases/Firebird/FbAttachment.h"
#include "Databases/Firebird/FbTransaction.h"
#include "support/FirebirdDbTest.h"
#include "support/Printers.h"
#include "support/RunBinary.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString Stamp = u"'2026-03-01 10:00:00'"_s;

// A profile in both databases under one identity but other local keys; the copy numbers its
// rows from 20 where the first database numbers them from 10.
QStringList Records(int base) {
  const QString p1 = QString::number(base), p2 = QString::number(base + 1);
  const QString c = QString::number(base + 20);
  return {
      u"INSERT INTO PROFILE (AGENCY_LINKNO, PROFILENO, LASTNAME, CREDITLIMIT, NOTES, "
      u"CREATE_DBGUIDNO, CREATE_RECNO1, SYNCMODDATETIME) VALUES (0, %1, 'Smith', 1500.25, "
      u"'Prefers aisle seats', 1, 10, %2)"_s.arg(p1, Stamp),
      u"INSERT INTO PROFILE (AGENCY_LINKNO, PROFILENO, LASTNAME, CREATE_DBGUIDNO, CREATE_RECNO1, "
      u"SYNCMODDATETIME) VALUES (0, %1, 'Jones', 2, 5, %2)"_s.arg(p2, Stamp),
      u"INSERT INTO COMMUNICATION (AGENCY_LINKNO, COMMNO, PROFILE_LINKNO, COMMVALUE, "
      u"CREATE_DBGUIDNO, CREATE_RECNO1, SYNCMODDATETIME) VALUES (0, %1, %2, 'ann@example.com', 1, "
      u"30, %3)"_s.arg(c, p1, Stamp),
      // A table without generator whose key is made of links.
      u"INSERT INTO PROFILEPASSENGER (AGENCY_LINKNO, PROFILE_LINKNO, PASSENGER_LINKNO, "
      u"SYNCMODDATETIME) VALUES (0, %1, %2, %3)"_s.arg(p1, p2, Stamp),
      // Values that hold a local key of a profile: a control's number and its list of lines
      // "caption<TAB>key", and a settings row's text.
      u"INSERT INTO CONTROL (AGENCY_LINKNO, CONTROLNO, CONTROLID, NUMERICVALUE, CONTROLNAME, "
      u"BLOBVALUE, CREATE_DBGUIDNO, CREATE_RECNO1, SYNCMODDATETIME) VALUES (0, %1, 3023, %2, "
      u"'QVPRIMARYAGENT', 'Main agent' || ASCII_CHAR(9) || '%2', 1, 100, %3)"_s.arg(
          QString::number(base + 90), p1, Stamp),
      u"UPDATE KORDO_SETTINGS SET FIELDSTRVALUE = '%1' WHERE FIELDNO = 101"_s.arg(p1),
  };
}

class TAuditToolTest : public TFirebirdDbTest {
protected:
  QString Variant() const override { return u"activated"_s; }

  void SetUp() override {
    TFirebirdDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    FCopyPath = DbPath() + u"-copy.fdb"_s;
    std::error_code error;
    std::filesystem::copy_file(QFile::encodeName(DbPath()).toStdString(),
                               QFile::encodeName(FCopyPath).toStdString(), error);
    ASSERT_FALSE(error) << error.message();
    ::chmod(QFile::encodeName(FCopyPath).constData(), 0666);
    Exec(DbPath(), Records(10));
    Exec(FCopyPath, Records(20));
  }

  void TearDown() override {
    if (!FCopyPath.isEmpty())
      QFile::remove(FCopyPath);
    TFirebirdDbTest::TearDown();
  }

  // Runs the statements in one transaction as the program's own changes, which the triggers
  // neither stamp nor log: both databases keep exactly the values given.
  void Exec(const QString& path, const QStringList& statements) {
    if (statements.isEmpty())
      return;
    TFbAttachment attachment = TFbAttachment::Attach({path, u"SYSDBA"_s, SysdbaPassword()});
    TFbTransaction transaction(attachment);
    transaction.ExecuteImmediate(
        u"EXECUTE BLOCK AS DECLARE VARIABLE IGNORED INTEGER; BEGIN IGNORED = "
        u"RDB$SET_CONTEXT('USER_TRANSACTION', 'AGENTLOGINNAME', 'SYNCUSER'); %1; END"_s.arg(
            statements.join(u"; "_s)));
    transaction.Commit();
  }

  test::TBinaryRun Audit(const QStringList& extra = {}) {
    return FRunner.Run(QStringList{u"--user"_s, u"SYSDBA"_s, u"--password"_s, SysdbaPassword()} +
                       extra + QStringList{DbPath(), FCopyPath});
  }

  QString FCopyPath;
  test::TBinaryRunner FRunner{QString::fromUtf8(QVPSYNC_AUDIT_PATH)};
};

struct TEditCase {
  const char* Name;
  QStringList CopyEdits;
  int ExitCode;
  QStringList Lines;  // expected among the output lines
  QStringList Options = {};
};

TEST_F(TAuditToolTest, FindsWhatDiffersByGlobalIdentity) {
  const TEditCase cases[] = {
      {"same records under other local keys", {}, 0, {u"in step"_s}},
      {"a column that is never synchronized",
       {u"UPDATE PROFILE SET LASTACCESSDATE = '2026-04-01' WHERE PROFILENO = 20"_s},
       0,
       {u"in step"_s}},
      {"columns left out on request",
       {u"UPDATE PROFILE SET LASTNAME = 'Smyth', SYNCMODDATETIME = '2026-03-01 11:00' WHERE PROFILENO = 20"_s},
       0,
       {u"in step"_s},
       {u"--ignore"_s, u"syncmoddatetime, PROFILE.LASTNAME"_s}},
      {"a row missing",
       {u"DELETE FROM COMMUNICATION WHERE COMMNO = 40"_s},
       1,
       {u"COMMUNICATION: 1 only in DB1, 0 only in DB2, 0 differing (1 and 0 rows)"_s,
        u"  only in DB1: 1/30"_s, u"out of step: 1 of 25 tables differ"_s}},
      {"values differing",
       {u"UPDATE PROFILE SET LASTNAME = 'Smyth', NOTES = 'Prefers window seats' WHERE PROFILENO = 20"_s},
       1,
       {u"  differs: 1/10: LASTNAME: DB1 \"Smith\" DB2 \"Smyth\""_s,
        u"  differs: 1/10: NOTES: DB1 \"Prefers aisle seats\" DB2 \"Prefers window seats\""_s}},
      // The copy's link holds the very local key the first database uses, but there it is
      // another record.
      {"a link with the same local key to another record",
       {u"INSERT INTO PROFILE (AGENCY_LINKNO, PROFILENO, LASTNAME, CREATE_DBGUIDNO, CREATE_RECNO1, "
        u"SYNCMODDATETIME) VALUES (0, 10, 'Brown', 2, 99, '2026-03-01 10:00:00')"_s,
        u"UPDATE COMMUNICATION SET PROFILE_LINKNO = 10 WHERE COMMNO = 40"_s},
       1,
       {u"  only in DB2: 2/99"_s,
        u"  differs: 1/30: PROFILE_LINKNO: DB1 \"PROFILE(1/10)\" DB2 \"PROFILE(2/99)\""_s}},
      {"local keys inside values",
       {u"UPDATE CONTROL SET NUMERICVALUE = 21, BLOBVALUE = 'Main agent' || ASCII_CHAR(9) || '21' "
        u"WHERE CONTROLNO = 110"_s,
        u"UPDATE KORDO_SETTINGS SET FIELDSTRVALUE = '21' WHERE FIELDNO = 101"_s},
       1,
       {u"  differs: 1/100: NUMERICVALUE: DB1 \"PROFILE(1/10)\" DB2 \"PROFILE(2/5)\""_s,
        u"  differs: 1/100: BLOBVALUE: DB1 \"Main agent\\tPROFILE(1/10)\" DB2 \"Main agent\\tPROFILE(2/5)\""_s,
        u"  differs: FIELDNO=101: FIELDSTRVALUE: DB1 \"PROFILE(1/10)\" DB2 \"PROFILE(2/5)\""_s}},
      {"a key link of a table without generator",
       {u"UPDATE PROFILEPASSENGER SET PASSENGER_LINKNO = 20 WHERE PROFILE_LINKNO = 20"_s},
       1,
       {u"  only in DB1: PROFILE_LINKNO=PROFILE(1/10), PASSENGER_LINKNO=PROFILE(2/5)"_s,
        u"  only in DB2: PROFILE_LINKNO=PROFILE(1/10), PASSENGER_LINKNO=PROFILE(1/10)"_s}},
  };
  for (const TEditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    Exec(FCopyPath, c.CopyEdits);
    const test::TBinaryRun run = Audit(c.Options);
    ASSERT_TRUE(run.Started);
    EXPECT_EQ(run.ExitCode, c.ExitCode)
        << run.StandardOutput.toStdString() << run.StandardError.toStdString();
    const QStringList lines = run.OutputLines();
    for (const QString& line : c.Lines)
      EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n"
                                        << run.StandardOutput.toStdString();
    if (c.ExitCode == 0) {
      EXPECT_EQ(lines.last(), u"in step"_s);
    }
  }
}

TEST_F(TAuditToolTest, JsonReportHoldsEveryTableAndTheDifferences) {
  Exec(FCopyPath, {u"UPDATE PROFILE SET CREDITLIMIT = NULL WHERE PROFILENO = 20"_s});
  const test::TBinaryRun run = Audit({u"--json"_s});
  ASSERT_EQ(run.ExitCode, 1) << run.StandardError.toStdString();
  QJsonParseError error;
  const QJsonObject root = QJsonDocument::fromJson(run.StandardOutput.toUtf8(), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << run.StandardOutput.toStdString();
  EXPECT_FALSE(root[u"inStep"_s].toBool());
  EXPECT_EQ(root[u"databases"_s].toArray(), (QJsonArray{DbPath(), FCopyPath}));
  EXPECT_EQ(root[u"tablesOutOfStep"_s].toInt(), 1);
  const QJsonArray tables = root[u"tables"_s].toArray();
  EXPECT_EQ(tables.size(), root[u"tablesCompared"_s].toInt());
  QJsonObject profile;
  for (const QJsonValue& table : tables) {
    if (table[u"table"_s] == u"PROFILE"_s) {
      profile = table.toObject();
    } else {
      EXPECT_TRUE(table[u"inStep"_s].toBool()) << table[u"table"_s].toString().toStdString();
    }
  }
  EXPECT_EQ(profile[u"rows"_s].toArray(), (QJsonArray{2, 2}));
  EXPECT_EQ(profile[u"onlyInFirst"_s].toArray(), QJsonArray());
  const QJsonArray differing = profile[u"differing"_s].toArray();
  ASSERT_EQ(differing.size(), 1);
  EXPECT_EQ(differing[0][u"identity"_s], u"1/10"_s);
  const QJsonObject column{
      {u"column"_s, u"CREDITLIMIT"_s}, {u"first"_s, u"1500.25"_s}, {u"second"_s, QJsonValue::Null}};
  EXPECT_EQ(differing[0][u"columns"_s].toArray(), QJsonArray{column});
}

TEST_F(TAuditToolTest, WrongUseAndUnreachableDatabasesEndWithTwo) {
  struct TCase {
    const char* Name;
    QStringList Arguments;
    QString Message;
  };
  const TCase cases[] = {
      {"one path", {u"--user"_s, u"SYSDBA"_s, DbPath()}, u"two database paths are needed"_s},
      {"no user", {DbPath(), FCopyPath}, u"no user: give --user or set DBUSERNAME"_s},
      {"unknown option", {u"--fast"_s, DbPath(), FCopyPath}, u"unknown option --fast"_s},
      {"agency that is not a number",
       {u"--agency"_s, u"0:north"_s, DbPath(), FCopyPath},
       u"--agency takes A or A:B, agency numbers of 0 or more"_s},
      {"missing database",
       {u"--user"_s, u"SYSDBA"_s, u"--password"_s, SysdbaPassword(), DbPath(),
        FCopyPath + u"-gone"_s},
       u"qvpsync-audit: DB2 "_s + FCopyPath + u"-gone: "_s},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const test::TBinaryRun run = FRunner.Run(c.Arguments);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.StandardError.contains(c.Message)) << run.StandardError.toStdString();
    EXPECT_TRUE(run.StandardOutput.isEmpty());
  }
}

}  // namespace
}  // namespace qvpsync
