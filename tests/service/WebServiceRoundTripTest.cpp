// Sites that share nothing but the sync web service, run as the real programs: qvpsync at each
// site against qvpsync-service on loopback and the real Firebird server; qvpsync-audit judges.

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include "Databases/Firebird/FbAttachment.h"
#include "Databases/Firebird/FbStatement.h"
#include "Databases/Firebird/FbTransaction.h"
#include "ServiceFixture.h"
#include "ServiceStore.h"
#include "TwoSiteService.h"
#include "support/FirebirdDbTest.h"
#include "support/RunBinary.h"
#include "support/ScopedDataDir.h"

namespace qvpsync::test {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString Main = u"{6F1C2A40-MAIN}"_s;
const QString Branch = u"{6F1C2A40-BRANCH}"_s;
const QString Closed = u"{6F1C2A40-CLOSED}"_s;

// One database of the group and the service login its site uses.
struct TWsSite {
  QString Path;
  QString Login;
  std::unique_ptr<TFbAttachment> Admin;

  TFbAttachment& Attachment() {
    if (!Admin)
      Admin = std::make_unique<TFbAttachment>(TFbAttachment::Attach(
          {Path, u"SYSDBA"_s, TFirebirdDbTest::SysdbaPassword(), u"KORDO_USER"_s}));
    return *Admin;
  }
  QStringList Rows(const QString& sql) { return QueryRowsOf(Attachment(), sql); }
  // Users' edits, logged by the triggers.
  void AsAgent(const QStringList& statements) { ExecAsAgent(Path, statements); }
  // A statement as SYSDBA, outside the users' logging.
  void Exec(const QString& sql) {
    TFbTransaction transaction(Attachment());
    TFbStatement statement(transaction, sql);
    statement.Execute();
    transaction.Commit();
  }
};

// The activated primary (identity 1, login "head") and byte copies of it made into its copies
// before anyone worked on them: copy 2 (login "branch") and, for three sites, copy 3 (login
// "branch2"), the fixture's closed office brought back. Nothing has been imported anywhere yet.
class WebServiceRoundTripTest : public TFirebirdDbTest {
protected:
  QString Variant() const override { return u"activated"_s; }

  void SetUp() override {
    ASSERT_TRUE(FDataDir.IsValid());
    TFirebirdDbTest::SetUp();
    ExecSql(u"DELETE FROM SYNCIMPHISTORY"_s);
    FRunner.SetEnvironment(u"QVPSYNC_WSPASSWORD"_s, u"pw"_s);
    FAudit.SetEnvironment(u"DBUSERNAME"_s, u"SYSDBA"_s);
    FAudit.SetEnvironment(u"DBPASSWORD"_s, SysdbaPassword());
  }

  void TearDown() override {
    FService.reset();
    for (auto& site : FSites) {
      site.Admin.reset();
      if (site.Path != DbPath())
        QFile::remove(site.Path);
    }
    FSites.clear();
    TFirebirdDbTest::TearDown();
  }

  // The sites, before any of them runs. With three sites the closed office is active again.
  void MakeSites(bool threeSites) {
    if (threeSites)
      ExecSql(
          u"EXECUTE BLOCK AS DECLARE VARIABLE IGNORED INTEGER; BEGIN "
          u"IGNORED = RDB$SET_CONTEXT('USER_TRANSACTION', 'AGENTLOGINNAME', 'SYNCUSER'); "
          u"UPDATE SYNCDBGUID SET ISACTIVE = 'Y' WHERE SYNCDBGUIDNO = 3; END"_s);
    FSites.push_back({DbPath(), u"head"_s, nullptr});
    const int copies = threeSites ? 2 : 1;
    for (int no = 2; no <= copies + 1; ++no) {
      const QString path = DbPath() + u".copy%1.fdb"_s.arg(no);
      QFile::remove(path);
      ASSERT_TRUE(QFile::copy(DbPath(), path));
      QFile(path).setPermissions(QFile(DbPath()).permissions());
      FSites.push_back({path, no == 2 ? u"branch"_s : u"branch2"_s, nullptr});
      TFbTransaction transaction(FSites.back().Attachment());
      transaction.ExecuteImmediate(u"SET GENERATOR SYNCDBGUIDNO_PTR TO %1"_s.arg(no));
      transaction.Commit();
    }
    FService =
        StartTwoSiteService(FStore.Url(), Main, Branch, QStringList{u"--chunk-size"_s, u"1000"_s});
    if (threeSites) {
      ASSERT_EQ(RunServiceAdmin(FStore.Url(), {u"add-user"_s, u"branch2"_s}, "pw\n"), 0);
      ASSERT_EQ(RunServiceAdmin(FStore.Url(), {u"register-database"_s, Closed, u"--user"_s,
                                               u"branch2"_s, u"--primary"_s, Main}),
                0);
    }
  }
  TWsSite& Site(int no) { return FSites[static_cast<std::size_t>(no - 1)]; }

