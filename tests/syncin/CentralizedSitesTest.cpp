// A centralized database whose two agencies each take part in the group of a single-agency
// primary, as its online-edition copy: agency 1 beside a plain copy of the primary "North",
// agency 2 in the group of the primary "South". Every site on one machine with one data folder,
// every run with the check value on, the real program through directories; convergence proven by
// qvpsync-audit (--agency for the centralized database), what the files carry by qvpsync-inspect.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/FirebirdDbTest.h"
#include "support/Printers.h"
#include "support/RunBinary.h"
#include "support/ScopedDataDir.h"
#include "support/SyncSite.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::TBinaryRun;
using test::TSyncSite;

// One member of a group: a database, or an agency of the centralized one (named by MYGUID in its
// runs); its identity in the group and the directory where files addressed to it arrive.
struct TMember {
  QString Path;
  int Agency = 0;
  bool Primary = false;
  int GuidNo = 0;
  QString Guid;
  std::unique_ptr<QTemporaryDir> Inbox = std::make_unique<QTemporaryDir>();
};

enum class TOp { Out, In, InOut };
struct TStep {
  TOp Op;
  int Member;
  int ExitCode = 6;
};

// A sync file a run made: who sent it to whom, and a copy of it.
struct TSentFile {
  int From;
  int To;
  QString Path;
};

class CentralizedSitesTest : public TFirebirdDbTest {
protected:
  enum { North = 0, NorthBranch, NorthOnline, South, SouthOnline };

  void SetUp() override {
    ASSERT_TRUE(FDataDir.IsValid());
    FRunner.SkipLeakCheck();  // the initial sync's backups and restores
    TFirebirdDbTest::SetUp();
    if (HasFatalFailure() || IsSkipped())
      return;
    ASSERT_NO_FATAL_FAILURE(AddPrimary(DbPath(), u"North Main"_s));
    ASSERT_NO_FATAL_FAILURE(AddCopy(North, u"North Branch"_s));
    // The primary seeds another copy only once the first has told its online-edition status.
    ASSERT_TRUE(Exchange({{TOp::Out, NorthBranch}, {TOp::In, North}}));
    const QString central = NewDatabase(u"multiagency"_s);
    ASSERT_FALSE(central.isEmpty());
    ASSERT_NO_FATAL_FAILURE(JoinAgency(North, central, 1, u"North Online"_s));
    const QString south = NewDatabase(QString());
    ASSERT_FALSE(south.isEmpty());
    ASSERT_NO_FATAL_FAILURE(AddPrimary(south, u"South Main"_s));
    ASSERT_NO_FATAL_FAILURE(JoinAgency(South, central, 2, u"South Online"_s));
  }

  void TearDown() override {
    FDbs.clear();
    for (const QString& path : FRestored)
      DropTestDatabase(path);
    TFirebirdDbTest::TearDown();
  }

  TSyncSite& Db(const QString& path) {
    std::unique_ptr<TSyncSite>& db = FDbs[path];
    if (!db)
      db = std::make_unique<TSyncSite>(path);
    return *db;
  }
  TSyncSite& Db(int member) { return Db(FMembers[static_cast<std::size_t>(member)].Path); }
  void CloseAll() {
    for (auto& [path, db] : FDbs)
      db->Close();
  }

  static QStringList DbKeys(const QString& path) {
    return {u"DBPATH:"_s + path, u"DBUSERNAME:SYSDBA"_s, u"DBPASSWORD:"_s + SysdbaPassword()};
  }
  TBinaryRun RunAt(const QString& path, const QStringList& keys) {
    CloseAll();
    return FRunner.Run(QStringList{u"AUTO"_s, u"SHOWPROGRESS"_s} + DbKeys(path) + keys);
  }
  TBinaryRun Run(int member, const QStringList& keys) {
    const TMember& m = FMembers[static_cast<std::size_t>(member)];
    QStringList all = QStringList{u"SYNCTRANS:FILE"_s} + keys;
    if (m.Agency > 0)
      all.append(u"MYGUID:"_s + m.Guid);
    return RunAt(m.Path, all);
  }

