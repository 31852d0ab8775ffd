// Tasks as systemd user units in a temporary unit folder: the units pass systemd-analyze verify,
// and create, list (filtered by database), edit, run and delete work on them. systemctl --user
// needs a user's service manager, which no test machine runs: its calls are recorded and
// answered here.
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include "startup/CmdLineHelpers.h"
#include "support/Printers.h"
#include "support/RunBinary.h"
#include "tasks/SchedulerFixture.h"
#include "tasks/SystemdTaskScheduler.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// A fixed start and a 30-second random delay keep the expected timer lines the same on every run.
TTaskSchedule EveryQuarterHour(bool enabled = true) {
  return test::EveryQuarterHour("2026-03-02T10:00:00", 30, enabled);
}

// The arguments, environment and password hold blanks, quotes, "<<ALL>>", % and $, so every unit
// line must be quoted to survive. The password goes only to Secrets, and the secrets file path
// follows from the task name.
TScheduledTask Task(const QString& name, const QString& dbPath) {
  TScheduledTask task;
  task.Name = name;
  task.Program = test::TBinaryRunner::BinaryPath();
  task.Arguments = {u"AUTO"_s, u"DBUSERNAME:SYSDBA"_s, u"DBPATH:"_s + QuoteIfBlank(dbPath),
                    u"SYNCOP:OUT"_s, u"TOGUID:\"<<ALL>>\""_s, u"SYNCOUTDIR:/srv/out 100%"_s,
                    u"SECRETSFILE:"_s + QuoteIfBlank(TaskSecretsFile(name))};
  task.Environment = {u"QVPSYNC_DATA_DIR=/var/lib/kordo $test"_s};
  task.Schedule = EveryQuarterHour();
  task.Database = dbPath;
  task.Creator = u"qvpsync"_s;
  task.Secrets.DBPassword = u"masterkey 100% $HOME"_s;
  return task;
}

class SystemdSchedulerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    // Every systemctl call exits with 0. A "show" call returns whatever FShowAnswer holds, which
    // stays empty until a test fills it.
    FRunner.Answer = [this](const QStringList& arguments) {
      TProgramResult result{true, 0, {}, {}};
      if (arguments.contains(u"show"_s))
        result.Output = FShowAnswer;
      return result;
    };
  }

  QString UnitFile(const QString& taskName, const QString& suffix) const {
    return FScheduler.UnitFolder() + u'/' + TSystemdTaskScheduler::UnitName(taskName, suffix);
  }

  // systemd-analyze verify of the task's two units: empty when systemd accepts them.
  static QString Verify(const QString& service, const QString& timer) {
    QProcess analyze;
    analyze.start(u"systemd-analyze"_s,
                  {u"verify"_s, u"--man=no"_s, u"--generators=no"_s, service, timer});
    EXPECT_TRUE(analyze.waitForFinished(30000));
    const QString errors = QString::fromUtf8(analyze.readAllStandardError()).trimmed();
    return analyze.exitCode() == 0 ? errors : u"exit %1: %2"_s.arg(analyze.exitCode()).arg(errors);
  }

  // FConfig uses FDir's path and FScheduler uses both FDir and FRunner, so this declaration order
  // must be kept.
  QTemporaryDir FDir;
  test::TScopedEnv FConfig{"QVPSYNC_CONFIG_DIR", FDir.filePath(u"config"_s)};
  test::TRecordingRunner FRunner;
  QByteArray FShowAnswer;
  TSystemdTaskScheduler FScheduler{
      TSystemdSchedulerOptions{FDir.filePath(u"systemd/user"_s), u"systemctl"_s, &FRunner}};
};

