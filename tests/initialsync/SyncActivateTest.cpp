// Sync Activate through the real program on real databases: AUTO SYNCOP:ACTIVATE.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <algorithm>

#include <gtest/gtest.h>

#include "Databases/Firebird/FbStatement.h"
#include "Databases/Firebird/FbTransaction.h"
#include "base/Exception.h"
#include "initialsync/NewDatabaseGUID.h"
#include "support/FirebirdDbTest.h"
#include "support/Printers.h"
#include "support/RunBinary.h"
#include "support/ScopedDataDir.h"
#include "support/SourceDir.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::TBinaryRun;
using test::TBinaryRunner;

TEST(NewDatabaseGUIDTest, HasTheFormOfAnIdentityText) {
  const QRegularExpression form(
      u"^(\\d+)([1-9]\\d{0,3})-(\\d{17})-\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"_s);
  for (const int guidNo : {1, 2, 1000}) {
    SCOPED_TRACE(guidNo);
    const QString guid = NewDatabaseGUID(guidNo, u"Main Office"_s);
    EXPECT_LE(guid.size(), 128);
    const QRegularExpressionMatch match = form.match(guid);
    ASSERT_TRUE(match.hasMatch()) << guid.toStdString();
    EXPECT_TRUE(guid.startsWith(QString::number(guidNo - 1))) << guid.toStdString();
    EXPECT_FALSE(guid.contains(u"MAIN"_s, Qt::CaseInsensitive));
  }
  EXPECT_TRUE(NewDatabaseGUID(1, QString()).startsWith(u'0'));
  EXPECT_NE(NewDatabaseGUID(1, QString()), NewDatabaseGUID(1, QString()));
}

// A fresh database per test, with this machine's data folder ($QVPSYNC_DATA_DIR) of its own.
class TSyncActivateTest : public TFirebirdDbTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDataDir.IsValid());
    TFirebirdDbTest::SetUp();
  }

  QStringList ActivateArgs(const QString& titleKey = u"DBTITLE: main "_s) const {
    QStringList args{u"AUTO"_s, u"SYNCOP:ACTIVATE"_s, u"DBPATH:"_s + DbPath(),
                     u"DBUSERNAME:SYSDBA"_s, u"DBPASSWORD:"_s + SysdbaPassword()};
    if (!titleKey.isEmpty())
      args.append(titleKey);
    return args;
  }

  QStringList Rows(const QString& sql) { return QueryRows(sql); }

  // Synchronized tables with their key columns (without AGENCY_LINKNO) in key order.
  QList<QPair<QString, QStringList>> SyncTablesWithKeys(bool enabled) {
    QList<QPair<QString, QStringList>> tables;
    const QString sql =
        u"SELECT TRIM(T.TABLENAME), TRIM(S.RDB$FIELD_NAME) FROM SYNCTABLEID T "
        u"JOIN RDB$RELATION_CONSTRAINTS C ON C.RDB$RELATION_NAME = T.TABLENAME "
        u"AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
        u"JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
        u"WHERE T.ENABLED %1 'Y' AND S.RDB$FIELD_NAME <> 'AGENCY_LINKNO' "
        u"ORDER BY T.SYNCTABLEIDNO, S.RDB$FIELD_POSITION"_s.arg(enabled ? u"="_s : u"<>"_s);
    for (const QString& row : Rows(sql)) {
      const QString table = row.section(u'|', 0, 0);
      if (tables.isEmpty() || tables.last().first != table)
        tables.append({table, {}});
      tables.last().second.append(row.section(u'|', 1, 1));
    }
    return tables;
  }

  QStringList CheckValFiles() const {
    return QDir(FDataDir.Path() + u"/KORDO/SYNCCHECKVAL"_s).entryList(QDir::Files, QDir::Name);
  }

  // What activation could change: identities, stamps and modification times of every
  // synchronized table, the identity generators, inventory instances, the check value (database
  // and files).
  QStringList Fingerprint() {
    QStringList print = Rows(u"SELECT * FROM SYNCDBGUID ORDER BY AGENCY_LINKNO, SYNCDBGUIDNO"_s);
    for (const bool enabled : {true, false})
      for (const auto& [table, keys] : SyncTablesWithKeys(enabled))
        print << table + u": "_s +
                     Rows(
                         u"SELECT COUNT(*), COUNT(CREATE_DBGUIDNO), SUM(CREATE_DBGUIDNO), "
                         u"SUM(CREATE_RECNO1), COUNT(SYNCMODDATETIME) FROM "_s +
                         table)
                         .join(u';');
    try {
      print << Rows(
          u"SELECT GEN_ID(SYNCDBGUIDNO_PTR, 0), GEN_ID(SYNCDBGUIDNO_GEN, 0) "
          u"FROM RDB$DATABASE"_s);
    } catch (const Exception&) {
      print << u"no identity generators"_s;  // a database that is not sync enabled
    }
    print << Rows(
        u"SELECT AGENCY_LINKNO, INVENTORYINSTANCENO, SYNCDBGUID_LINKNO "
        u"FROM INVENTORYINSTANCE ORDER BY 1, 2"_s);
    print << Rows(u"SELECT FIELDSTRVALUE FROM KORDO_SETTINGS WHERE FIELDNO = 50"_s);
    print << CheckValFiles();
    try {
      print << Rows(u"SELECT COUNT(*), COUNT(CREATE_DBGUIDNO) FROM SYNCCHANGELOG"_s);
    } catch (const Exception&) {
      print << u"no change log"_s;
    }
    return print;
  }

  TScopedDataDir FDataDir;
  TBinaryRunner FRunner;
};

