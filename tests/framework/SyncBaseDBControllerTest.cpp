// The database-aware controllers on real fixture databases: one connection and one metadata per
// chain, the fail flag, the check value a run compares and renews, and the run lock.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include <gtest/gtest.h>

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/Firebird/FbStatement.h"
#include "Databases/Firebird/FbTransaction.h"
#include "Databases/SyncDBConnection.h"
#include "base/Exception.h"
#include "framework/SyncBaseDBController.h"
#include "framework/SyncBaseParams.h"
#include "log/SyncLog.h"
#include "platform/DatabaseRunLock.h"
#include "schema/SyncMetadata.h"
#include "schema/dmMaintenance.h"
#include "support/Fakes.h"
#include "support/FirebirdFactoryTest.h"
#include "support/Printers.h"
#include "support/ScopedDataDir.h"
#include "transfer/SyncFromFile.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::TLogTestEnvironment;

class TTestParams : public TSyncBaseParams {
public:
  using TSyncBaseParams::TSyncBaseParams;
  QString GetActionName() const override { return u"TESTPARAMS"_s; }
};

// An operation that does what every database operation does before and after its work: connect
// as the synchronization user, read the database information, compare the check value; its work
// is whatever the test hands it.
class TTestInOutController : public TBaseSyncInOutController {
public:
  using TBaseSyncInOutController::TBaseSyncInOutController;
  QString GetActionName() const override { return u"TESTOP"_s; }

  std::function<void(TTestInOutController&)> Work;
  using TSyncBaseDBController::SetDBFailFlag;

protected:
  void PreProcess() override {
    TBaseSyncInOutController::PreProcess();
    if (!IsTopOfChain())
      return;
    TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
    connection.ConnectAsSYNCUSER();
    connection.StartTransaction();
    DBInfo()->RefreshInfo(GetdmFactory().dmSyncInfo(), connection.GetAgencyNo());
    CheckSyncCheckVal();
  }
  void Process() override {
    TBaseSyncInOutController::Process();
    if (Work)
      Work(*this);
    if (IsTopOfChain() && GetdmFactory().ConnectionDM().InTransaction())
      GetdmFactory().ConnectionDM().CommitTransaction();
    SetProcessSuccessful(true);
  }
};

class TSyncBaseDBControllerTest : public TFirebirdFactoryTest {
protected:
  QString Variant() const override { return u"activated"_s; }

  void SetUp() override {
    ASSERT_TRUE(FDataDir.IsValid());
    TFirebirdFactoryTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    MakeDB();
    FDB->SetUseCacheFile(false);
    FParams = CreateSync<TTestParams>(nullptr);
    FTransfer = CreateSync<TSyncFromFile>(nullptr);
  }
  void TearDown() override {
    FTransfer.reset();
    FParams.reset();
    TFirebirdFactoryTest::TearDown();
  }

  std::unique_ptr<TTestInOutController> MakeController(TCustomSync* parent = nullptr) {
    auto controller = CreateSync<TTestInOutController>(parent);
    if (!parent) {
      controller->SetLog(FLog);
      controller->SetControllerParams(FParams.get(), FDB.get(), FTransfer.get());
    }
    return controller;
  }
  // Runs one operation; the run log's error code afterwards (0: success).
  // Each run has a log of its own; its entries are kept in FLines.
  int Run(bool checkValEnabled = true, std::function<void(TTestInOutController&)> work = {}) {
    FParams->SetSyncCheckValEnabled(checkValEnabled);
    std::unique_ptr<TSyncLog> log = FEnv.MakeLog();
    FLog = log.get();
    auto controller = MakeController();
    controller->Work = std::move(work);
    controller->Execute();
    controller.reset();
    FLines = test::ReadLines(log->CacheFileName()).join(u'\n');
    FLog = nullptr;
    return log->ErrorCode();
  }
  QString DbCheckVal() {
    return QueryString(
        u"SELECT FIELDSTRVALUE FROM KORDO_SETTINGS WHERE AGENCY_LINKNO=0 AND FIELDNO=50"_s);
  }
  QString QueryString(const QString& sql) {
    TFbAttachment attachment = Connect();
    TFbTransaction transaction(attachment);
    TFbStatement statement(transaction, sql);
    statement.Open();
    return statement.Fetch() ? statement.AsString(0) : QString();
  }
  QString ServerPath() const { return u"localhost:"_s + DbPath(); }
  // Runs gbak as SYSDBA through the server (backup -b, restore -c).
  void Gbak(QStringList args) {
    args << u"-user"_s << u"SYSDBA"_s << u"-password"_s << SysdbaPassword();
    QProcess gbak;
    gbak.start(u"gbak"_s, args);
    ASSERT_TRUE(gbak.waitForFinished(120000));
    ASSERT_EQ(gbak.exitCode(), 0) << gbak.readAllStandardError().toStdString();
  }
  QStringList CheckValFiles() const {
    return QDir(FDataDir.Path() + u"/KORDO/SYNCCHECKVAL"_s)
        .entryList({u"*.dat"_s}, QDir::Files, QDir::Name);
  }