  void AddPrimary(const QString& path, const QString& title) {
    const TBinaryRun run = RunAt(path, {u"SYNCOP:ACTIVATE"_s, u"DBTITLE:"_s + title});
    ASSERT_EQ(run.ExitCode, 6) << run.Transcript();
    TMember primary;
    primary.Path = path;
    primary.Primary = true;
    primary.GuidNo = 1;
    primary.Guid = Db(path).Rows(u"SELECT DBGUID FROM SYNCDBGUID WHERE SYNCDBGUIDNO=1"_s).value(0);
    FMembers.push_back(std::move(primary));
  }

  // Initial Sync Out at the primary for a new member; the member's number and identity text.
  void Seed(int primary, const QString& title, const QString& file, TMember& member) {
    const TBinaryRun run =
        Run(primary, {u"SYNCOP:INITSYNCOUT"_s, u"DBTITLE:"_s + title, u"ISOFNAME:"_s + file});
    ASSERT_EQ(run.ExitCode, 6) << run.Transcript();
    const QStringList identity =
        Db(primary)
            .Rows(u"SELECT SYNCDBGUIDNO, DBGUID FROM SYNCDBGUID WHERE DBTITLE='%1'"_s.arg(
                title.toUpper()))
            .value(0)
            .split(u'|');
    ASSERT_EQ(identity.size(), 2);
    member.GuidNo = identity[0].toInt();
    member.Guid = identity[1];
  }

  // A plain copy, seeded as a new office would be: Initial Sync Out and In.
  void AddCopy(int primary, const QString& title) {
    QTemporaryDir seed;
    const QString file = seed.filePath(u"seed.tis"_s);
    TMember copy;
    ASSERT_NO_FATAL_FAILURE(Seed(primary, title, file, copy));
    copy.Path =
        TestDbDir() + u"/site-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".fdb"_s;
    FRestored << copy.Path;
    const TBinaryRun in = RunAt(copy.Path, {u"SYNCOP:INITSYNCIN"_s, u"FILENAME:"_s + file});
    ASSERT_EQ(in.ExitCode, 6) << in.Transcript();
    FMembers.push_back(std::move(copy));
  }

