// The connection data module on real fixture databases: SYNCUSER, agency context, DetermineAgency,
// connection failures, forced writes, drop, and the rollback of failed work.
#include <QFile>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/Firebird/DatabaseError.h"
#include "Databases/Firebird/FbService.h"
#include "Databases/Firebird/FbStatement.h"
#include "Databases/Firebird/FbTransaction.h"
#include "Databases/KordoIBUtils.h"
#include "Databases/SyncDBConnectionFD.h"
#include "log/SyncLog.h"
#include "support/Fakes.h"
#include "support/FirebirdFactoryTest.h"
#include "support/Printers.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

class TSyncConnectionTest : public TFirebirdFactoryTest {
protected:
  // A database object for the test's database and its factory.
  void Open(const QString& user = u"SYSDBA"_s, const QString& password = QString(),
            const QString& path = QString()) {
    // MakeDB and MakeFactory come from the base fixture. Log, debugging and GUID are applied
    // between them, so each Open uses whatever FLog, FDebug and FMyGUID hold at that moment; tests
    // must set those fields before calling Open.
    MakeDB(user, password, path);
    if (FLog)
      FDB->SetLog(FLog.get());
    FDB->SetEnableDebugging(FDebug);
    FDB->SetMyGUID(FMyGUID);
    MakeFactory();
  }

  // Goes through the factory's exec data set, so the statement runs on the connection under test
  // and inside whatever transaction it has open. The rollback test relies on this; ExecSql, used
  // for setup, does not.
  void ExecAsConnection(const QString& sql) {
    auto wrapper = FFactory->DataSetFactory().MakeDataSetWrapper(dstExec);
    wrapper->SetSQL({sql});
    wrapper->ExecSQL();
  }
  // Rows of FIXTURE_CALLLOG as "PROC AGENCYNO USERNAME CONNECTEDUSER".
  QStringList CallLog() {
    // Reads through its own Connect() attachment, independent of the module's connection and
    // transaction.
    TFbAttachment admin = Connect();
    TFbTransaction transaction(admin);
    TFbStatement statement(
        transaction,
        u"SELECT PROCNAME, AGENCYNO, USERNAME, CONNECTEDUSER FROM FIXTURE_CALLLOG ORDER BY CALLNO"_s);
    statement.Open();
    QStringList rows;
    // A null AGENCYNO or USERNAME prints as "-", as in the clear row "CLEARAGENCYCONNECTIONVALUES
    // - - SYSDBA".
    while (statement.Fetch())
      rows.append(u"%1 %2 %3 %4"_s.arg(
          statement.AsString(0).trimmed(), statement.IsNull(1) ? u"-"_s : statement.AsString(1),
          statement.IsNull(2) ? u"-"_s : statement.AsString(2).trimmed(),
          statement.AsString(3).trimmed()));
    return rows;
  }

  // Supplies MakeLog for the tests that need a real log.
  test::TLogTestEnvironment FEnv;
  // Null unless a test creates it; Open attaches it to the database object only when set.
  std::unique_ptr<TSyncLog> FLog;
  bool FDebug = false;
  // Empty by default and passed to SetMyGUID on every Open; the agency cases set it per row.
  QString FMyGUID;
};