  TBinaryRun Run(TWsSite& site, const QStringList& extra) {
    site.Admin.reset();
    return FRunner.Run(QStringList{u"AUTO"_s, u"DBPATH:"_s + site.Path, u"DBUSERNAME:SYSDBA"_s,
                                   u"DBPASSWORD:"_s + SysdbaPassword(), u"CVOFF"_s,
                                   u"WSADDR:"_s + FService->Endpoint().toString(),
                                   u"WSUSERNAME:"_s + site.Login} +
                       extra);
  }
  TBinaryRun In(TWsSite& site) { return Run(site, {u"SYNCOP:IN"_s, u"SYNCINMETH:WEBSVCMETH"_s}); }
  TBinaryRun Out(TWsSite& site, const QString& to) {
    return Run(site, {u"SYNCOP:OUT"_s, u"SYNCTRANS:WEBSVC"_s, to});
  }
  TBinaryRun InOut(TWsSite& site) {
    return Run(site, {u"SYNCOP:INOUT"_s, u"SYNCTRANS:WEBSVC"_s, u"TOGUID:<<ALL>>"_s});
  }

  // qvpsync-audit's exit status for two sites (0 in step), with its report on failure.
  ::testing::AssertionResult InStep(TWsSite& a, TWsSite& b) {
    a.Admin.reset();
    b.Admin.reset();
    const TBinaryRun run = FAudit.Run({a.Path, b.Path});
    if (run.ExitCode == 0)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "qvpsync-audit " << run.ExitCode << ":\n"
                                         << (run.StandardOutput + run.StandardError).toStdString();
  }

  // The service's own view, read from its store.
  QStringList StoreRows(const QString& sql) {
    TServiceStore store(FStore.Url());
    QSqlQuery q = store.Exec(sql);
    QStringList rows;
    while (q.next()) {
      QStringList columns;
      for (int i = 0; i < q.record().count(); ++i)
        columns.append(q.value(i).toString());
      rows.append(columns.join(u'|'));
    }
    return rows;
  }

  static std::string Text(const TBinaryRun& run) {
    return (run.StandardOutput + run.StandardError).toStdString();
  }

