// Tasks as lines of a crontab, through the real crontab command on the crontab of a test user
// (made when missing; the machine's own users' crontabs are never touched): create, list
// (filtered by database), edit, run and delete, with the user's own lines left alone.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/DatabaseRunLock.h"
#include "startup/CmdLineHelpers.h"
#include "support/Fakes.h"
#include "support/FirebirdDbTest.h"
#include "support/Printers.h"
#include "support/RunBinary.h"
#include "tasks/CronTaskScheduler.h"
#include "tasks/SchedulerFixture.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// The only account whose crontab these tests install, list and remove; SetUp creates it when
// missing and root is running.
const QString TestUser = u"qvpsynccron"_s;

// Every call targets the test user's crontab through "-u", and input goes to crontab's standard
// input; with "-" it replaces the whole crontab.
TProgramResult Crontab(const QStringList& arguments, const QByteArray& input = {}) {
  return SystemProgramRunner().Run(u"crontab"_s, QStringList{u"-u"_s, TestUser} + arguments, input);
}

TTaskSchedule Daily(bool enabled = true) {
  return test::EveryQuarterHour("2026-03-02T06:00:00", 120, enabled);
}

// The test database is there for Run: the real program runs against it.
class CronSchedulerTest : public TFirebirdDbTest {
protected:
  void SetUp() override {
    TFirebirdDbTest::SetUp();
    if (HasFatalFailure() || IsSkipped())
      return;
    // Only a missing crontab program fails the test; a missing user or no root privilege skips it.
    if (QStandardPaths::findExecutable(u"crontab"_s).isEmpty())
      GTEST_FAIL() << "crontab missing (package cron)";
    if (SystemProgramRunner().Run(u"id"_s, {TestUser}).ExitCode != 0) {
      // Only root can run useradd, so a non-root process without the user skips rather than fails.
      if (::geteuid() != 0)
        GTEST_SKIP() << "needs the user " << TestUser.toStdString() << " or root to make it";
      // The account is made with no home and no login shell, since it only owns a crontab.
      const TProgramResult made = SystemProgramRunner().Run(
          u"useradd"_s, {u"--system"_s, u"--no-create-home"_s, u"--shell"_s,
                         u"/usr/sbin/nologin"_s, TestUser});
      ASSERT_EQ(made.ExitCode, 0) << made.Errors.toStdString();
    }
    // Another user's crontab: root's privilege.
    if (::geteuid() != 0)
      GTEST_SKIP() << "crontab -u needs root";
    // One crontab for every test process: ctest runs them side by side.
    ASSERT_TRUE(FCrontabLock.Acquire(FClock, std::chrono::minutes(10)));
    // The result is ignored because the user may have no crontab yet.
    Crontab({u"-r"_s});
    // Every test starts from this one foreign line, so the checks can show the scheduler keeps
    // lines it did not write, and in front of its own.
    ASSERT_EQ(Crontab({u"-"_s}, "# the user's own line\n0 1 * * * /usr/bin/true\n").ExitCode, 0);
  }
  void TearDown() override {
    Crontab({u"-r"_s});
    TFirebirdDbTest::TearDown();
  }

  TScheduledTask Task(const QString& name, const QString& dbPath) const {
    TScheduledTask task;
    task.Name = name;
    task.Program = test::TBinaryRunner::BinaryPath();
    // The title and password carry ' and %, which the shell and cron treat specially, and the
    // database path has a space, so saving and listing must quote them and read them back
    // unchanged.
    task.Arguments = {u"AUTO"_s, u"SYNCOP:ACTIVATE"_s, u"DBTITLE:\"it's 100%\""_s,
                      u"DBPATH:"_s + QuoteIfBlank(dbPath), u"DBUSERNAME:SYSDBA"_s,
                      u"SECRETSFILE:"_s + QuoteIfBlank(TaskSecretsFile(name))};
    task.Environment = {u"QVPSYNC_EVENTLOG=file:"_s + FDir.filePath(u"events of "_s + name),
                        u"QVPSYNC_DATA_DIR="_s + FDir.path()};
    task.Schedule = Daily();
    task.Database = dbPath;
    task.Creator = u"qvpsync"_s;
    task.Secrets.DBPassword = u"topsecret'x 100%"_s;
    return task;
  }

  QString Installed() const { return QString::fromUtf8(Crontab({u"-l"_s}).Output); }

  TSystemClock FClock;
  // The lock file sits in the shared temp directory, so every test process on the machine contends
  // for the same crontab.
  TDatabaseRunLock FCrontabLock{QDir::tempPath() + u"/qvpsync-test-crontab.lock"_s};
  QTemporaryDir FDir;
  // FDir is declared first, so it exists before this path into it is built.
  test::TScopedEnv FConfig{"QVPSYNC_CONFIG_DIR", FDir.filePath(u"config"_s)};
  TCronTaskScheduler FScheduler{TCronSchedulerOptions{u"crontab"_s, {u"-u"_s, TestUser}}};
};