  TScopedDataDir FDataDir;
  TLogTestEnvironment FEnv;
  TSyncLog* FLog = nullptr;  // the log of the run in progress
  QString FLines;            // the entries of the last run
  std::unique_ptr<TTestParams> FParams;
  std::unique_ptr<TSyncFromFile> FTransfer;
};

TEST_F(TSyncBaseDBControllerTest, AChainSharesOneConnectionAndOneMetaData) {
  FTransfer->SetConnected(true);
  const int code = Run(true, [this](TTestInOutController& self) {
    auto child = CreateSync<TTestInOutController>(&self);
    EXPECT_FALSE(child->IsTopOfChain());
    EXPECT_EQ(&child->GetdmFactory(), &self.GetdmFactory());
    TSyncMetaData& metaData = self.GetMetaData();
    EXPECT_EQ(&child->GetMetaData(), &metaData);
    EXPECT_GT(metaData.SyncTables().Count(), 0);
    child->Execute();
    EXPECT_TRUE(FTransfer->Connected());  // only the top of the chain disconnects it
  });
  EXPECT_EQ(code, 0) << FLines.toStdString();
  EXPECT_FALSE(FTransfer->Connected());
  // Only the top renewed the check value: one value, one file.
  EXPECT_FALSE(DbCheckVal().isEmpty());
  EXPECT_EQ(CheckValFiles(), QStringList{DbCheckVal() + u".dat"_s});
}

TEST_F(TSyncBaseDBControllerTest, MetaDataNeedsParamsAndDatabase) {
  auto bare = CreateSync<TTestInOutController>(nullptr);
  try {
    bare->GetMetaData();
    FAIL();
  } catch (const EDeveloperException& e) {
    EXPECT_EQ(e.Message(), u"ControllerParams must be assigned before getting metadata"_s);
  }
  bare->SetControllerParams(FParams.get(), nullptr, nullptr);
  try {
    bare->GetMetaData();
    FAIL();
  } catch (const EDeveloperException& e) {
    EXPECT_EQ(e.Message(), u"DBInfo must be assigned before getting metadata"_s);
  }
}

// A run renews the value; a database whose value is older than the machine's (as after a restore
// from a backup) fails with 111; a run with CVOFF repairs it, and the check passes again.
TEST_F(TSyncBaseDBControllerTest, CheckValueIsComparedAndRenewed) {
  ASSERT_EQ(Run(), 0);
  const QString first = DbCheckVal();
  ASSERT_FALSE(first.isEmpty());
  QTemporaryDir backupDir;
  const QString backup = backupDir.filePath(u"after-first-run.fbk"_s);
  ASSERT_NO_FATAL_FAILURE(Gbak({u"-b"_s, ServerPath(), backup}));
  ASSERT_EQ(Run(), 0);
  const QString second = DbCheckVal();
  EXPECT_NE(second, first);
  EXPECT_EQ(CheckValFiles(), QStringList{second + u".dat"_s});

  // Restored from the backup taken before the last run: its value's file is gone.
  // The server creates the restored file itself; it may not take over the test's copy.
  ASSERT_TRUE(QFile::remove(DbPath()));
  ASSERT_NO_FATAL_FAILURE(Gbak({u"-c"_s, backup, ServerPath()}));
  EXPECT_EQ(DbCheckVal(), first);
  EXPECT_EQ(Run(), SyncCheckValMismatchMsgNo);
  EXPECT_TRUE(FLines.contains(u"SYNCCHECKVAL mismatch between local value and the database."_s))
      << FLines.toStdString();
  EXPECT_EQ(DbCheckVal(), first);
  EXPECT_EQ(CheckValFiles(), QStringList{second + u".dat"_s});

  ASSERT_EQ(Run(/*checkValEnabled=*/false), 0);
  const QString repaired = DbCheckVal();
  EXPECT_NE(repaired, first);
  EXPECT_NE(repaired, second);
  EXPECT_EQ(CheckValFiles(), QStringList{repaired + u".dat"_s});
  EXPECT_EQ(Run(), 0);
}

// A failed run renews nothing.
TEST_F(TSyncBaseDBControllerTest, FailedRunKeepsTheCheckValue) {
  ASSERT_EQ(Run(), 0);
  const QString value = DbCheckVal();
  EXPECT_EQ(Run(true, [](TTestInOutController&) { throw Exception(u"work failed"_s); }), 10);
  EXPECT_EQ(DbCheckVal(), value);
  EXPECT_EQ(CheckValFiles(), QStringList{value + u".dat"_s});
}