TEST_F(SystemdSchedulerTest, CreateListEditRunDelete) {
  // Three tasks are saved. Two share one database, and the third's path differs only by a trailing
  // ".old", which filtering by database must not match.
  const TScheduledTask mainOut = Task(u"Main SYNCOUT 100%"_s, u"/data/agency one/main.fdb"_s);
  const TScheduledTask mainIn = Task(u"main-in/nightly"_s, u"/data/agency one/main.fdb"_s);
  const TScheduledTask other = Task(u"Other"_s, u"/data/agency one/main.fdb.old"_s);
  for (const TScheduledTask* task : {&mainOut, &mainIn, &other})
    FScheduler.SaveTask(*task);

  const QString service = UnitFile(mainOut.Name, u".service"_s);
  const QString timer = UnitFile(mainOut.Name, u".timer"_s);
  // This needs systemd-analyze installed on the machine that runs the test.
  EXPECT_EQ(Verify(service, timer), QString());
  for (const QString& path : {service, timer, TaskSecretsFile(mainOut.Name)})
    EXPECT_EQ(test::FileMode(path), 0600u) << path.toStdString();
  QFile unit(service);
  ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
  const QString serviceText = QString::fromUtf8(unit.readAll());
  EXPECT_FALSE(serviceText.contains(u"masterkey"_s));
  // TimeLimit 3600 becomes RuntimeMaxSec=3600 and RandomDelay 30 becomes RandomizedDelaySec=30.
  // The 15-minute repeat from 10:00 becomes an OnCalendar hour range of 10..23 with minutes every
  // 15.
  EXPECT_TRUE(serviceText.contains(u"\nRuntimeMaxSec=3600\n"_s));
  EXPECT_TRUE(serviceText.contains(u"\nSuccessExitStatus=1 3 4 5 6 7 8 9\n"_s));
  QFile timerUnit(timer);
  ASSERT_TRUE(timerUnit.open(QIODevice::ReadOnly));
  const QString timerText = QString::fromUtf8(timerUnit.readAll());
  EXPECT_TRUE(timerText.contains(u"\nRandomizedDelaySec=30\n"_s));
  EXPECT_TRUE(timerText.contains(u"\nOnCalendar=2026-03-02 10..23:00/15:00\n"_s)) << timerText.toStdString();
  // Saving the first task must reload the manager first, then enable and start its timer.
  EXPECT_EQ(FRunner.CallTexts().mid(0, 2),
            (QStringList{u"daemon-reload"_s,
                         u"enable --now "_s + TSystemdTaskScheduler::UnitName(mainOut.Name, u".timer"_s)}));

  FRunner.Calls.clear();
  // The canned show answer holds two blocks separated by a blank line. From it the listing takes
  // next and last run as epoch seconds, and the status Ready.
  FShowAnswer =
      "NextElapseUSecRealtime=@1772443800\nLastTriggerUSec=@1772442900\nUnitFileState=enabled\n"
      "ActiveState=active\nResult=success\n\nActiveState=inactive\nResult=success\n";
  const std::vector<TTaskListing> all = FScheduler.Tasks();
  // All three tasks are listed, the first two in the order they were saved, and every field of the
  // first must read back exactly as it was saved.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].Task.Name, mainIn.Name);
  const TTaskListing& listed = all[0];
  EXPECT_EQ(listed.Task.Name, mainOut.Name);
  EXPECT_EQ(listed.Task.Program, mainOut.Program);
  EXPECT_EQ(listed.Task.Arguments, mainOut.Arguments);
  EXPECT_EQ(listed.Task.Environment, mainOut.Environment);
  EXPECT_EQ(listed.Task.Schedule, mainOut.Schedule);
  EXPECT_EQ(listed.Task.Database, mainOut.Database);
  EXPECT_EQ(listed.Task.Creator, u"qvpsync"_s);
  EXPECT_EQ(listed.Status, u"Ready"_s);
  EXPECT_EQ(listed.NextRun, QDateTime::fromSecsSinceEpoch(1772443800));
  EXPECT_EQ(listed.LastRun, QDateTime::fromSecsSinceEpoch(1772442900));

  const std::vector<TTaskListing> ofMain =
      TasksOfDatabase(all, QString(), u"/data/agency one/main.fdb"_s);
  ASSERT_EQ(ofMain.size(), 2u) << "another database's task is hidden";
  EXPECT_EQ(ofMain[0].Task.Name, mainOut.Name);
  EXPECT_EQ(ofMain[1].Task.Name, mainIn.Name);

  // Edited under a name that differs only in case: the same task, its name kept, now disabled.
  TScheduledTask edited = Task(u"MAIN syncout 100%"_s, u"/data/agency one/main.fdb"_s);
  // The edit disables the task and drops its time limit. The last argument is pointed back at the
  // original task's secrets file, so the saved arguments still match the name that is kept.
  edited.Schedule = EveryQuarterHour(false);
  edited.Schedule.TimeLimit = 0;
  edited.Arguments.last() = u"SECRETSFILE:"_s + QuoteIfBlank(TaskSecretsFile(mainOut.Name));
  FRunner.Calls.clear();
  FScheduler.SaveTask(edited);
  // There are still six files, three tasks times a service and a timer, so the edit replaced the
  // first task's units instead of adding a second pair.
  EXPECT_EQ(QDir(FScheduler.UnitFolder()).entryList(QDir::Files).size(), 6);
  EXPECT_TRUE(FRunner.CallTexts().contains(
      u"disable --now "_s + TSystemdTaskScheduler::UnitName(mainOut.Name, u".timer"_s)));
  // Lookup ignores case and blanks at either end, and returns the name as first saved.
  const std::optional<TTaskListing> found = FScheduler.FindTask(u" main syncout 100% "_s);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Task.Name, mainOut.Name);
  EXPECT_FALSE(found->Task.Schedule.Enabled);
  unit.close();
  ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
  // The file is reopened to read the rewritten text. With TimeLimit 0, no RuntimeMaxSec line is
  // written.
  EXPECT_FALSE(QString::fromUtf8(unit.readAll()).contains(u"RuntimeMaxSec"_s));

  FRunner.Calls.clear();
  // RunTask returns nullopt here and starts the service without waiting for it to end.
  EXPECT_EQ(FScheduler.RunTask(mainIn.Name), std::nullopt);
  EXPECT_EQ(FRunner.CallTexts().last(),
            u"start --no-block "_s + TSystemdTaskScheduler::UnitName(mainIn.Name, u".service"_s));

  // Deleting removes both units and the task's own secrets file, but another task's secrets file
  // stays. Running a deleted task throws.
  FScheduler.DeleteTask(mainOut.Name);
  EXPECT_FALSE(QFile::exists(service));
  EXPECT_FALSE(QFile::exists(timer));
  EXPECT_FALSE(QFile::exists(TaskSecretsFile(mainOut.Name)));
  EXPECT_TRUE(QFile::exists(TaskSecretsFile(mainIn.Name)));
  EXPECT_EQ(FScheduler.Tasks().size(), 2u);
  EXPECT_THROW(FScheduler.RunTask(mainOut.Name), ETaskSchedulerError);
}