  // An agency of the centralized database joins the group of the primary as its online edition.
  // Initial Sync In does not work on a centralized database; the agency is set up by hand as that
  // would leave a copy: the primary's rows as they stood (the same fixture rows, stamped as the
  // activation stamped them there), the group's identities, its own number in AGENCY, and the
  // primary's last change-log number as received.
  void JoinAgency(int primary, const QString& central, int agency, const QString& title) {
    QTemporaryDir seed;
    TMember member;
    ASSERT_NO_FATAL_FAILURE(Seed(primary, title, seed.filePath(u"unused.tis"_s), member));
    member.Path = central;
    member.Agency = agency;
    TSyncSite& from = Db(primary);
    TSyncSite& to = Db(central);
    const QString a = QString::number(agency);
    QStringList statements;
    // Synchronized tables with an agency, parents first, and their key columns.
    QStringList tables;
    std::map<QString, QStringList> keys;
    for (
        const QString& row : to.Rows(
            u"SELECT TRIM(T.TABLENAME), TRIM(S.RDB$FIELD_NAME) FROM SYNCTABLEID T "
            u"JOIN RDB$RELATION_CONSTRAINTS C ON C.RDB$RELATION_NAME=T.TABLENAME AND "
            u"C.RDB$CONSTRAINT_TYPE='PRIMARY KEY' JOIN RDB$INDEX_SEGMENTS S ON "
            u"S.RDB$INDEX_NAME=C.RDB$INDEX_NAME WHERE T.ENABLED='Y' AND "
            u"T.TABLENAME NOT IN ('SYNCDBGUID', 'AGENCY_VERSCHEDULE') AND "
            u"S.RDB$FIELD_NAME<>'AGENCY_LINKNO' ORDER BY T.SYNCTABLEIDNO, S.RDB$FIELD_POSITION"_s)) {
      const QString table = row.section(u'|', 0, 0);
      if (!tables.contains(table))
        tables.append(table);
      keys[table].append(row.section(u'|', 1, 1));
    }
    for (auto it = tables.crbegin(); it != tables.crend(); ++it)
      statements << u"DELETE FROM %1 WHERE AGENCY_LINKNO=%2"_s.arg(*it, a);
    for (const QString& table : tables) {
      const QStringList columns = to.Rows(
          u"SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME='%1' "
          u"ORDER BY RDB$FIELD_POSITION"_s.arg(table));
      QStringList values = columns;
      values[values.indexOf(u"AGENCY_LINKNO"_s)] = a;
      statements << u"INSERT INTO %1 (%2) SELECT %3 FROM %1 WHERE AGENCY_LINKNO=0"_s.arg(
          table, columns.join(u','), values.join(u','));
      const QString stamp = from.Rows(
                                    u"SELECT FIRST 1 COALESCE('''' || SYNCMODDATETIME || "
                                    u"'''', 'NULL') FROM %1 WHERE AGENCY_LINKNO=0"_s.arg(table))
                                .value(0, u"NULL"_s);
      QStringList sets{u"CREATE_DBGUIDNO=1"_s, u"SYNCMODDATETIME="_s + stamp};
      for (int i = 0; i < keys[table].size(); ++i)
        sets << u"CREATE_RECNO%1=%2"_s.arg(i + 1).arg(keys[table][i]);
      statements << u"UPDATE %1 SET %2 WHERE AGENCY_LINKNO=%3"_s.arg(table, sets.join(u','), a);
    }
    // The group's identities as the primary has them, each column as an SQL literal.
    const QStringList guidColumns = to.Rows(
        u"SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE "
        u"RDB$RELATION_NAME='SYNCDBGUID' AND RDB$FIELD_NAME<>'AGENCY_LINKNO' "
        u"ORDER BY RDB$FIELD_POSITION"_s);
    QStringList literals;
    for (const QString& column : guidColumns)
      literals << u"COALESCE('''' || REPLACE(%1, '''', '''''') || '''', 'NULL')"_s.arg(column);
    for (const QString& row :
         from.Rows(u"SELECT %1 FROM SYNCDBGUID"_s.arg(literals.join(u" || ',' || "_s))))
      statements << u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO,%1) VALUES (%2,%3)"_s.arg(
          guidColumns.join(u','), a, row);
    statements
        << u"UPDATE AGENCY SET SYNCDBGUIDNO_PTR=%1 WHERE AGENCYNO=%2"_s.arg(member.GuidNo).arg(a);
    const QString lastLogNo = from.Rows(
                                      u"SELECT LOCAL_END_SYNCCHANGELOGNO FROM SYNCEXPHISTORY "
                                      u"WHERE REMOTE_SYNCDBGUID_LINKNO=%1"_s.arg(member.GuidNo))
                                  .value(0);
    ASSERT_FALSE(lastLogNo.isEmpty());
    statements << u"INSERT INTO SYNCIMPHISTORY (SYNCIMPHISTORYNO, AGENCY_LINKNO, IMPTYPE, "
                  u"IMPDATETIME, REMOTE_SYNCDBGUID_LINKNO, REMOTE_BEGIN_SYNCCHANGELOGNO, "
                  u"REMOTE_END_SYNCCHANGELOGNO) VALUES (GEN_ID(SYNCIMPHISTORYNO_GEN, 1), %1, "
                  u"'F', CURRENT_TIMESTAMP, 1, 1, %2)"_s.arg(a, lastLogNo);
    to.AsProgram(statements);
    FMembers.push_back(std::move(member));
  }

  // Sync Out of a member (to every copy from a primary, to the primary from a copy), Sync In, or
  // both in one run; the files go to the receivers' directories, and a copy of each is kept.
  TBinaryRun RunStep(TOp op, int member) {
    const TMember& m = FMembers[static_cast<std::size_t>(member)];
    QTemporaryDir outbox;
    const QStringList in{u"DIRNAME:"_s + m.Inbox->path(), u"AFTERSYNCIN:DELETEFILE"_s};
    const QStringList out{m.Primary ? u"TOGUID:<<ALL>>"_s : u"TOGUIDNO:1"_s,
                          u"SYNCOUTDIR:"_s + outbox.path(), u"SYNCOUTFNGEN:USECHLGNO"_s};
    const TBinaryRun run = op == TOp::Out  ? Run(member, QStringList{u"SYNCOP:OUT"_s} + out)
                           : op == TOp::In ? Run(member, QStringList{u"SYNCOP:IN"_s} + in)
                                           : Run(member, QStringList{u"SYNCOP:INOUT"_s} + in + out);
    Deliver(member, outbox.path());
    return run;
  }
  bool Exchange(std::initializer_list<TStep> steps) {
    for (const TStep& step : steps) {
      const TBinaryRun run = RunStep(step.Op, step.Member);
      if (run.ExitCode != step.ExitCode) {
        const char* name = step.Op == TOp::Out  ? "Sync Out"
                           : step.Op == TOp::In ? "Sync In"
                                                : "Sync In and Out";
        ADD_FAILURE() << name << " of member " << step.Member << " ended with " << run.ExitCode
                      << ", not " << step.ExitCode << ":\n"
                      << run.Transcript();
        return false;
      }
    }
    return true;
  }
  void Deliver(int from, const QString& dir) {
    for (const test::TOutgoingFile& file : test::OutgoingFiles(dir)) {
      const auto to = std::find_if(FMembers.begin(), FMembers.end(), [&](const TMember& m) {
        return m.Guid.compare(file.ToGuid, Qt::CaseInsensitive) == 0;
      });
      ASSERT_NE(to, FMembers.end()) << "no member has " << file.ToGuid.toStdString();
      const QString kept = FSent.filePath(QString::number(FSentFiles.size()) + u".tsf"_s);
      ASSERT_TRUE(QFile::copy(file.Path, kept));
      FSentFiles.push_back({from, static_cast<int>(to - FMembers.begin()), kept});
      ASSERT_TRUE(QFile::rename(file.Path, QDir(to->Inbox->path()).filePath(file.Name)));
    }
  }

  // qvpsync-audit of a primary and a member of its group: exit 0 and "in step", or the report.
  void ExpectInStep(int primary, int member) {
    CloseAll();
    const TMember& m = FMembers[static_cast<std::size_t>(member)];
    QStringList arguments{u"--user"_s, u"SYSDBA"_s, u"--password"_s, SysdbaPassword(),
                          // A copy numbers its invoices on its own.
                          u"--ignore"_s,
                          u"BRANCH.QVPINVOICENEXTNO,BRANCH.QVPREFUNDINVOICENEXTNO,"
                          u"BRANCH.VOUCHERINVOICENEXTNO"_s};
    if (m.Agency > 0)
      arguments << u"--agency"_s << u"0:%1"_s.arg(m.Agency);
    arguments << FMembers[static_cast<std::size_t>(primary)].Path << m.Path;
    const TBinaryRun audit = FAudit.Run(arguments);
    EXPECT_EQ(audit.ExitCode, 0) << "members " << primary << " and " << member << ":\n"
                                 << audit.Transcript();
  }

  // What qvpsync-inspect shows of a sent file.
  QString Inspect(const TSentFile& file) {
    const TBinaryRun run = FInspect.Run({file.Path});
    EXPECT_EQ(run.ExitCode, 0) << run.Transcript();
    return run.StandardOutput;
  }

  TScopedDataDir FDataDir;
  test::TBinaryRunner FRunner;
  test::TBinaryRunner FAudit{QString::fromUtf8(QVPSYNC_AUDIT_PATH)};
  test::TBinaryRunner FInspect{QString::fromUtf8(QVPSYNC_INSPECT_PATH)};
  std::vector<TMember> FMembers;
  std::map<QString, std::unique_ptr<TSyncSite>> FDbs;
  QStringList FRestored;
  QTemporaryDir FSent;
  std::vector<TSentFile> FSentFiles;
};