  TScopedDataDir FDataDir;
  TBinaryRunner FRunner;
  TBinaryRunner FAudit{QString::fromUtf8(QVPSYNC_AUDIT_PATH)};
  TSqliteStore FStore;
  std::unique_ptr<TServiceProcess> FService;
  std::vector<TWsSite> FSites;
};

// The copy asks, the primary answers in chunks of 1000 bytes, the copy applies and confirms: the
// service then holds the completed transfer, the copy's next request from the end number on and
// its unresolved counts. The copy's answer (its own identity row, which Sync In marks) travels back
// the same way, and the two databases are in step.
TEST_F(WebServiceRoundTripTest, CopyRequestsPrimarySendsInChunksCopyApplies) {
  MakeSites(false);
  TWsSite& primary = Site(1);
  TWsSite& copy = Site(2);
  QStringList edits;
  for (int i = 0; i < 40; ++i)
    edits.append(
        u"INSERT INTO PROFILE (PROFILENO, LASTNAME, FIRSTNAME, VISITCOUNT) VALUES (%1, 'Name %2', '%3', %4)"_s
            .arg(500 + i)
            .arg(i)
            .arg(QString::number(qHash(i) % 100000000, 36))
            .arg(i * 7));
  edits.append(u"UPDATE PROFILE SET FIRSTNAME = 'Changed' WHERE PROFILENO = 503"_s);
  edits.append(u"DELETE FROM PROFILE WHERE PROFILENO = 504"_s);
  primary.AsAgent(edits);
  const QString openRequests =
      u"SELECT from_guid, start_no FROM requests WHERE state = 0 ORDER BY 1"_s;

  // Nothing waits for either site yet: each one's Sync In asks the other for everything.
  for (TWsSite* site : {&copy, &primary}) {
    const TBinaryRun ask = In(*site);
    EXPECT_EQ(ask.ExitCode, 6) << Text(ask);
  }
  EXPECT_EQ(StoreRows(openRequests), (QStringList{Branch + u"|0"_s, Main + u"|0"_s}));

  const TBinaryRun out = Out(primary, u"TOGUID:<<ALL>>"_s);
  ASSERT_EQ(out.ExitCode, 6) << Text(out);
  const QStringList sent = StoreRows(u"SELECT total_chunks, end_no, state FROM transfers"_s);
  ASSERT_EQ(sent.size(), 1) << sent.join(u"; "_s).toStdString();
  EXPECT_GT(sent[0].section(u'|', 0, 0).toInt(), 1) << "one chunk only: " << sent[0].toStdString();
  const int endNo = sent[0].section(u'|', 1, 1).toInt();
  EXPECT_EQ(endNo, 42);  // 40 inserts, an update, a delete

  const TBinaryRun apply = In(copy);
  ASSERT_EQ(apply.ExitCode, 6) << Text(apply);
  EXPECT_EQ(StoreRows(u"SELECT state FROM transfers"_s), QStringList{u"3"_s});  // completed
  EXPECT_EQ(StoreRows(openRequests),
            (QStringList{Branch + u"|0"_s, Main + u"|"_s + QString::number(endNo + 1)}));
  EXPECT_EQ(StoreRows(u"SELECT guid, new_count, current_count FROM unresolved"_s),
            QStringList{Branch + u"|0|0"_s});
  EXPECT_EQ(
      copy.Rows(
          u"SELECT FIRSTNAME FROM PROFILE WHERE CREATE_DBGUIDNO = 1 AND CREATE_RECNO1 = 503"_s),
      QStringList{u"Changed"_s});

  const TBinaryRun answer = Out(copy, u"TOGUIDNO:1"_s);
  ASSERT_EQ(answer.ExitCode, 6) << Text(answer);
  const TBinaryRun back = In(primary);
  ASSERT_EQ(back.ExitCode, 6) << Text(back);
  EXPECT_TRUE(InStep(primary, copy));

  // A record the copy cannot apply (its profile is held back from the file by dropping the
  // profile's change-log row at the primary) is counted at the service as new and current.
  primary.AsAgent(
      {u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (701, 'Delta')"_s,
       u"INSERT INTO COMMUNICATION (COMMNO, PROFILE_LINKNO, COMMVALUE) VALUES (801, 701, '555-0801')"_s});
  primary.Exec(
      u"DELETE FROM SYNCCHANGELOG WHERE SYNCTABLEID_LINKNO = "
      u"(SELECT SYNCTABLEIDNO FROM SYNCTABLEID WHERE TABLENAME = 'PROFILE')"_s);
  ASSERT_EQ(Out(primary, u"TOGUIDNO:2"_s).ExitCode, 6);
  const TBinaryRun unresolved = In(copy);
  EXPECT_EQ(unresolved.ExitCode, 3) << Text(unresolved);
  EXPECT_EQ(StoreRows(u"SELECT guid, new_count, current_count FROM unresolved ORDER BY guid"_s),
            (QStringList{Branch + u"|1|1"_s, Main + u"|0|0"_s}));
}

// Copy 1 and copy 2 edit disjoint and overlapping rows and send to the primary through the
// service; the primary takes both in and relays in one SYNCOP:INOUT run; each copy then takes in
// the other's changes only: all three in step, and no copy gets its own changes back.
TEST_F(WebServiceRoundTripTest, ThreeSitesRelayThroughThePrimary) {
  MakeSites(true);
  TWsSite& primary = Site(1);
  TWsSite& copy1 = Site(2);
  TWsSite& copy2 = Site(3);
  const auto ok = [](const TBinaryRun& run) { return run.ExitCode == 1 || run.ExitCode == 6; };

  // Every site asks its partners; the primary's first rows reach both copies.
  primary.AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'Alpha')"_s,
                   u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (502, 'Beta')"_s});
  for (TWsSite* copy : {&copy1, &copy2}) {
    const TBinaryRun ask = In(*copy);
    ASSERT_TRUE(ok(ask)) << Text(ask);
  }
  const TBinaryRun first = InOut(primary);
  ASSERT_EQ(first.ExitCode, 6) << Text(first);
  for (TWsSite* copy : {&copy1, &copy2}) {
    const TBinaryRun in = In(*copy);
    ASSERT_EQ(in.ExitCode, 6) << Text(in);
  }