TEST_F(SystemdSchedulerTest, RefusesWhatItCannotHoldAndWritesNothing) {
  TScheduledTask task = Task(u"every two days"_s, u"/data/main.fdb"_s);
  // A schedule of every two days with no repeat is refused, and so is a line break in a name.
  // Neither attempt may write a unit file or call systemctl.
  task.Schedule.Every = 2;
  task.Schedule.RepeatEvery = 0;
  EXPECT_THROW(FScheduler.SaveTask(task), ETaskSchedulerError);
  task = Task(u"line\nbreak"_s, u"/data/main.fdb"_s);
  EXPECT_THROW(FScheduler.SaveTask(task), ETaskSchedulerError);
  EXPECT_FALSE(QDir(FScheduler.UnitFolder()).exists() &&
               !QDir(FScheduler.UnitFolder()).isEmpty());
  EXPECT_TRUE(FRunner.Calls.empty());

  // The manager does not answer: the failure says so.
  FRunner.Answer = [](const QStringList&) {
    return TProgramResult{true, 1, {}, "Failed to connect to bus: No medium found"};
  };
  try {
    FScheduler.SaveTask(Task(u"Main"_s, u"/data/main.fdb"_s));
    ADD_FAILURE() << "saved";
  } catch (const ETaskSchedulerError& e) {
    EXPECT_EQ(e.Message(),
              u"systemctl --user daemon-reload failed: Failed to connect to bus: No medium found"_s);
  }
  const std::vector<TTaskListing> listed = FScheduler.Tasks();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Status, u"Unknown"_s);
}

// The scheduler of the machine: the one asked for, else systemd when the user's service manager
// answers (none does on the test machines), else cron.
TEST(TaskSchedulerChoiceTest, AskedForOrWhatTheMachineHas) {
  {
    // The variable is read without regard to case, so "Cron" picks cron. An unknown scheduler
    // throws, and an empty value leaves the choice to whether the user's manager answers.
    const test::TScopedEnv wanted("QVPSYNC_SCHEDULER", u"systemd"_s);
    EXPECT_EQ(CreateTaskScheduler()->Kind(), u"systemd"_s);
  }
  {
    const test::TScopedEnv wanted("QVPSYNC_SCHEDULER", u"Cron"_s);
    EXPECT_EQ(CreateTaskScheduler()->Kind(), u"cron"_s);
  }
  {
    const test::TScopedEnv wanted("QVPSYNC_SCHEDULER", u"at"_s);
    EXPECT_THROW(CreateTaskScheduler(), ETaskSchedulerError);
  }
  const test::TScopedEnv wanted("QVPSYNC_SCHEDULER", QString());
  const bool managerAnswers = TSystemdTaskScheduler::UserManagerAnswers(SystemProgramRunner());
  EXPECT_EQ(CreateTaskScheduler()->Kind(), managerAnswers ? u"systemd"_s : u"cron"_s);
}

// TaskFileName must match systemd-escape's output for names with blanks, slashes, a leading dot,
// non-ASCII letters, quotes and backslashes. This needs systemd-escape installed.
TEST(SystemdUnitNamesTest, EscapedAsSystemdEscapeDoes) {
  for (const QString& name : {u"Main_SYNCOUT"_s, u"a b/c-d.e"_s, u".hidden"_s,
                              u"Z\u00FCrich \u20AC"_s, u"100% \"q\" 'x' \\"_s}) {
    QProcess escape;
    escape.start(u"systemd-escape"_s, {name});
    ASSERT_TRUE(escape.waitForFinished(10000));
    EXPECT_EQ(TaskFileName(name), QString::fromUtf8(escape.readAllStandardOutput()).trimmed())
        << name.toStdString();
  }
}

}  // namespace
}  // namespace qvpsync
