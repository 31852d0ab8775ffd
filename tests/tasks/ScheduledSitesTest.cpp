// Two sites kept in step by scheduled tasks alone: at each site a Sync Out and a Sync In every 15
// minutes, written by the task engine as systemd units exactly as the wizard would write them,
// then run as the service manager runs them (the unit's ExecStart= with its Environment=) while
// users edit at both sites. No password in the units or on a run's command line.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "Databases/SyncIB.h"
#include "log/SyncLog.h"
#include "platform/Clock.h"
#include "platform/DatabaseRunLock.h"
#include "support/Fakes.h"
#include "support/FirebirdDbTest.h"
#include "support/Printers.h"
#include "support/RunBinary.h"
#include "support/ScopedDataDir.h"
#include "support/SyncSite.h"
#include "syncin/SyncInParams.h"
#include "syncout/SyncOutParams.h"
#include "tasks/SchedulerFixture.h"
#include "tasks/SyncCommandLineWriter.h"
#include "tasks/SyncScheduledTask.h"
#include "tasks/SystemdTaskScheduler.h"
#include "tasks/TaskCommandLine.h"
#include "transfer/SyncFromFile.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::TBinaryRun;

// Standard output and standard error are joined, so an assertion message shows everything a
// seeding run printed, whichever stream it used.
std::string Text(const TBinaryRun& run) {
  return (run.StandardOutput + run.StandardError).toStdString();
}

// The exit codes the units count as success (SuccessExitStatus=, and 0).
bool Succeeded(int exitCode) {
  // Exit codes 0 and 1 through 9 pass, except 2. For example, 6 (the code the seeding runs must
  // return) passes, while 2 and 10 fail.
  return exitCode == 0 || (exitCode >= 1 && exitCode <= 9 && exitCode != 2);
}

class ScheduledSitesTest : public TFirebirdDbTest {
protected:
  void SetUp() override {
    // The data directory must be set up before anything else: each saved task carries its path in
    // its environment, and the test checks that later.
    ASSERT_TRUE(FDataDir.IsValid());
    // As in the sites tests: the service manager's client threads of the backup and restore
    // upset the leak checker of the seeding runs now and again.
    FRunner.SetEnvironment(u"ASAN_OPTIONS"_s,
                           qEnvironmentVariable("ASAN_OPTIONS") + u":detect_leaks=0"_s);
    // The base set-up runs only after the runner's environment is set. If it fails or skips the
    // test, nothing below runs, so TearDown finds both sites null and FCopyPath empty and drops no
    // branch database.
    TFirebirdDbTest::SetUp();
    if (HasFatalFailure() || IsSkipped())
      return;
    // Each of the three seeding runs in this set-up must exit with 6. This one activates the
    // primary database under the title Main.
    const TBinaryRun activate = FRunner.Run(
        QStringList{u"AUTO"_s, u"SYNCOP:ACTIVATE"_s, u"DBTITLE:Main"_s} + DbKeys(DbPath()));
    ASSERT_EQ(activate.ExitCode, 6) << Text(activate);
    // The primary site is opened only after activation. It gets one profile and one communication
    // row, then is closed again, because every run of another process below also starts with both
    // sites closed.
    FPrimary = std::make_unique<test::TSyncSite>(DbPath());
    FPrimary->AsAgent(
        {u"INSERT INTO PROFILE (PROFILENO, LASTNAME, FIRSTNAME) VALUES (501, 'Alpha', 'Ann')"_s,
         u"INSERT INTO COMMUNICATION (COMMNO, PROFILE_LINKNO, COMMVALUE) VALUES (801, 501, "
         u"'ann@example.com')"_s});
    FPrimary->Close();

    // The branch office, seeded from the primary.
    const QString seed = FWork.filePath(u"seed.tis"_s);
    // Initial Sync Out writes a seed file for a site titled Branch from the primary as it now
    // stands, so the two rows just inserted are in it.
    const TBinaryRun out = FRunner.Run(QStringList{u"AUTO"_s, u"SYNCOP:INITSYNCOUT"_s,
                                                   u"DBTITLE:Branch"_s, u"ISOFNAME:"_s + seed} +
                                       DbKeys(DbPath()));
    ASSERT_EQ(out.ExitCode, 6) << Text(out);
    // A fresh UUID in the file name keeps this branch database apart from any other in the test
    // folder. TearDown drops it by this same path.
    FCopyPath = TestDbDir() + u"/branch-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                u".fdb"_s;
    // Initial Sync In builds the branch database at FCopyPath from that seed file.
    const TBinaryRun in = FRunner.Run(
        QStringList{u"AUTO"_s, u"SYNCOP:INITSYNCIN"_s, u"FILENAME:"_s + seed} + DbKeys(FCopyPath));
    ASSERT_EQ(in.ExitCode, 6) << Text(in);
    FCopy = std::make_unique<test::TSyncSite>(FCopyPath);
  }