TEST_F(TSyncConnectionTest, SysdbaLoginProvidesSyncUserOnce) {
  Open();
  // The counter is static and shared by every test in the process, so the test compares it with a
  // baseline instead of zero.
  const int checks = TdmSyncDBConnection::SyncUserCheckCount();
  Conn().ConnectAsSYSDBA();
  EXPECT_EQ(TdmSyncDBConnection::SyncUserCheckCount(), checks + 1);
  // A separate service attachment shows that the SYSDBA login created the SYNCUSER login on the
  // server.
  EXPECT_TRUE(TFbService::Attach(u"localhost"_s, u"SYSDBA"_s, SysdbaPassword())
                  .DisplayUser(u"SYNCUSER"_s)
                  .has_value());
  EXPECT_NO_THROW(Connect(u"SYNCUSER"_s, SysdbaPassword()));  // the login's password

  Conn().ConnectAsSYNCUSER();
  EXPECT_EQ(Conn().GetCurrentUser(), u"SYNCUSER"_s);
  Conn().StartTransaction();
  auto query = FFactory->DataSetFactory().MakeDataSetWrapper(dstQuery);
  // The monitoring table shows the server-side user and role of this very attachment: SYNCUSER
  // with role KORDO_USER.
  query->SetSQL({u"SELECT MON$USER, MON$ROLE FROM MON$ATTACHMENTS"_s,
                 u"WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"_s});
  query->Open();
  ASSERT_FALSE(query->Eof());
  EXPECT_EQ(query->FieldByName(u"MON$USER"_s).AsString().trimmed(), u"SYNCUSER"_s);
  EXPECT_EQ(query->FieldByName(u"MON$ROLE"_s).AsString().trimmed(), u"KORDO_USER"_s);
  query->Close();
  Conn().CommitTransaction();

  // Again, and with a new factory for the same database and login: no second check.
  Conn().ConnectAsSYSDBA();
  // Open builds a new module and factory for the same database and login. The count staying at
  // checks + 1 after Connect shows the check is not repeated.
  Conn().Disconnect();
  Open();
  EXPECT_TRUE(Conn().Connect());
  EXPECT_EQ(TdmSyncDBConnection::SyncUserCheckCount(), checks + 1);
  EXPECT_FALSE(FDB->DriverInfo().isEmpty());
  // The first DriverInfo entry names the client library in use; the whole list is printed when it
  // does not.
  EXPECT_TRUE(FDB->DriverInfo().first().startsWith(u"libfbclient"_s))
      << FDB->DriverInfo().join(u"|"_s).toStdString();
}

// Starting a transaction sets agency 0 through SETAGENCYCONNECTIONVALUES, and committing calls
// CLEARAGENCYCONNECTIONVALUES. The expected log holds three rows, so the rolled-back transaction
// adds no CLEAR row.
TEST_F(TSyncConnectionTest, TransactionsSetAndClearTheAgencyContext) {
  Open();
  Conn().ConnectAsSYSDBA();
  EXPECT_FALSE(Conn().GetAgencyNo().has_value());
  Conn().StartTransaction();
  EXPECT_EQ(Conn().GetAgencyNo(), std::optional<int>(0));
  Conn().CommitTransaction();
  Conn().StartTransaction();
  Conn().RollbackTransaction();
  EXPECT_EQ(CallLog(), QStringList({u"SETAGENCYCONNECTIONVALUES 0 SYSDBA SYSDBA"_s,
                                    u"CLEARAGENCYCONNECTIONVALUES - - SYSDBA"_s,
                                    u"SETAGENCYCONNECTIONVALUES 0 SYSDBA SYSDBA"_s}));
  Conn().Disconnect();
  EXPECT_FALSE(Conn().GetAgencyNo().has_value());
}

TEST_F(TSyncConnectionTest, AgencyProcedureFailureIsAWarningAndTheTraceGoesToTheLog) {
  // The procedure body is replaced so that every call raises this exception. The agency procedure
  // then fails in each transaction of the run.
  ExecSql(u"CREATE EXCEPTION E_FIXTURE_TEST 'agency context broken'"_s);
  ExecSql(
      u"ALTER PROCEDURE SETAGENCYCONNECTIONVALUES (AGENCYNO INTEGER, AGENTLOGINNAME VARCHAR(63)) "
      u"AS BEGIN EXCEPTION E_FIXTURE_TEST; END"_s);
  FLog = FEnv.MakeLog();
  QStringList messages;
  // Each message is stored as "<level as int> <text>", so filtering on a level prefix counts
  // messages of one level.
  FLog->SetOnLogChange([&](TEventLevel level, const QString& text) {
    messages.append(u"%1 %2"_s.arg(static_cast<int>(level)).arg(text));
  });
  // Debugging is what produces the "Before ExecSQL" and "After ExecSQL" trace lines checked below.
  FDebug = true;
  Open();
  Conn().ConnectAsSYSDBA();
  // The procedure fails in every transaction; the run warns once, later failures are traced only.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NO_THROW(Conn().StartTransaction());
    EXPECT_TRUE(Conn().InTransaction());
    Conn().CommitTransaction();
  }
  const QString all = messages.join(u'\n');
  // All three failures reach the log, but only one of them at warning level, out of three
  // transactions.
  EXPECT_EQ(messages.filter(u"SETAGENCYCONNECTIONVALUES failed: "_s).size(), 3)
      << all.toStdString();
  EXPECT_EQ(messages
                .filter(u"%1 SETAGENCYCONNECTIONVALUES failed: "_s.arg(
                    static_cast<int>(TEventLevel::alWarning)))
                .size(),
            1)
      << all.toStdString();
  EXPECT_TRUE(all.contains(u"agency context broken"_s));
  EXPECT_TRUE(all.contains(
      u"Before ExecSQL. SQL: EXECUTE PROCEDURE SETAGENCYCONNECTIONVALUES(0,'SYSDBA'). Params: <none>."_s))
      << all.toStdString();
  EXPECT_TRUE(all.contains(u"After ExecSQL. Execute Time: "_s));
  Conn().Disconnect();
  // The cache file carries the action name of the trace lines.
  bool found = false;
  // Cache file lines are tab separated; the trace lines carry SQLACTION as their action field.
  for (const QString& line : test::ReadLines(FLog->CacheFileName()))
    found = found || (line.contains(u"\tSQLACTION\t"_s) && line.contains(u"Before Open. SQL: "_s));
  EXPECT_TRUE(found) << FLog->CacheFileName().toStdString();
}