  copy1.AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (601, 'Gamma')"_s,
                 u"UPDATE PROFILE SET FIRSTNAME = 'Ann' WHERE LASTNAME = 'Alpha'"_s});
  const TBinaryRun out1 = Out(copy1, u"TOGUIDNO:1"_s);
  ASSERT_EQ(out1.ExitCode, 6) << Text(out1);
  copy2.AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (701, 'Delta')"_s,
                 u"UPDATE PROFILE SET FIRSTNAME = 'Bob' WHERE LASTNAME = 'Beta'"_s,
                 u"UPDATE PROFILE SET VISITCOUNT = 3 WHERE LASTNAME = 'Alpha'"_s});
  const TBinaryRun out2 = Out(copy2, u"TOGUIDNO:1"_s);
  ASSERT_EQ(out2.ExitCode, 6) << Text(out2);

  const TBinaryRun relay = InOut(primary);
  ASSERT_EQ(relay.ExitCode, 6) << Text(relay);
  EXPECT_EQ(primary.Rows(u"SELECT REMOTE_SYNCDBGUID_LINKNO FROM SYNCIMPHISTORY ORDER BY 1"_s),
            (QStringList{u"2"_s, u"3"_s}));
  for (TWsSite* copy : {&copy1, &copy2}) {
    const TBinaryRun in = In(*copy);
    ASSERT_EQ(in.ExitCode, 6) << Text(in);
  }

  EXPECT_TRUE(InStep(primary, copy1));
  EXPECT_TRUE(InStep(primary, copy2));
  EXPECT_TRUE(InStep(copy1, copy2));
  // Each copy's last import holds the other copy's new row and nothing of its own.
  const QString lastImport =
      u"SELECT LOCAL_INSERTS, LOCAL_IGNORES FROM SYNCIMPHISTORY "
      u"WHERE SYNCIMPHISTORYNO = (SELECT MAX(SYNCIMPHISTORYNO) FROM SYNCIMPHISTORY)"_s;
  EXPECT_EQ(copy1.Rows(lastImport), QStringList{u"1|0"_s});
  EXPECT_EQ(copy2.Rows(lastImport), QStringList{u"1|0"_s});
  // Both copies changed Alpha: copy 2's later record wins everywhere.
  EXPECT_EQ(copy1.Rows(u"SELECT CREATE_DBGUIDNO, LASTNAME, FIRSTNAME, VISITCOUNT FROM PROFILE "
                       u"ORDER BY CREATE_DBGUIDNO, LASTNAME"_s),
            (QStringList{u"1|Alpha|<null>|3"_s, u"1|Beta|Bob|<null>"_s, u"2|Gamma|<null>|<null>"_s,
                         u"3|Delta|<null>|<null>"_s}));
}

}  // namespace
}  // namespace qvpsync::test