  // Both sites are released before the branch database is dropped. The drop happens only if set-up
  // got far enough to name the database.
  void TearDown() override {
    FPrimary.reset();
    FCopy.reset();
    if (!FCopyPath.isEmpty())
      DropTestDatabase(FCopyPath);
    TFirebirdDbTest::TearDown();
  }

  // These keys are for the binary's own command line and carry the password in plain text, unlike
  // the scheduled units.
  QStringList DbKeys(const QString& path) const {
    return {u"DBPATH:"_s + path, u"DBUSERNAME:SYSDBA"_s, u"DBPASSWORD:"_s + SysdbaPassword()};
  }

  // A Sync Out and a Sync In every 15 minutes for the database at `path`, through the wizard's
  // steps: the objects, the command-line writer, PrepareTask, SaveTask.
  void ScheduleSite(const QString& site, const QString& path, bool primary) {
    // The two folders are crossed: the primary writes to "to branch" and reads "to main 100%", and
    // the branch does the opposite. So each site's Sync Out fills the other site's inbox. The
    // blank and the % in one name must survive the unit's quoting for the runs to find the folder.
    const QString outbox = FWork.filePath(primary ? u"to branch"_s : u"to main 100%"_s);
    const QString inbox = FWork.filePath(primary ? u"to main 100%"_s : u"to branch"_s);
    ASSERT_TRUE(QDir().mkpath(outbox) && QDir().mkpath(inbox));
    // The database object is set up as the wizard does it, password included. PrepareTask must
    // move that password into the task's secrets, and the test later looks for it in the units and
    // in /proc.
    auto db = CreateSync<TSyncIB>(nullptr);
    db->SetUserName(u"SYSDBA"_s);
    db->SetPassword(SysdbaPassword());
    db->SetDBPath(path);
    db->SetSyncCheckValEnabled(true);
    auto transfer = CreateSync<TSyncFromFile>(nullptr);

    // The schedule input uses the wizard's words. ValidateSchedule turns it into a TTaskSchedule,
    // and an empty result fails the set-up here.
    TTaskScheduleInput every15;
    every15.Kind = TScheduleKind::Daily;
    every15.Start = QDateTime(QDate::currentDate(), QTime(0, 0));
    every15.RepeatOn = true;
    every15.RepeatEvery = u"15 minutes"_s;
    every15.RepeatFor = u"Indefinitely"_s;
    every15.TimeLimit = u"1 hour"_s;
    const std::optional<TTaskSchedule> schedule = ValidateSchedule(every15).Schedule;
    ASSERT_TRUE(schedule);

    // The primary sends to every receiver; the branch sends to receiver number 1.
    auto out = CreateSync<TSyncOutParams>(nullptr);
    if (primary)
      out->SetToGUID(u"<<ALL>>"_s);
    else
      out->SetToGUIDNo(1);
    out->SetSyncOutDirectory(outbox);
    out->SetFileNameGenMethod(TSyncOutFileNameGen::sofnChangeLogNo);
    auto in = CreateSync<TSyncInParams>(nullptr);
    in->SetFileNameDir(inbox + u'/');
    // Each inbox file is deleted after its Sync In, so a later Sync In at the same site does not
    // find it again.
    in->SetAfterSyncInFileHandler(TSyncInFileHandler::sifhDeleteFile);

    // The tasks run the binary under test.
    const TPrepareTaskOptions options{test::TBinaryRunner::BinaryPath(), u"qvpsync"_s};
    // Each site gets two tasks, named from the site and a suffix, for example Main_SYNCOUT and
    // Main_SYNCIN, which are the names QuarterHour runs. Both tasks share one database object and
    // one transfer object.
    for (const auto& [suffix, params] :
         {std::pair<QString, TSyncBaseParams*>{u"_SYNCOUT"_s, out.get()}, {u"_SYNCIN"_s, in.get()}}) {
      const TSyncCommandLineWriter writer(params, FLog.get(), transfer.get(), db.get());
      // PrepareTask builds the task from the writer's command line, and SaveTask writes its units.
      // The systemctl calls only reach the recording runner, so no real timer is enabled and
      // StartUnit has to start the service itself.
      const TScheduledTask task = PrepareTask(FScheduler, site + suffix, *schedule, writer, options);
      FScheduler.SaveTask(task);
    }
  }