TEST_F(CronSchedulerTest, CreateListEditDelete) {
  const TScheduledTask out = Task(u"Main SYNCOUT"_s, u"/data/agency one/main.fdb"_s);
  const TScheduledTask in = Task(u"main 'in'"_s, u"/data/agency one/main.fdb"_s);
  const TScheduledTask other = Task(u"Other"_s, u"/data/other.fdb"_s);
  for (const TScheduledTask* task : {&out, &in, &other})
    FScheduler.SaveTask(*task);

  const QString crontab = Installed();
  EXPECT_TRUE(crontab.startsWith(u"# the user's own line\n0 1 * * * /usr/bin/true\n"_s))
      << crontab.toStdString();
  // The password goes to the task's secrets file, never into the crontab text.
  EXPECT_FALSE(crontab.contains(u"topsecret"_s));
  EXPECT_TRUE(crontab.contains(u"\n*/15 * * * * sleep \"$(shuf -i 0-120 -n 1)\"; 'env' "_s))
      << crontab.toStdString();
  EXPECT_EQ(test::FileMode(u"/var/spool/cron/crontabs/"_s + TestUser), 0600u);
  EXPECT_EQ(test::FileMode(TaskSecretsFile(out.Name)), 0600u);

  const std::vector<TTaskListing> all = FScheduler.Tasks();
  ASSERT_EQ(all.size(), 3u);
  // Names sort ignoring case: "main 'in'" and "Main SYNCOUT" agree up to the space, then ' sorts
  // before s, whereas a case-sensitive order would put 'M' before 'm'.
  EXPECT_EQ(all[0].Task.Name, in.Name) << "sorted by name";
  const TTaskListing& listed = all[1];
  EXPECT_EQ(listed.Task.Name, out.Name);
  EXPECT_EQ(listed.Task.Program, out.Program);
  EXPECT_EQ(listed.Task.Arguments, out.Arguments);
  EXPECT_EQ(listed.Task.Environment, out.Environment);
  EXPECT_EQ(listed.Task.Schedule, out.Schedule);
  EXPECT_EQ(listed.Task.Database, out.Database);
  EXPECT_EQ(listed.Status, u"Ready"_s);
  ASSERT_TRUE(listed.NextRun);
  // A quarter-hour schedule has its next run within 900 seconds of now.
  EXPECT_LE(*listed.NextRun, QDateTime::currentDateTime().addSecs(900));
  EXPECT_EQ(listed.LastRun, std::nullopt);

  const std::vector<TTaskListing> ofMain =
      TasksOfDatabase(all, QString(), u"/data/agency one/main.fdb"_s);
  ASSERT_EQ(ofMain.size(), 2u);
  EXPECT_EQ(ofMain[1].Task.Name, out.Name);

  TScheduledTask edited = out;
  edited.Name = u"main syncout"_s;
  edited.Schedule = Daily(false);
  // The name differs only in case, so this replaces the existing task instead of adding a fourth,
  // as the count below checks.
  FScheduler.SaveTask(edited);
  const std::optional<TTaskListing> found = FScheduler.FindTask(out.Name);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Task.Name, out.Name) << "the name of the task kept";
  EXPECT_EQ(found->Status, u"Disabled"_s);
  EXPECT_EQ(found->NextRun, std::nullopt);
  EXPECT_EQ(FScheduler.Tasks().size(), 3u);

  TScheduledTask once = out;
  once.Schedule.Kind = TScheduleKind::Once;
  once.Schedule.RepeatEvery = 0;
  // cron cannot express a single run, so saving such a schedule throws instead of writing a line.
  EXPECT_THROW(FScheduler.SaveTask(once), ETaskSchedulerError);

  FScheduler.DeleteTask(u"MAIN SYNCOUT"_s);
  FScheduler.DeleteTask(in.Name);
  // Deleting an unknown name does not throw.
  FScheduler.DeleteTask(u"no such task"_s);
  EXPECT_FALSE(QFile::exists(TaskSecretsFile(out.Name)));
  EXPECT_EQ(FScheduler.Tasks().size(), 1u);
  // The remaining task's line follows the user's lines, starting with the marker comment the
  // scheduler writes for it.
  EXPECT_TRUE(Installed().startsWith(u"# the user's own line\n0 1 * * * /usr/bin/true\n# qvpsync-task task=Other "_s));
  FScheduler.DeleteTask(other.Name);
  EXPECT_EQ(Installed(), u"# the user's own line\n0 1 * * * /usr/bin/true\n"_s);
}

// Run starts the line's command as cron would: the program runs against the test database with
// the task's variables, arguments and password, and ends with its event record.
TEST_F(CronSchedulerTest, RunStartsTheLinesCommand) {
  TScheduledTask task = Task(u"run me"_s, DbPath());
  task.Secrets.DBPassword = SysdbaPassword();
  // Without the random delay, the command starts at once and the event record appears within the
  // wait below.
  task.Schedule.RandomDelay = 0;
  task.Arguments.append(u"VERBOSE"_s);  // a record of a run that went well
  FScheduler.SaveTask(task);
  const std::optional<qint64> pid = FScheduler.RunTask(u"RUN ME"_s);
  ASSERT_TRUE(pid);
  const QString events = FDir.filePath(u"events of run me"_s);
  QElapsedTimer waited;
  waited.start();
  QList<test::TFileEventRecord> records;
  // The program runs detached, so the test polls the event file every 100 ms for up to a minute.
  while (records.isEmpty() && waited.elapsed() < 60000) {
    QThread::msleep(100);
    records = test::ReadEventFile(events);
  }
  ASSERT_EQ(records.size(), 1);
  EXPECT_TRUE(records[0].Text.contains(u"SYNCOP:ACTIVATE DBTITLE:\"it's 100%\""_s))
      << records[0].Text.toStdString();
  EXPECT_TRUE(records[0].Text.contains(u"DBPASSWORD:<xxxx>"_s)) << "from the secrets file";
  EXPECT_EQ(records[0].Type, u"Information"_s) << records[0].Text.toStdString();
  // The title written by SYNCOP:ACTIVATE reaches the database with its apostrophe intact.
  EXPECT_EQ(QueryRows(u"SELECT UPPER(DBTITLE) FROM SYNCDBGUID"_s), QStringList{u"IT'S 100%"_s})
      << "activated";
}

}  // namespace
}  // namespace qvpsync