// Once the run's work is committed, a value that cannot be renewed (here a second settings row
// named as the check value, which the work itself left) is a warning: the run succeeds, its work
// stays, the database and the folder keep the previous value. With the check on and off.
TEST_F(TSyncBaseDBControllerTest, ARenewalThatFailsAfterTheWorkIsAWarning) {
  for (const bool checkValEnabled : {true, false}) {
    SCOPED_TRACE(checkValEnabled ? "check on" : "check off");
    ExecSql(u"DELETE FROM KORDO_SETTINGS WHERE FIELDNO=51"_s);
    ASSERT_EQ(Run(), 0);
    const QString value = DbCheckVal();
    const int code = Run(checkValEnabled, [](TTestInOutController& self) {
      auto insert = self.GetdmFactory().DataSetFactory().MakeDataSetWrapper(dstExec);
      insert->SetSQL(
          {u"INSERT INTO KORDO_SETTINGS (AGENCY_LINKNO, FIELDNO, FIELDNAME, FIELDSTRVALUE) "
           u"VALUES (0, 51, 'SYNCDBCHECKVAL', 'x')"_s});
      insert->ExecSQL();
    });
    EXPECT_EQ(code, 0) << FLines.toStdString();
    EXPECT_TRUE(FLines.contains(u"The SYNCCHECKVAL could not be renewed after the run"_s))
        << FLines.toStdString();
    EXPECT_EQ(QueryInt(u"SELECT COUNT(*) FROM KORDO_SETTINGS WHERE FIELDNO=51"_s), 1);
    EXPECT_EQ(DbCheckVal(), value);
    EXPECT_EQ(CheckValFiles(), QStringList{value + u".dat"_s});
  }
}

// The fail flag is set in its own committed transaction; the failing work is rolled back, not
// committed with it; the run goes on as the same user in a new transaction.
TEST_F(TSyncBaseDBControllerTest, FailFlagRollsBackTheOpenWork) {
  const std::int64_t profiles = QueryInt(u"SELECT COUNT(*) FROM PROFILE"_s);
  Run(true, [](TTestInOutController& self) {
    TdmSyncDBConnection& connection = self.GetdmFactory().ConnectionDM();
    auto insert = self.GetdmFactory().DataSetFactory().MakeDataSetWrapper(dstQuery);
    insert->SetSQL(
        {u"INSERT INTO PROFILE (PROFILENO, AGENCY_LINKNO, LASTNAME) VALUES (990001, 0, 'Half done')"_s});
    insert->ExecSQL();
    self.SetDBFailFlag(u"change-log number beyond the current one"_s, u"Restore suspected"_s);
    EXPECT_TRUE(connection.InTransaction());
    EXPECT_EQ(connection.GetCurrentUser().toUpper(), u"SYNCUSER"_s);
    connection.RollbackTransaction();
  });
  EXPECT_EQ(QueryInt(u"SELECT COUNT(*) FROM PROFILE"_s), profiles);
  EXPECT_EQ(
      QueryInt(
          u"SELECT COUNT(*) FROM KORDO_SETTINGS WHERE AGENCY_LINKNO=0 AND FIELDNO=49 AND FIELDSTRVALUE IS NOT NULL"_s),
      1);
}

// A second run on the same database waits for the first and gives up after the allowed time.
TEST_F(TSyncBaseDBControllerTest, SecondRunOnTheDatabaseWaitsAndGivesUp) {
  qputenv("QVPSYNC_LOCK_WAIT_SECONDS", "1");
  QString secondRun;
  const int code = Run(true, [&](TTestInOutController&) {
    TSyncLog* outer = FLog;
    EXPECT_EQ(Run(), 10);
    secondRun = FLines;
    FLog = outer;
  });
  EXPECT_TRUE(secondRun.contains(u"Another run is still working on database"_s))
      << secondRun.toStdString();
  qunsetenv("QVPSYNC_LOCK_WAIT_SECONDS");
  EXPECT_EQ(code, 0);
  // Freed with the controller: the next run gets it at once.
  EXPECT_EQ(Run(), 0);
}

TEST(TDatabaseRunLockTest, WaitsUntilTheDeadlineAndNamesTheDatabase) {
  const TScopedDataDir dir;
  ASSERT_TRUE(dir.IsValid());
  const QString name = TDatabaseRunLock::LockFileNameFor(u"IB"_s, u"/srv/db/crm.fdb"_s);
  EXPECT_TRUE(name.startsWith(dir.Path() + u"/KORDO/SYNC/LOCKS/IB_"_s)) << name.toStdString();
  EXPECT_TRUE(name.contains(u"_srv_db_crm.fdb_"_s)) << name.toStdString();
  EXPECT_NE(name, TDatabaseRunLock::LockFileNameFor(u"IB"_s, u"/srv/db/crm_fdb"_s));

  test::TFakeClock clock;
  TDatabaseRunLock first(name);
  ASSERT_TRUE(first.Acquire(clock, std::chrono::seconds(0)));
  TDatabaseRunLock second(name);
  int waits = 0;
  const QDateTime start = clock.NowUtc();
  EXPECT_FALSE(second.Acquire(clock, std::chrono::seconds(5), [&] { ++waits; }));
  EXPECT_EQ(waits, 1);
  EXPECT_GE(start.msecsTo(clock.NowUtc()), 5000);
  first.Release();
  EXPECT_TRUE(second.Acquire(clock, std::chrono::seconds(0)));
}

}  // namespace
}  // namespace qvpsync