  // The task's service as the service manager starts it: its ExecStart= words with its
  // Environment= on top of the manager's environment.
  QProcess* StartUnit(const QString& name, QProcess& process) {
    // A task that was never saved gives one recorded failure and nullptr, which RunUnit turns into
    // -1.
    const std::optional<TTaskListing> listed = FScheduler.FindTask(name);
    EXPECT_TRUE(listed) << name.toStdString();
    if (!listed)
      return nullptr;
    QFile unit(FScheduler.UnitFolder() + u'/' +
               TSystemdTaskScheduler::UnitName(name, u".service"_s));
    EXPECT_TRUE(unit.open(QIODevice::ReadOnly));
    QStringList words;
    QStringList environment;
    // If a key appears more than once, its last line wins. A line the parser rejects leaves an
    // empty list, and an empty ExecStart= list fails the check below. The offsets 10 and 12 are
    // the lengths of "ExecStart=" and "Environment=".
    for (const QByteArray& line : unit.readAll().split('\n')) {
      const QString text = QString::fromUtf8(line);
      if (text.startsWith(u"ExecStart="_s))
        words = ExecStartWords(text.mid(10)).value_or(QStringList());
      if (text.startsWith(u"Environment="_s))
        environment = EnvironmentWords(text.mid(12)).value_or(QStringList());
    }
    EXPECT_FALSE(words.isEmpty());
    // This process's environment plays the part of the service manager's environment. Leak checks
    // are turned off as in SetUp, and TMPDIR points into the work folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"ASAN_OPTIONS"_s, qEnvironmentVariable("ASAN_OPTIONS") + u":detect_leaks=0"_s);
    env.insert(u"TMPDIR"_s, FWork.path());
    // Each assignment splits at its first "=", so "A=b=c" sets A to "b=c". The unit's values
    // override anything inherited.
    for (const QString& assignment : environment)
      env.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
    process.setProcessEnvironment(env);
    // The first word is the program and the rest are its arguments, started with no shell in
    // between, as the service manager starts ExecStart=.
    process.start(words.value(0), words.mid(1));
    EXPECT_TRUE(process.waitForStarted(10000));
    return &process;
  }

  // Both sites are closed so the unit's run can use the databases. The method returns -1 if the
  // unit cannot be started, otherwise the exit code, and it records a failure for any code
  // Succeeded rejects. It waits up to three minutes for the run to end.
  int RunUnit(const QString& name) {
    FPrimary->Close();
    FCopy->Close();
    QProcess process;
    if (!StartUnit(name, process))
      return -1;
    EXPECT_TRUE(process.waitForFinished(180000));
    const int exitCode = process.exitCode();
    EXPECT_TRUE(Succeeded(exitCode)) << name.toStdString() << " ended with " << exitCode << "\n"
                                     << process.readAllStandardOutput().toStdString()
                                     << process.readAllStandardError().toStdString();
    return exitCode;
  }

  // The four timers fire: each site's Sync Out, then the other's Sync In.
  void QuarterHour() {
    // Each Sync In runs right after the other site's Sync Out, so by the end of one call each site
    // has read the file the other just wrote.
    for (const QString& unit : {u"Main_SYNCOUT"_s, u"Branch_SYNCIN"_s, u"Branch_SYNCOUT"_s,
                                u"Main_SYNCIN"_s})
      RunUnit(unit);
  }

  // An outside audit program compares the two databases and must exit with 0. The three named
  // BRANCH columns are left out of the comparison.
  void ExpectInStep() {
    FPrimary->Close();
    FCopy->Close();
    const TBinaryRun audit = FAudit.Run(
        {u"--user"_s, u"SYSDBA"_s, u"--password"_s, SysdbaPassword(), u"--ignore"_s,
         u"BRANCH.QVPINVOICENEXTNO,BRANCH.QVPREFUNDINVOICENEXTNO,BRANCH.VOUCHERINVOICENEXTNO"_s,
         DbPath(), FCopyPath});
    EXPECT_EQ(audit.ExitCode, 0) << Text(audit);
  }

  TScopedDataDir FDataDir;
  QTemporaryDir FWork;
  // FConfig takes its path from FWork, so it must stay declared after FWork. In the same way,
  // FScheduler must come after FWork and FSystemctl, because members are built in declaration
  // order.
  test::TScopedEnv FConfig{"QVPSYNC_CONFIG_DIR", FWork.filePath(u"config"_s)};
  test::TBinaryRunner FRunner;
  // QVPSYNC_AUDIT_PATH is a macro naming the audit program.
  test::TBinaryRunner FAudit{QString::fromUtf8(QVPSYNC_AUDIT_PATH)};
  test::TLogTestEnvironment FLogEnv;
  std::unique_ptr<TSyncLog> FLog = FLogEnv.MakeLog();
  test::TRecordingRunner FSystemctl;
  TSystemdTaskScheduler FScheduler{
      TSystemdSchedulerOptions{FWork.filePath(u"systemd/user"_s), u"systemctl"_s, &FSystemctl}};
  std::unique_ptr<test::TSyncSite> FPrimary;
  std::unique_ptr<test::TSyncSite> FCopy;
  QString FCopyPath;
};