// Users work at every member; the online edition changes its version schedule, which the North
// primary passes on whole to its branch. Two rounds of exchanges leave each group in step, and
// no file of one group carries anything of the other.
TEST_F(CentralizedSitesTest, EachAgencyKeepsInStepWithItsOwnGroup) {
  Db(North).AsAgent(
      {u"INSERT INTO PROFILE (LASTNAME, FIRSTNAME) VALUES ('Aurora', 'at the North primary')"_s});
  Db(NorthBranch)
      .AsAgent({u"INSERT INTO PROFILE (LASTNAME, FIRSTNAME) VALUES ('Aurora', 'at the branch')"_s});
  const QString central = FMembers[NorthOnline].Path;
  Db(central).AsAgent(
      {u"INSERT INTO PROFILE (LASTNAME, FIRSTNAME) VALUES ('Aurora', 'online, North')"_s,
       u"INSERT INTO COMMUNICATION (PROFILE_LINKNO, COMMVALUE) SELECT PROFILENO, "
       u"'aurora@example.com' FROM PROFILE WHERE AGENCY_LINKNO=1 AND LASTNAME='Aurora'"_s,
       u"UPDATE AGENCY_VERSCHEDULE SET QVVERSION='118', SCHEDULEDATE='2027-01-15'"_s},
      1);
  Db(central).AsAgent(
      {u"INSERT INTO PROFILE (LASTNAME, FIRSTNAME) VALUES ('Meridian', 'online, South')"_s,
       // The centralized database holds one version schedule; each of its groups is told.
       u"UPDATE AGENCY_VERSCHEDULE SET QVVERSION='118', SCHEDULEDATE='2027-01-15'"_s},
      2);
  Db(South).AsAgent(
      {u"INSERT INTO PROFILE (LASTNAME, FIRSTNAME) VALUES ('Meridian', 'at the South primary')"_s});

  ASSERT_TRUE(Exchange({{TOp::Out, NorthOnline},
                        {TOp::Out, NorthBranch},
                        {TOp::Out, SouthOnline},
                        {TOp::InOut, North},
                        {TOp::InOut, South},
                        {TOp::In, NorthBranch},
                        {TOp::In, NorthOnline},
                        {TOp::In, SouthOnline}}));
  // The branch has the schedule the online edition set; nothing of it went back there.
  EXPECT_EQ(Db(NorthBranch).Rows(u"SELECT QVVERSION, SCHEDULEDATE FROM AGENCY_VERSCHEDULE"_s),
            QStringList{u"118|2027-01-15 00:00:00.000"_s});

  // The second round carries what each member took in to the others.
  Db(central).AsAgent({u"UPDATE PROFILE SET FIRSTNAME='changed online' WHERE LASTNAME='Aurora' "
                       u"AND FIRSTNAME='at the branch'"_s},
                      1);
  ASSERT_TRUE(Exchange({{TOp::Out, NorthOnline},
                        {TOp::Out, NorthBranch, 1},
                        {TOp::Out, SouthOnline, 1},
                        {TOp::InOut, North},
                        {TOp::InOut, South, 1},
                        {TOp::In, NorthBranch},
                        {TOp::In, NorthOnline},
                        {TOp::In, SouthOnline}}));
  ExpectInStep(North, NorthBranch);
  ExpectInStep(North, NorthOnline);
  ExpectInStep(South, SouthOnline);
  EXPECT_EQ(Db(central).Rows(u"SELECT AGENCY_LINKNO, COUNT(*) FROM PROFILE WHERE LASTNAME IN "
                             u"('Aurora', 'Meridian') GROUP BY 1 ORDER BY 1"_s),
            (QStringList{u"1|3"_s, u"2|2"_s}));

  // Every file stayed in its group; the online edition's first files carry its users' rows.
  const auto carriesItsUsersRows = [this](int member) {
    for (const TSentFile& file : FSentFiles)
      if (file.From == member && Inspect(file).contains(u"online, "_s))
        return true;
    return false;
  };
  EXPECT_TRUE(carriesItsUsersRows(NorthOnline));
  EXPECT_TRUE(carriesItsUsersRows(SouthOnline));
  for (const TSentFile& file : FSentFiles) {
    const bool north = file.From <= NorthOnline;
    SCOPED_TRACE(
        u"file %1 from %2 to %3"_s.arg(file.Path).arg(file.From).arg(file.To).toStdString());
    EXPECT_EQ(north, file.To <= NorthOnline);
    const QString shown = Inspect(file);
    EXPECT_FALSE(shown.contains(north ? u"Meridian"_s : u"Aurora"_s)) << shown.toStdString();
  }
}

}  // namespace
}  // namespace qvpsync