// The same on a database with a few hundred rows in every synchronized table.
class TPopulatedSyncActivateTest : public TSyncActivateTest {
protected:
  QByteArray TemplateKey() const override { return TSyncActivateTest::TemplateKey() + "-pop300"; }
  void CreateTemplate(const QString& path) const override {
    TSyncActivateTest::CreateTemplate(path);
    if (::testing::Test::HasFatalFailure())
      return;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString root = testing::SourceDir();
    process.start(u"bash"_s, {root + u"/scripts/fixture.sh"_s, u"populate"_s, path, u"300"_s});
    ASSERT_TRUE(process.waitForFinished(300000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
  }
};

TEST_F(TPopulatedSyncActivateTest, StampsEveryRecordAndMakesTheDatabaseThePrimary) {
  ExecSql(
      u"INSERT INTO PROFILEHISTORY (AGENCY_LINKNO, PROFILEHISTORYNO, PROFILE_LINKNO, "
      u"EVENTTEXT) SELECT 0, 1, MIN(PROFILENO), 'created' FROM PROFILE"_s);
  const auto untouched = [this] {
    QStringList rows = Rows(u"SELECT * FROM AGENCY_VERSCHEDULE"_s);
    rows << Rows(u"SELECT * FROM PROFILEHISTORY"_s);
    return rows;
  };
  const QStringList untouchedBefore = untouched();
  const QList<QPair<QString, QStringList>> tables = SyncTablesWithKeys(true);
  ASSERT_GE(tables.size(), 20);
  // The rows were added while the database was sync enabled: their changes were logged, without
  // identities, which would stop every Sync Out after activation.
  ASSERT_GT(QueryInt(u"SELECT COUNT(*) FROM SYNCCHANGELOG WHERE CREATE_DBGUIDNO IS NULL"_s), 0);

  // A program fourteen hours ahead of the server (whose clock the change triggers use) still dates
  // the rows by the server's day: by its own day it would date them after users' changes.
  FRunner.SetEnvironment(u"TZ"_s, u"Pacific/Kiritimati"_s);
  const TBinaryRun run = FRunner.Run(ActivateArgs() << u"VERBOSE"_s << u"LOGSTATUS"_s);
  ASSERT_EQ(run.ExitStatus, QProcess::NormalExit);
  EXPECT_EQ(run.ExitCode, 6) << run.StandardError.toStdString();
  ASSERT_EQ(run.EventRecords.size(), 1);
  const QString& record = run.EventRecords.first().Text;
  EXPECT_FALSE(record.contains(u"**** ERROR"_s)) << record.toStdString();
  EXPECT_TRUE(record.contains(u"\nSYNCACTIVATE Process End\n"_s)) << record.toStdString();
  EXPECT_TRUE(record.contains(u"\nSYNCACTIVATE Status: Finishing Process\n"_s));
  // The rows each table reported add up to every stamped row (the check-value row came later).
  std::int64_t reported = 0;
  const QRegularExpression activated(u"Status: (\\d+) row\\(s\\) activated\\."_s);
  for (auto it = activated.globalMatch(record); it.hasNext();)
    reported += it.next().captured(1).toLongLong();
  std::int64_t stamped = -1;  // the check-value row of KORDO_SETTINGS

  const QStringList identity = Rows(
      u"SELECT AGENCY_LINKNO, SYNCDBGUIDNO, DBTITLE, ISACTIVE, ISPRIMARY, INITCHECKSUM, "
      u"CCENCRYPTKEYOK, ALLOWSYNCCC, DBGUID FROM SYNCDBGUID"_s);
  ASSERT_EQ(identity.size(), 1);
  EXPECT_TRUE(identity.first().startsWith(u"0|1|MAIN|Y|Y|<null>|N|Y|0"_s))
      << identity.first().toStdString();

  for (const auto& [table, keys] : tables) {
    SCOPED_TRACE(table.toStdString());
    if (table == u"AGENCY_VERSCHEDULE"_s)
      continue;
    QString wrong = u"CREATE_DBGUIDNO IS DISTINCT FROM 1"_s;
    for (int i = 0; i < keys.size() && i < 3; ++i)
      wrong += u" OR CREATE_RECNO%1 IS DISTINCT FROM %2"_s.arg(i + 1).arg(keys[i]);
    const std::int64_t rows = QueryInt(u"SELECT COUNT(*) FROM "_s + table);
    EXPECT_GT(rows, 0);
    stamped += rows;
    EXPECT_EQ(QueryInt(u"SELECT COUNT(*) FROM %1 WHERE %2"_s.arg(table, wrong)), 0);
  }
  EXPECT_EQ(reported, stamped);
  EXPECT_EQ(untouched(), untouchedBefore);
  EXPECT_EQ(QueryInt(u"SELECT COUNT(*) FROM SYNCCHANGELOG WHERE CREATE_DBGUIDNO IS NULL"_s), 0);
  EXPECT_TRUE(record.contains(u" change-log row(s) without identity removed.\n"_s));
  // Tables numbered below 110 lose their modification time, later ones get today's date.
  EXPECT_EQ(QueryInt(u"SELECT COUNT(SYNCMODDATETIME) FROM PROFILE"_s), 0);
  EXPECT_EQ(QueryInt(u"SELECT COUNT(*) FROM KORDO_GLOBAL WHERE SYNCMODDATETIME IS DISTINCT FROM "
                     u"CAST('TODAY' AS DATE)"_s),
            0);
  EXPECT_EQ(Rows(u"SELECT GEN_ID(SYNCDBGUIDNO_PTR, 0), GEN_ID(SYNCDBGUIDNO_GEN, 0) "
                 u"FROM RDB$DATABASE"_s),
            QStringList{u"1|1"_s});
  EXPECT_EQ(QueryInt(u"SELECT COUNT(*) FROM INVENTORYINSTANCE WHERE SYNCDBGUID_LINKNO "
                     u"IS DISTINCT FROM 1"_s),
            0);

  // The check value: in the database and in exactly one file of this machine.
  const QStringList dbValue =
      Rows(u"SELECT FIELDSTRVALUE FROM KORDO_SETTINGS WHERE FIELDNO = 50"_s);
  ASSERT_EQ(dbValue.size(), 1);
  EXPECT_EQ(CheckValFiles(), QStringList{dbValue.first() + u".dat"_s});

  // A second activation is refused and changes nothing.
  const QStringList before = Fingerprint();
  const TBinaryRun again = FRunner.Run(ActivateArgs());
  EXPECT_EQ(again.ExitCode, 21);
  ASSERT_EQ(again.EventRecords.size(), 1);
  EXPECT_TRUE(again.EventRecords.first().Text.contains(
      u"\nSYNCACTIVATE Database is sync activated already.\n"_s));
  EXPECT_EQ(Fingerprint(), before);
}

// Two runs started at the same moment: the run lock lets one activate, the other then finds the
// identity and is refused; nothing is stamped twice.
TEST_F(TPopulatedSyncActivateTest, TwoRunsAtOnceActivateOnce) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(u"QVPSYNC_EVENTLOG"_s, u"none"_s);
  QProcess first;
  QProcess second;
  for (QProcess* process : {&first, &second}) {
    process->setProcessEnvironment(environment);
    process->start(TBinaryRunner::BinaryPath(), ActivateArgs());
  }
  QList<int> exitCodes;
  for (QProcess* process : {&first, &second}) {
    ASSERT_TRUE(process->waitForFinished(120000));
    exitCodes.append(process->exitCode());
  }
  std::sort(exitCodes.begin(), exitCodes.end());
  EXPECT_EQ(exitCodes, (QList<int>{6, 21}));
  EXPECT_EQ(QueryInt(u"SELECT COUNT(*) FROM SYNCDBGUID"_s), 1);
  EXPECT_EQ(CheckValFiles().size(), 1);
}

struct TRefusalCase {
  const char* Name;
  const char* Variant;
  const char16_t* PrepareSql;  // run before the activation; empty: none
  bool WithTitle;
  int ExitCode;
  const char16_t* Message;  // contained in the event record
};

void PrintTo(const TRefusalCase& c, std::ostream* os) {
  *os << c.Name;
}

const TRefusalCase RefusalCases[] = {
    {"NoTitle", "", u"", false, 11, u"Database Title cannot be blank."},
    {"NotSyncEnabled", "syncdisabled", u"", true, 17,
     u"This database is not enabled for Synchronization."},
    {"AlreadyActivated", "activated", u"", true, 21, u"Database is sync activated already."},
    {"Centralized", "multiagency", u"", true, 22,
     u"Sync-Activating a centralized database not allowed."},
    {"InterfaceIDFromGenerator", "", u"UPDATE NEWPROFDEFAULT SET IFIDFORMATIDX = 3", true, 37,
     u"Your Interface ID Default Field Value is using the Profile Number or a Generator"},
    // A table half-way refuses its stamps: the one transaction leaves everything as it was.
    {"StampingFails", "stampingfails", u"", true, 10, u"FIXTURE_NO_STAMPING"},
};

class TSyncActivateRefusalTest : public TSyncActivateTest,
                                 public ::testing::WithParamInterface<TRefusalCase> {
protected:
  QString Variant() const override { return QString::fromLatin1(GetParam().Variant); }
};

TEST_P(TSyncActivateRefusalTest, LeavesTheDatabaseAsItWas) {
  const TRefusalCase& c = GetParam();
  if (c.PrepareSql[0] != u'\0')
    ExecSql(QString::fromUtf16(c.PrepareSql));
  const QStringList before = Fingerprint();
  const TBinaryRun run = FRunner.Run(ActivateArgs(c.WithTitle ? u"DBTITLE:Branch"_s : QString()));
  ASSERT_EQ(run.ExitStatus, QProcess::NormalExit);
  EXPECT_EQ(run.ExitCode, c.ExitCode);
  ASSERT_EQ(run.EventRecords.size(), 1);
  EXPECT_TRUE(run.EventRecords.first().Text.contains(QString::fromUtf16(c.Message)))
      << run.EventRecords.first().Text.toStdString();
  EXPECT_EQ(Fingerprint(), before);
  EXPECT_TRUE(CheckValFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TSyncActivateRefusalTest, ::testing::ValuesIn(RefusalCases),
                         [](const ::testing::TestParamInfo<TRefusalCase>& param) {
                           return std::string(param.param.Name);
                         });

}  // namespace
}  // namespace qvpsync