// Two sites are scheduled, their units are checked, one run is watched while it waits for a lock,
// and then two rounds of edits on both sides must end with identical databases.
TEST_F(ScheduledSitesTest, TasksEveryQuarterHourKeepTwoSitesInStep) {
  ScheduleSite(u"Main"_s, DbPath(), true);
  ScheduleSite(u"Branch"_s, FCopyPath, false);
  ASSERT_FALSE(HasFailure());

  // Two sites with two tasks each give four tasks. Filtering by the branch path must keep exactly
  // its two.
  const std::vector<TTaskListing> tasks = FScheduler.Tasks();
  ASSERT_EQ(tasks.size(), 4u);
  EXPECT_EQ(TasksOfDatabase(tasks, QString(), FCopyPath).size(), 2u);
  for (const TTaskListing& listed : tasks) {
    SCOPED_TRACE(listed.Task.Name.toStdString());
    // Two consecutive next runs must be 900 seconds apart, the 15 minutes asked for.
    const QList<QDateTime> next = NextRuns(listed.Task.Schedule, QDateTime::currentDateTime(), 2);
    ASSERT_EQ(next.size(), 2);
    EXPECT_EQ(next[0].secsTo(next[1]), 900);
    for (const QString& suffix : {u".service"_s, u".timer"_s}) {
      QFile unit(FScheduler.UnitFolder() + u'/' +
                 TSystemdTaskScheduler::UnitName(listed.Task.Name, suffix));
      ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
      EXPECT_FALSE(unit.readAll().contains(SysdbaPassword().toUtf8())) << "a password in a unit";
      // Mode 0600 means only the owner can read and write the unit.
      EXPECT_EQ(test::FileMode(unit.fileName()), 0600u);
    }
    // The data directory reaches each run only through the task's environment, which StartUnit
    // applies.
    EXPECT_TRUE(listed.Task.Environment.contains(u"QVPSYNC_DATA_DIR="_s + FDataDir.Path()));
  }

  // A run while another holds its database: it waits for the lock, and meanwhile its command
  // line and environment are there for every user to read in /proc.
  {
    // Holding the branch database's run lock makes the started Branch_SYNCIN wait, so its /proc
    // files can be read while the process lives. An Acquire with a zero timeout must succeed at
    // once.
    auto db = CreateSync<TSyncIB>(nullptr);
    TDatabaseRunLock lock(TDatabaseRunLock::LockFileNameFor(db->DatabaseTypeName(), FCopyPath));
    TSystemClock clock;
    ASSERT_TRUE(lock.Acquire(clock, std::chrono::milliseconds(0)));
    QProcess process;
    ASSERT_TRUE(StartUnit(u"Branch_SYNCIN"_s, process));
    const QString proc = u"/proc/"_s + QString::number(process.processId());
    for (const QString& file : {u"/cmdline"_s, u"/environ"_s}) {
      QFile shown(proc + file);
      ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
      const QByteArray content = shown.readAll();
      // The command line must name a secrets file in place of the password. Both /proc files are
      // checked for the password itself.
      EXPECT_TRUE(file != u"/cmdline" || content.contains("SECRETSFILE:")) << content.toStdString();
      EXPECT_FALSE(content.contains(SysdbaPassword().toUtf8())) << file.toStdString();
    }
    // Releasing the lock lets the waiting run continue, and it must then end with a success code.
    lock.Release();
    ASSERT_TRUE(process.waitForFinished(180000));
    EXPECT_TRUE(Succeeded(process.exitCode())) << process.readAllStandardOutput().toStdString();
  }

  // Both sides edit at once: profile 501 changes at the primary, while its communication row 801
  // changes at the branch.
  FPrimary->AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (502, 'Beta')"_s,
                     u"UPDATE PROFILE SET FIRSTNAME = 'Anne' WHERE PROFILENO = 501"_s});
  FCopy->AsAgent({u"INSERT INTO PROFILE (LASTNAME, NOTES) VALUES ('Gamma', 'booked at the branch')"_s,
                  u"UPDATE COMMUNICATION SET COMMVALUE = 'ann@branch.example' WHERE COMMNO = 801"_s});
  QuarterHour();
  ExpectInStep();

  // One side deletes a row and the other updates another, both to be carried across in the next
  // rounds.
  FPrimary->AsAgent({u"DELETE FROM PROFILE WHERE PROFILENO = 502"_s});
  FCopy->AsAgent({u"UPDATE PROFILE SET VISITCOUNT = 4 WHERE PROFILENO = 501"_s});
  QuarterHour();
  QuarterHour();  // nothing new: every run ends well all the same
  ExpectInStep();
}

}  // namespace
}  // namespace qvpsync