// One DetermineAgency scenario: the GUID to open with, setup SQL, and either the expected error
// message or the expected agency number.
struct TAgencyCase {
  const char* Name;
  const char16_t* MyGUID;
  const char16_t* Setup;  // statements separated by '|', run as SYSDBA
  const char16_t* Error;  // nullptr: agency found
  // Checked only when Error is nullptr.
  int Agency;
};

// A free function cannot call the fixture's protected ExecSql, Open or Conn, so the derived class
// passes them in as callbacks.
void RunAgencyCase(TSyncConnectionTest& test, const TAgencyCase& c,
                   const std::function<void(const QString&)>& exec,
                   const std::function<void()>& open,
                   TdmSyncDBConnection& (*conn)(TSyncConnectionTest&)) {
  SCOPED_TRACE(c.Name);
  // SkipEmptyParts means an empty Setup runs no statement at all.
  for (const QString& sql : QString::fromUtf16(c.Setup).split(u'|', Qt::SkipEmptyParts))
    exec(sql);
  open();
  TdmSyncDBConnection& connection = conn(test);
  connection.ConnectAsSYSDBA();
  if (!c.Error) {
    connection.StartTransaction();
    EXPECT_EQ(connection.GetAgencyNo(), std::optional<int>(c.Agency));
    connection.CommitTransaction();
    return;
  }
  // DetermineAgency failures surface from StartTransaction as an Exception carrying the exact
  // message.
  try {
    connection.StartTransaction();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QString::fromUtf16(c.Error));
  }
  // A StartTransaction that throws must leave no open transaction behind.
  EXPECT_FALSE(connection.InTransaction());  // rolled back
}

class TDetermineAgencyTest : public TSyncConnectionTest {
public:
  void Run(const TAgencyCase& c) {
    // Set before Open so that SetMyGUID receives the case's GUID.
    FMyGUID = QString::fromUtf16(c.MyGUID);
    RunAgencyCase(
        *this, c, [this](const QString& sql) { ExecSql(sql); }, [this] { Open(); },
        [](TSyncConnectionTest& t) -> TdmSyncDBConnection& {
          // The cast is sound because Run always passes *this.
          return static_cast<TDetermineAgencyTest&>(t).Conn();
        });
  }
};

class TDetermineAgencyMultiTest : public TDetermineAgencyTest {
protected:
  // Selects the multi-agency fixture database; the MultiCases rows depend on its second agency.
  QString Variant() const override { return u"multiagency"_s; }
};

// One database per case: each test runs one row.
const TAgencyCase SingleCases[] = {
    {"no guid", u"", u"", nullptr, 0},
    {"own guid", u"G0",
     u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID) VALUES (0, 1, 'G0')", nullptr,
     0},
    {"guid not found", u"NOPE", u"", u"Invalid Database.  My GUID not found. (My GUID=\"NOPE\")",
     0},
    {"agency without AGENCY_GLOBAL", u"G3",
     u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID) VALUES (3, 1, 'G3')",
     u"Invalid Mutli-Agency Database.  A Valid AGENCY_GLOBAL does not exist.", 0},
};

// In "guid of agency 2", both agencies point at SYNCDBGUIDNO 1. Only agency 2's row holds G2, so
// the agency found is 2. When both rows hold G1 the match is ambiguous and is reported as an
// error.
const TAgencyCase MultiCases[] = {
    {"guid of agency 2", u"G2",
     u"UPDATE AGENCY SET SYNCDBGUIDNO_PTR=1|"
     u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID) VALUES (1, 1, 'G1')|"
     u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID) VALUES (2, 1, 'G2')",
     nullptr, 2},
    {"no active agency", u"NOPE", u"",
     u"Active agency does not exist in database (My GUID=\"NOPE\")", 0},
    {"two agencies, one guid", u"G1",
     u"UPDATE AGENCY SET SYNCDBGUIDNO_PTR=1|"
     u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID) VALUES (1, 1, 'G1')|"
     u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID) VALUES (2, 1, 'G1')",
     u"Invalid Database.  Multiple active agencies have the same GUID (My GUID=\"G1\")", 0},
};

TEST_F(TDetermineAgencyTest, NoGuid) {
  Run(SingleCases[0]);
}
TEST_F(TDetermineAgencyTest, OwnGuid) {
  Run(SingleCases[1]);
}
TEST_F(TDetermineAgencyTest, GuidNotFound) {
  Run(SingleCases[2]);
}
TEST_F(TDetermineAgencyTest, AgencyWithoutAgencyGlobal) {
  Run(SingleCases[3]);
}
TEST_F(TDetermineAgencyMultiTest, GuidOfAgency2) {
  Run(MultiCases[0]);
}
TEST_F(TDetermineAgencyMultiTest, NoActiveAgency) {
  Run(MultiCases[1]);
}
TEST_F(TDetermineAgencyMultiTest, TwoAgenciesOneGuid) {
  Run(MultiCases[2]);
}

TEST_F(TSyncConnectionTest, ConnectionFailuresNameTheDatabase) {
  // Missing file: the server's own message.
  const QString missing = DbPath() + u".missing"_s;
  // The third argument overrides the database path, so connecting fails with
  // EDBDoesNotExistException, whose message names that path.
  Open(u"SYSDBA"_s, QString(), missing);
  try {
    Conn().ConnectAsSYSDBA();
    FAIL() << "no exception";
  } catch (const EDBDoesNotExistException& e) {
    EXPECT_TRUE(e.Message().contains(missing)) << e.what();
  }
  // A failed connect leaves the module disconnected.
  EXPECT_FALSE(Conn().GetConnected());

  // Wrong password.
  Open(u"SYSDBA"_s, u"wrong-password"_s);
  try {
    Conn().ConnectAsSYSDBA();
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.IsLoginRefused()) << e.what();
    EXPECT_TRUE(e.Message().contains(DbPath())) << e.what();
  }

  // No server on that port.
  const QString unreachable = u"127.0.0.1/3999:"_s + DbPath();
  Open(u"SYSDBA"_s, QString(), unreachable);
  try {
    Conn().ConnectAsSYSDBA();
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.IsNetworkError()) << e.what();
    EXPECT_TRUE(e.Message().contains(unreachable)) << e.what();
  }
}

TEST_F(TSyncConnectionTest, ForcedWritesAndDropNeedSysdba) {
  // AGENT1 is not SYSDBA. Forced writes fail with the utility's reason wrapped in the module's
  // message, and the drop is refused before anything reaches the server.
  Open(u"AGENT1"_s, u"agent1pw"_s);
  try {
    Conn().EnableForcedWrites();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(
        e.Message(),
        u"Attempt to enable forced writes via kordoibutils.SetForcedWrites failed.  Reason: SetForcedWrites can only be executed by SYSDBA."_s);
  }
  try {
    Conn().DropDatabase();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"DropDatabase can only be executed by SYSDBA."_s);
  }

  Open();
  Conn().ConnectAsSYSDBA();
  Conn().EnableForcedWrites();
  // A fresh admin attachment reads the database header, so each toggle is verified on the server
  // rather than in the module.
  EXPECT_TRUE(Connect().DatabaseInfo().ForcedWrites);
  Conn().DisableForcedWrites();
  EXPECT_FALSE(Connect().DatabaseInfo().ForcedWrites);
  Conn().DropDatabase();
  // Dropping the database also disconnects the module.
  EXPECT_FALSE(Conn().GetConnected());
  // The server cannot unlink a file the test user owns in a sticky directory; the database is
  // gone all the same.
  EXPECT_THROW(Connect(), EDatabaseError);
}

TEST_F(TSyncConnectionTest, OnlySuccessfulWorkIsCommittedAtDisconnect) {
  Open();
  // Counts through the fixture's own query rather than the connection, so only committed rows are
  // seen.
  auto rows = [this] {
    return QueryInt(u"SELECT COUNT(*) FROM QVPLOOKUPITEM WHERE LOOKUPTYPE=77"_s);
  };
  auto insert = [this] {
    ExecAsConnection(u"INSERT INTO QVPLOOKUPITEM (AGENCY_LINKNO, LOOKUPTYPE) VALUES (0, 77)"_s);
  };
  // A successful path: Disconnect commits what is open.
  Conn().ConnectAsSYSDBA();
  Conn().StartTransaction();
  insert();
  Conn().Disconnect();
  EXPECT_EQ(rows(), 1);

  // ConnectAs the same user only commits.
  Conn().ConnectAsSYSDBA();
  Conn().StartTransaction();
  insert();
  // Connecting again as the user already connected keeps the attachment. It only commits the open
  // transaction, so the count reaches 2.
  Conn().ConnectAsSYSDBA();
  EXPECT_TRUE(Conn().GetConnected());
  EXPECT_FALSE(Conn().InTransaction());
  EXPECT_EQ(rows(), 2);

  // A failure marked on the transaction: rolled back.
  Conn().StartTransaction();
  insert();
  // A transaction marked as failed is rolled back at Disconnect, and the count stays at 2.
  Conn().MarkTransactionFailed();
  Conn().Disconnect();
  EXPECT_EQ(rows(), 2);

  // Disconnect while an exception unwinds: rolled back.
  Conn().ConnectAsSYSDBA();
  Conn().StartTransaction();
  insert();
  struct TDisconnectAtExit {
    TdmSyncDBConnection& Connection;
    // The destructor runs Disconnect while the exception unwinds the stack. The count staying at 2
    // shows the open insert was rolled back, not committed.
    ~TDisconnectAtExit() { Connection.Disconnect(); }
  };
  try {
    TDisconnectAtExit guard{Conn()};
    throw Exception(u"step failed"_s);
  } catch (const Exception&) {
  }
  EXPECT_FALSE(Conn().GetConnected());
  EXPECT_EQ(rows(), 2);
}

TEST_F(TSyncConnectionTest, FirebirdServersMaintainUsers) {
  TFbAttachment admin = Connect();
  // Checks that the server is Firebird 3, 4 or 5 with user maintenance, and that users are not
  // stored in the database itself.
  const TIBServerInfo info = ReadIBServerInfo(admin);
  EXPECT_TRUE(info.IsFirebird);
  EXPECT_TRUE(info.SupportsUserMaintenance());
  EXPECT_TRUE(info.Version.startsWith(u"3."_s) || info.Version.startsWith(u"4."_s) ||
              info.Version.startsWith(u"5."_s))
      << info.Version.toStdString();
  EXPECT_FALSE(DatabaseHasEmbeddedUsers(admin));

  // A login of this test only: SYNCUSER is shared by every test running.
  const QString user = u"QVPTEST%1"_s.arg(::getpid());
  const QString database = ConnectionString();
  // The quote in the password checks that the password is quoted correctly on the way to the
  // server.
  MaintainIBUser(user, u"pw'1"_s, u"localhost"_s, TIBUserAction::Create, TIBProtocol::Local,
                 database, SysdbaPassword(), u"SYSDBA"_s);
  EXPECT_NO_THROW(Connect(user, u"pw'1"_s, QString()));
  MaintainIBUser(user, u"pw2"_s, u"localhost"_s, TIBUserAction::Modify, TIBProtocol::Local,
                 database, SysdbaPassword(), u"SYSDBA"_s);
  EXPECT_NO_THROW(Connect(user, u"pw2"_s, QString()));
  MaintainIBUser(user, QString(), u"localhost"_s, TIBUserAction::Drop, TIBProtocol::Local, database,
                 SysdbaPassword(), u"SYSDBA"_s);
  // Once the login is dropped, connecting with it is refused.
  EXPECT_THROW(Connect(user, u"pw2"_s, QString()), EDatabaseError);
  try {
    // Called with AGENT1's credentials, user maintenance is refused with the module's own
    // access-rights message.
    MaintainIBUser(user, u"x"_s, u"localhost"_s, TIBUserAction::Create, TIBProtocol::Local,
                   database, u"agent1pw"_s, u"AGENT1"_s);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"You do not have access rights to modify user logins"_s);
  }
}

}  // namespace
}  // namespace qvpsync
