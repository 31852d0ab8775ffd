// The scheduled-task wizard and the task list driven as a person drives them, on a real database:
// the schedule page's checks; a task written through the wizard (systemd units in a private
// XDG_CONFIG_HOME, or a line of a test user's crontab) runs exactly the command line the
// command-line builders write for the same settings, with its passwords only in its secrets file;
// the list shows this database's tasks, edits one through the wizard, runs and deletes.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <unistd.h>

#include "DesktopSites.h"
#include "UiTestHelpers.h"
#include "desktop/SyncRefreshController.h"
#include "platform/Clock.h"
#include "platform/DatabaseRunLock.h"
#include "startup/CmdLineHelpers.h"
#include "startup/RunCmdLine.h"
#include "startup/SecretsFile.h"
#include "support/Printers.h"
#include "syncin/SyncInParams.h"
#include "tasks/CronTaskScheduler.h"
#include "tasks/SchedulerFixture.h"
#include "tasks/SyncCommandLineWriter.h"
#include "tasks/SyncScheduledTask.h"
#include "tasks/SystemdTaskScheduler.h"
#include "tasks/TaskCommandLine.h"
#include "tasks/TaskNavController.h"
#include "transfer/SyncFromFile.h"
#include "ui/fmMain.h"
#include "ui/fmSyncBaseBuilder.h"
#include "ui/fmSyncSchedTasks.h"
#include "ui/frSummary.h"
#include "ui/frSyncEditTrigger.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::Child;
using test::ClickNext;
using test::ClickPrevious;
using test::Type;

const QString BranchGuid = u"{6F1C2A40-0000-4000-8000-0000000000B2}"_s;
// The account whose crontab the cron test writes to. It is created with useradd when `id` does not
// know it, and the tasks tests use it too, so its crontab is only touched while holding a shared
// lock file.
const QString CronUser = u"qvpsynccron"_s;

// The arguments a task made from these objects must have: the builders' keys of the run without
// its passwords, then the secrets file when the run has passwords.
QStringList BuildersArguments(TSyncNavController& nav, const QString& secretsFile) {
  // The builders' run keys get "AUTO " in front and are split by CommandLineArguments, so the
  // result can be compared element by element with a saved task's Arguments list.
  QStringList arguments =
      CommandLineArguments(u"AUTO "_s + WriteRunKeys(nav.DBInfo(), *nav.Params(), nav.Transfer()));
  // Each password key is dropped wherever it occurs, matched by prefix. The erase–remove keeps the
  // other arguments in their order. A task carries no password on its command line; the secrets
  // file holds them.
  for (const QString& key : {u"DBPWDENCRYPT:"_s, u"WSPASSWORD:"_s, u"PROXYPWDENCRYPT:"_s})
    arguments.erase(std::remove_if(arguments.begin(), arguments.end(),
                                   [&key](const QString& a) { return a.startsWith(key); }),
                    arguments.end());
  // An empty path means the run has no passwords, and then no SECRETSFILE key is added. Otherwise
  // the key goes last, quoted through QuoteIfBlank. The list test relies on that position when it
  // strips the key with removeLast.
  if (!secretsFile.isEmpty())
    arguments.append(u"SECRETSFILE:"_s + QuoteIfBlank(secretsFile));
  return arguments;
}

// Gives the whole file decoded as UTF-8, or an empty string when the file cannot be opened.
QString ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A real database with a registered identity, refreshed once in SetUp. There is also a temporary
// config folder that XDG_CONFIG_HOME points at, and a temporary directory used as the transfer
// folder of every Sync In and Sync Out here.
class TaskWizardTest : public test::TDesktopSitesTest {
protected:
  TaskWizardTest() : TDesktopSitesTest({u"CVOFF"_s}) {}

  void SetUp() override {
    TDesktopSitesTest::SetUp();
    // Nothing below may run when the base fixture skipped or failed, because there would be no
    // database to register or open.
    if (IsSkipped() || HasFatalFailure())
      return;
    // Both temporary folders must exist. Units and secrets files are expected under FConfig, and
    // FOutbox is typed into the wizard's directory page.
    ASSERT_TRUE(FConfig.isValid());
    ASSERT_TRUE(FOutbox.isValid());
    Activate();
    // Registers the database file as number 2 named BRANCH under BranchGuid before the database
    // object is opened.
    AddIdentity(DbPath(), 2, BranchGuid, u"BRANCH"_s, false);
    FDB = NewDB();
    FDB->SetSyncCheckValEnabled(false);
    // The refresh runs before any wizard opens. With raise-on-error set, a refresh error is meant
    // to stop SetUp rather than leave the tests a half-prepared database.
    auto refresh = CreateSync<TSyncRefreshController>(&FDesk.SyncParent(), *FDB);
    refresh->SetRaiseOnError(true);
    refresh->Execute();
  }

  // Builds the wizard for the given scheduler. A non-null edit opens it on that existing task.
  // expected lists receivers as number and name, passed through to MakeTaskWizard. The window is
  // shown and awaited until exposed, so clicks and focus checks act on a real visible window.
  std::unique_ptr<TfmSyncBaseBuilder> OpenTaskWizard(TTaskScheduler& scheduler,
                                                      const TScheduledTask* edit = nullptr,
                                                      std::vector<TExpectedReceiver> expected = {}) {
    std::unique_ptr<TfmSyncBaseBuilder> wizard =
        MakeTaskWizard(FDesk.Context(), *FDB, scheduler, edit, expected);
    wizard->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    return wizard;
  }

  // From the name page through a Sync In from a directory to the schedule page.
  void ToSchedulePage(TfmSyncBaseBuilder& wizard) {
    // Each page is asserted before the next click, so a wrong turn stops the walk instead of
    // typing into the wrong page.
    ASSERT_EQ(wizard.CurrentPageKind(), TPageKind::TaskName);
    ClickNext(wizard);
    ASSERT_EQ(wizard.CurrentPageKind(), TPageKind::TaskOperation);
    // Sync In, then the directory method, leads to the directory page. The directory typed is
    // FOutbox, which already exists.
    Child<QRadioButton>(wizard, u"rbSyncIn"_s)->click();
    ClickNext(wizard);
    Child<QRadioButton>(wizard, u"rbMethodDirectory"_s)->click();
    ClickNext(wizard);
    ASSERT_EQ(wizard.CurrentPageKind(), TPageKind::Directory);
    Type(Child<QLineEdit>(wizard, u"edtDirectory"_s), FOutbox.path());
    ClickNext(wizard);
    // The Sync In after-sync page is left at its defaults. The schedule page then starts from a
    // new task's daily schedule, without repeat.
    ASSERT_EQ(wizard.CurrentPageKind(), TPageKind::SyncInAfter);
    ClickNext(wizard);
    ASSERT_EQ(wizard.CurrentPageKind(), TPageKind::TaskSchedule);
  }

  // Every day from now, every 15 minutes without end, each run stopped after an hour.
  static void ChooseEveryQuarterHour(TfmSyncBaseBuilder& wizard) {
    // The combo texts must match existing items: on a non-editable QComboBox, setCurrentText only
    // selects an item with that text. The saved schedule then reads RepeatEvery 900 (15 × 60
    // seconds), no RepeatFor, and TimeLimit 3600 (60 × 60 seconds).
    Child<QRadioButton>(wizard, u"rbDaily"_s)->click();
    Child<QCheckBox>(wizard, u"cbRepeat"_s)->setChecked(true);
    Child<QComboBox>(wizard, u"cmbRepeatEvery"_s)->setCurrentText(u"15 minutes"_s);
    Child<QComboBox>(wizard, u"cmbRepeatFor"_s)->setCurrentText(u"Indefinitely"_s);
    Child<QCheckBox>(wizard, u"cbTimeLimit"_s)->setChecked(true);
    Child<QComboBox>(wizard, u"cmbTimeLimit"_s)->setCurrentText(u"1 hour"_s);
  }

  // FConfig must be declared before FXdg, because FXdg's initializer reads FConfig.path() and
  // members are built in declaration order.
  QTemporaryDir FConfig;
  test::TScopedEnv FXdg{"XDG_CONFIG_HOME", FConfig.path()};
  QTemporaryDir FOutbox;
  std::unique_ptr<TSyncIB> FDB;
  // Stands in as the program runner for systemctl, so calls are recorded and can be read back
  // through CallTexts.
  test::TRecordingRunner FSystemctl;
};

// The systemd scheduler of the test: units in the private XDG_CONFIG_HOME, systemctl recorded
// (no user's service manager runs here).
class TaskWizardSystemdTest : public TaskWizardTest {
protected:
  // Base members, FXdg and FSystemctl included, are built before this one. So DefaultUnitFolder is
  // read with XDG_CONFIG_HOME already pointing at the private folder, and the runner's address is
  // valid.
  TSystemdTaskScheduler FScheduler{
      TSystemdSchedulerOptions{TSystemdTaskScheduler::DefaultUnitFolder(), u"systemctl"_s,
                               &FSystemctl}};
};

// One edit to the schedule page's input and what Next must do with it.
struct TScheduleCase {
  const char* Name;
  // Changes a copy of the page's default daily input, so cases never add up.
  std::function<void(TTaskScheduleInput&)> Change;
  QString Message;  // empty: accepted
  QString Field;    // the control that gets the focus
};

TEST_F(TaskWizardSystemdTest, TheSchedulePageRefusesWhatTheScheduleCannotBe) {
  std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenTaskWizard(FScheduler);
  ToSchedulePage(*wizard);
  // The cast relies on ToSchedulePage having asserted that the current page is the schedule page.
  auto* page = static_cast<TfrSyncEditTrigger*>(wizard->CurrentPage());
  const TTaskScheduleInput daily = page->Input();
  ASSERT_EQ(daily.Kind, TScheduleKind::Daily) << "a new task starts daily";
  // Makes a Change for a monthly-by-days schedule from a month mask, a day mask and the last-day
  // flag. Capturing by value keeps each returned lambda valid after the call.
  const auto monthly = [](quint16 months, quint32 days, bool last) {
    return [=](TTaskScheduleInput& s) {
      s.Kind = TScheduleKind::Monthly;
      s.Months = months;
      s.MonthlyBy = TMonthlyBy::Days;
      s.Days = days;
      s.LastDay = last;
    };
  };
  // Each message is set up with ExpectMessage and must be shown once Next is pressed. Field is the
  // objectName expected to hold the focus afterwards. An empty Message means Next must reach the
  // account page.
  const TScheduleCase cases[] = {
      {"no kind", [](TTaskScheduleInput& s) { s.Kind.reset(); }, u"Please select an item"_s,
       u"rbOnetime"_s},
      {"days not a number", [](TTaskScheduleInput& s) { s.DailyEvery = u"x"_s; },
       u"Input is not a number."_s, u"edtDailyEvery"_s},
      {"no days", [](TTaskScheduleInput& s) { s.DailyEvery = u"0"_s; },
       u"Input must be greater than 0"_s, u"edtDailyEvery"_s},
      {"53 weeks",
       [](TTaskScheduleInput& s) {
         s.Kind = TScheduleKind::Weekly;
         s.WeeklyEvery = u"53"_s;
         s.Weekdays = 0x02;
       },
       u"Value must be between 1 and 52"_s, u"edtWeeklyEvery"_s},
      {"no weekday",
       [](TTaskScheduleInput& s) {
         s.Kind = TScheduleKind::Weekly;
         s.Weekdays = 0;
       },
       u"Please select at least 1 day"_s, u"cbWeeklyMonday"_s},
      {"February 30", monthly(0x002, 1u << 29, false),
       u"Day does not exist in any selected month(s)."_s, u"cbDay1"_s},
      {"February, last day", monthly(0x002, 0, true), QString(), QString()},
      {"no month", monthly(0, 1, false), u"Please select at least 1 month"_s, u"cbMonthJanuary"_s},
      {"random delay 45 days",
       [](TTaskScheduleInput& s) {
         s.RandomDelayOn = true;
         s.RandomDelay = u"45 days"_s;
       },
       u"Input must be greater than 0 minutes and less than or equal to 31 days."_s,
       u"cmbRandomDelay"_s},
      {"random delay 2 hours",
       [](TTaskScheduleInput& s) {
         s.RandomDelayOn = true;
         s.RandomDelay = u"2 hours"_s;
       },
       QString(), QString()},
      {"random delay unreadable",
       [](TTaskScheduleInput& s) {
         s.RandomDelayOn = true;
         s.RandomDelay = u"soon"_s;
       },
       u"Input not valid."_s, u"cmbRandomDelay"_s},
      {"repeat every 30 seconds",
       [](TTaskScheduleInput& s) {
         s.RepeatOn = true;
         s.RepeatEvery = u"30 seconds"_s;
       },
       u"Input must be equal to or greater than 1 minute."_s, u"cmbRepeatEvery"_s},
      {"repeat for 30 seconds",
       [](TTaskScheduleInput& s) {
         s.RepeatOn = true;
         s.RepeatEvery = u"15 minutes"_s;
         s.RepeatFor = u"30 seconds"_s;
       },
       u"Input must be equal to or greater than 1 minute or set to \"Indefinately\"."_s,
       u"cmbRepeatFor"_s},
      {"no time limit",
       [](TTaskScheduleInput& s) {
         s.TimeLimitOn = true;
         s.TimeLimit = u"0 minutes"_s;
       },
       u"Input must be greater than 0 minutes."_s, u"cmbTimeLimit"_s},
      {"expires before it starts",
       [](TTaskScheduleInput& s) {
         s.ExpireOn = true;
         s.Expire = s.Start.addSecs(-60);
       },
       u"Expire Date/Time must be greater than the Start Date/Time."_s, u"dtExpire"_s},
      // Valid for the page, but no timer can run every other day from any start.
      {"every 2 days", [](TTaskScheduleInput& s) { s.DailyEvery = u"2"_s; },
       u"cannot recur every 2 days"_s,
       u"rbOnetime"_s},
  };
  for (const TScheduleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTaskScheduleInput input = daily;
    c.Change(input);
    // ShowInput loads the input into the page's controls, so the page's own checks run on Next
    // just as for typed values.
    page->ShowInput(input);
    // An accepted case goes on to the account page and back, so the next case again starts on the
    // schedule page.
    if (c.Message.isEmpty()) {
      ClickNext(*wizard);
      EXPECT_EQ(wizard->CurrentPageKind(), TPageKind::TaskAccount);
      ClickPrevious(*wizard);
      ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::TaskSchedule);
      continue;
    }
    // The message must be expected before Next. AllAsked then proves it appeared, and the streamed
    // texts show what was asked instead when it did not.
    FDesk.Dialogs().ExpectMessage(c.Message);
    ClickNext(*wizard);
    EXPECT_TRUE(FDesk.Dialogs().AllAsked()) << FDesk.Dialogs().AskedTexts().join(u'\n').toStdString();
    // After a refusal the wizard stays on the schedule page, with the focus on the control to
    // correct.
    EXPECT_EQ(wizard->CurrentPageKind(), TPageKind::TaskSchedule);
    ASSERT_NE(wizard->focusWidget(), nullptr);
    EXPECT_EQ(wizard->focusWidget()->objectName(), c.Field);
  }
  // Closing a wizard with settings asks whether to cancel. Answering yes lets close() return true.
  FDesk.Dialogs().ExpectQuestion(u"Do you want to cancel Scheduled Task?"_s, true);
  EXPECT_TRUE(wizard->close());
  EXPECT_TRUE(FScheduler.Tasks().empty()) << "nothing saved before Finish";
}

// A Sync Out of every 15 minutes to a directory, to one of the copies an Initial Sync Out is about
// to seed: written as systemd units whose command line is the builders', without the password.
TEST_F(TaskWizardSystemdTest, FinishWritesTheTaskWithTheBuildersCommandLine) {
  // Two receivers are passed besides what the database itself knows. The receiver list below is
  // expected to hold exactly two entries.
  std::unique_ptr<TfmSyncBaseBuilder> wizard =
      OpenTaskWizard(FScheduler, nullptr, {{3, u"BRANCH2"_s}, {1, u"MAIN"_s}});
  EXPECT_EQ(wizard->windowTitle(), u" Scheduled Task Wizard"_s);
  EXPECT_EQ(Child<QLabel>(*wizard, u"lblDatabase"_s)->text(), DbPath());
  // Without an alias the database file's name stands in for it.
  EXPECT_EQ(Child<QLineEdit>(*wizard, u"edtTaskName"_s)->text(),
            QFileInfo(DbPath()).completeBaseName() + u"_SYNCOUT"_s);
  // A name of blanks only is refused with a message, and the wizard stays on the name page, so the
  // next Type replaces it.
  Type(Child<QLineEdit>(*wizard, u"edtTaskName"_s), u"  "_s);
  FDesk.Dialogs().ExpectMessage(u"Please enter a Task Name."_s);
  ClickNext(*wizard);
  // The same name, with its space and percent sign, is given to TaskSecretsFile and UnitName
  // below. That way the checks look for the files under the names the scheduler derives.
  Type(Child<QLineEdit>(*wizard, u"edtTaskName"_s), u"Main out 100%"_s);
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::TaskOperation);
  // Sync In/Out is what a new task starts with.
  EXPECT_TRUE(Child<QRadioButton>(*wizard, u"rbSyncInOut"_s)->isChecked());
  Child<QRadioButton>(*wizard, u"rbSyncOut"_s)->click();
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::TransferMethod);
  Child<QRadioButton>(*wizard, u"rbMethodSavetoFile"_s)->click();
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::SyncOutAgency);
  auto* receivers = Child<QTreeWidget>(*wizard, u"lvReceivers"_s);
  ASSERT_EQ(receivers->topLevelItemCount(), 2) << "the copy and the one about to be seeded";
  EXPECT_EQ(receivers->topLevelItem(1)->text(0), u"3"_s);
  EXPECT_EQ(receivers->topLevelItem(1)->text(1), u"BRANCH2"_s);
  // Choosing a specific database and item 1 (number 3, BRANCH2) puts TOGUIDNO:3 into the builders'
  // arguments, as checked further down.
  Child<QRadioButton>(*wizard, u"rbSpecificDatabase"_s)->click();
  receivers->setCurrentItem(receivers->topLevelItem(1));
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::SyncOutStart);
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Directory);
  Type(Child<QLineEdit>(*wizard, u"edtDirectory"_s), FOutbox.path());
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::TaskSchedule);
  ChooseEveryQuarterHour(*wizard);
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::TaskAccount);
  // The secrets file path is derived from the task name and must lie under the private config
  // folder.
  const QString secretsFile = TaskSecretsFile(u"Main out 100%"_s);
  EXPECT_TRUE(secretsFile.startsWith(FConfig.path())) << secretsFile.toStdString();
  EXPECT_TRUE(Child<QLabel>(*wizard, u"lblSecretsFile"_s)->text().endsWith(secretsFile));
  // The command line shown on the account page must not contain the database password.
  EXPECT_FALSE(Child<QPlainTextEdit>(*wizard, u"memCommandLine"_s)
                   ->toPlainText()
                   .contains(SysdbaPassword()));
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
  // On the summary page the Next button reads Finish, and pressing it saves the task.
  EXPECT_EQ(wizard->findChild<QPushButton*>(u"btnNext"_s)->text(), u"Fi&nish"_s);
  const QStringList summary = static_cast<TfrSummary*>(wizard->CurrentPage())->Lines();
  EXPECT_TRUE(summary.contains(u"    Task Name: Main out 100%"_s));
  EXPECT_TRUE(summary.contains(u"    Sync Out"_s));
  // Exactly one summary line describes the repeat, so the schedule is neither missing nor listed
  // twice.
  EXPECT_TRUE(summary.filter(u"every 15 minutes indefinitely"_s).size() == 1)
      << summary.join(u'\n').toStdString();

  // The expected arguments come from the wizard's own nav controller, so the builders and the
  // saved task work from the same settings.
  auto& nav = *static_cast<TTaskNavController*>(wizard->NavController());
  const QStringList expected = BuildersArguments(nav, secretsFile);
  EXPECT_TRUE(expected.contains(u"TOGUIDNO:3"_s)) << expected.join(u' ').toStdString();
  ClickNext(*wizard);
  EXPECT_FALSE(wizard->isVisible()) << "Finish closes the wizard";
  EXPECT_TRUE(FDesk.Dialogs().AllAsked());

  const std::optional<TTaskListing> saved = FScheduler.FindTask(u"Main out 100%"_s);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->Task.Arguments, expected);
  EXPECT_EQ(saved->Task.Program, QCoreApplication::applicationFilePath());
  // 900 seconds is the 15-minute repeat. No RepeatFor means indefinitely, and 3600 seconds is the
  // one-hour limit.
  EXPECT_EQ(saved->Task.Schedule.RepeatEvery, 900);
  EXPECT_FALSE(saved->Task.Schedule.RepeatFor.has_value());
  EXPECT_EQ(saved->Task.Schedule.TimeLimit, 3600);
  // The database password is found only in the secrets file.
  EXPECT_EQ(ReadSecretsFile(secretsFile).DBPassword, SysdbaPassword());
  const QString unitFolder = TSystemdTaskScheduler::DefaultUnitFolder();
  // Both the .service and the .timer unit must be readable by their owner only, and neither may
  // hold the password.
  for (const QString& suffix : {u".service"_s, u".timer"_s}) {
    const QString unit = unitFolder + u'/' + TSystemdTaskScheduler::UnitName(u"Main out 100%"_s, suffix);
    EXPECT_EQ(test::FileMode(unit), 0600u);
    EXPECT_FALSE(ReadAll(unit).contains(SysdbaPassword())) << unit.toStdString();
  }
  // The timer is enabled and started through the recorded systemctl call. No real service manager
  // is involved.
  EXPECT_TRUE(FSystemctl.CallTexts().contains(
      u"enable --now "_s + TSystemdTaskScheduler::UnitName(u"Main out 100%"_s, u".timer"_s)));
}

// The same through cron: a Sync In from the web service, its password in the secrets file only.
TEST_F(TaskWizardTest, FinishWritesACrontabLineWithTheBuildersCommandLine) {
  // Another user's crontab (crontab -u) needs root; the user is made as the tasks tests make it.
  if (::geteuid() != 0)
    GTEST_SKIP() << "crontab -u needs root";
  // A missing crontab program is a failure, not a skip, because root was available to run the
  // test.
  if (QStandardPaths::findExecutable(u"crontab"_s).isEmpty())
    GTEST_FAIL() << "crontab missing (package cron)";
  // `id` exits non-zero for an unknown user. The account is then made as a system user without a
  // home and with a nologin shell.
  if (SystemProgramRunner().Run(u"id"_s, {CronUser}).ExitCode != 0) {
    const TProgramResult made = SystemProgramRunner().Run(
        u"useradd"_s, {u"--system"_s, u"--no-create-home"_s, u"--shell"_s,
                       u"/usr/sbin/nologin"_s, CronUser});
    ASSERT_EQ(made.ExitCode, 0) << made.Errors.toStdString();
  }
  // The crontab of the test user is shared with the tasks tests, which may run meanwhile.
  TSystemClock clock;
  TDatabaseRunLock crontabLock{QDir::tempPath() + u"/qvpsync-test-crontab.lock"_s};
  // Waits up to ten minutes for the lock, so a concurrent tasks test finishes with the shared
  // crontab first.
  ASSERT_TRUE(crontabLock.Acquire(clock, std::chrono::minutes(10)));
  // Every crontab call of this scheduler gets "-u" and the test user, so it reads and writes that
  // user's crontab.
  TCronTaskScheduler scheduler(TCronSchedulerOptions{u"crontab"_s, {u"-u"_s, CronUser}});
  // The process id keeps the name unique among runs that share the test user's crontab.
  const QString name = u"Main_SYNCIN wizard %1"_s.arg(::getpid());
  std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenTaskWizard(scheduler);
  Type(Child<QLineEdit>(*wizard, u"edtTaskName"_s), name);
  ClickNext(*wizard);
  Child<QRadioButton>(*wizard, u"rbSyncIn"_s)->click();
  ClickNext(*wizard);
  // The web service is the method a Sync In starts with.
  EXPECT_TRUE(Child<QRadioButton>(*wizard, u"rbMethodWebService"_s)->isChecked());
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::WebService);
  QTest::mouseClick(Child<QPushButton>(*wizard, u"btnAdvanced"_s), Qt::LeftButton);
  // The address points at port 9 on loopback. The next assert shows the page moves on without
  // connecting to it.
  Type(Child<QLineEdit>(*wizard, u"edtURL"_s), u"http://127.0.0.1:9/sync"_s);
  Type(Child<QLineEdit>(*wizard, u"edtUserName"_s), u"main"_s);
  // The apostrophe, percent sign and dollar sign mean something in crontab lines and shells. The
  // password must reach the secrets file unchanged and never the crontab.
  Type(Child<QLineEdit>(*wizard, u"edtPassword"_s), u"it's 100% $secret"_s);
  Type(Child<QLineEdit>(*wizard, u"edtVerify"_s), u"it's 100% $secret"_s);
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::TaskSchedule) << "no connection is made";
  ChooseEveryQuarterHour(*wizard);
  // The first Next leaves the schedule page for the account page, and the second reaches the
  // summary.
  ClickNext(*wizard);
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
  auto& nav = *static_cast<TTaskNavController*>(wizard->NavController());
  // Taken before Finish, from the settings the wizard holds at the summary page.
  const QStringList expected = BuildersArguments(nav, TaskSecretsFile(name));
  ClickNext(*wizard);
  EXPECT_FALSE(wizard->isVisible());

  const std::optional<TTaskListing> saved = scheduler.FindTask(name);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->Task.Arguments, expected);
  // The builders' arguments mark the run as a Sync In.
  EXPECT_TRUE(expected.contains(u"SYNCOP:IN"_s)) << expected.join(u' ').toStdString();
  const TRunSecrets secrets = ReadSecretsFile(TaskSecretsFile(name));
  EXPECT_EQ(secrets.WSPassword, u"it's 100% $secret"_s);
  EXPECT_EQ(secrets.DBPassword, SysdbaPassword());
  const TProgramResult crontab = SystemProgramRunner().Run(u"crontab"_s, {u"-u"_s, CronUser, u"-l"_s});
  const QString text = QString::fromUtf8(crontab.Output);
  // The 15-minute repeat appears as a step of 15 in the minute field.
  EXPECT_TRUE(text.contains(u"/15 * * * * "_s)) << text.toStdString();
  // Neither the web service password nor the database password is in the crontab text.
  EXPECT_FALSE(text.contains(u"$secret"_s));
  EXPECT_FALSE(text.contains(SysdbaPassword()));
  // Deleting the task also removes its secrets file, and it removes this run's line from the
  // shared crontab.
  scheduler.DeleteTask(name);
  EXPECT_FALSE(QFile::exists(TaskSecretsFile(name)));
}

// The list: this database's tasks only (all with "Show All"); Modify edits a task through the
// wizard (renamed: the old entries go); Run starts it; Delete asks first.
TEST_F(TaskWizardSystemdTest, TheListShowsThisDatabasesTasksAndEditsRunsAndDeletesThem) {
  // Two tasks of this database as the wizard writes them, one of another database.
  auto params = CreateSync<TSyncInParams>(&FDesk.SyncParent());
  // The trailing slash is kept as written; the wizard shows it again when the task is modified.
  params->SetFileNameDir(FOutbox.path() + u'/');
  auto transfer = CreateSync<TSyncFromFile>(&FDesk.SyncParent());
  // The writer builds each task's command line from these objects and the database, as the wizard
  // would.
  const TSyncCommandLineWriter writer(params.get(), &FDesk.Log(), transfer.get(), FDB.get());
  const TTaskSchedule schedule = test::EveryQuarterHour("2026-03-02T06:00:00", 0);
  // Both tasks belong to the fixture's database, so the list shows them without Show All.
  for (const QString& name : {u"Main in"_s, u"Main night"_s})
    FScheduler.SaveTask(PrepareTask(FScheduler, name, schedule, writer));
  // This task's DBPATH is rewritten to another database, so the list hides it unless Show All is
  // checked. It has no secrets, so its SECRETSFILE argument, the last one, is removed too.
  TScheduledTask other = PrepareTask(FScheduler, u"Elsewhere"_s, schedule, writer);
  for (QString& argument : other.Arguments)
    if (argument.startsWith(u"DBPATH:"_s))
      argument = u"DBPATH:/srv/other.fdb"_s;
  other.Secrets = {};
  other.Arguments.removeLast();  // SECRETSFILE
  FScheduler.SaveTask(other);

  // The list is built for the fixture's database and reads its tasks from FScheduler.
  TfmSyncSchedTasks list(FDesk.Context(), *FDB, FScheduler);
  list.show();
  // The names of the tasks the list currently shows, in the list's order.
  auto names = [&list] {
    QStringList shown;
    for (const TTaskListing& listing : list.ShownTasks())
      shown.append(listing.Task.Name);
    return shown;
  };
  EXPECT_EQ(names(), (QStringList{u"Main in"_s, u"Main night"_s}));
  // The recording runner returns no output, so the last-run column shows "Never".
  EXPECT_EQ(list.TaskList()->topLevelItem(0)->text(2), u"Never"_s) << "no service manager answered";
  list.findChild<QCheckBox*>(u"cbShowAll"_s)->setChecked(true);
  EXPECT_EQ(names(), (QStringList{u"Elsewhere"_s, u"Main in"_s, u"Main night"_s}));
  // Show All is turned off again, so the checks that follow see only this database's tasks.
  list.findChild<QCheckBox*>(u"cbShowAll"_s)->setChecked(false);

  // Modify "Main in": the wizard shows its settings; a new name and a half-hourly schedule.
  list.TaskList()->setCurrentItem(list.TaskList()->topLevelItem(0));
  // Proves that ExecDialog was called, since the assertions inside the lambda cannot stop the
  // test.
  bool driven = false;
  // Replaces the modal exec. The wizard is shown and driven in place, then Accepted is returned as
  // exec would return it.
  list.ExecDialog = [&](QDialog& dialog) {
    auto& wizard = static_cast<TfmSyncBaseBuilder&>(dialog);
    dialog.show();
    EXPECT_EQ(Child<QLineEdit>(wizard, u"edtTaskName"_s)->text(), u"Main in"_s);
    Type(Child<QLineEdit>(wizard, u"edtTaskName"_s), u"Main in half-hourly"_s);
    ClickNext(wizard);
    EXPECT_TRUE(Child<QRadioButton>(wizard, u"rbSyncIn"_s)->isChecked());
    ClickNext(wizard);
    EXPECT_TRUE(Child<QRadioButton>(wizard, u"rbMethodDirectory"_s)->isChecked());
    ClickNext(wizard);
    EXPECT_EQ(Child<QLineEdit>(wizard, u"edtDirectory"_s)->text(), FOutbox.path() + u'/');
    // Passes the after-sync page unchanged to reach the schedule page, which must show the saved
    // 15-minute repeat.
    ClickNext(wizard);
    ClickNext(wizard);
    EXPECT_EQ(wizard.CurrentPageKind(), TPageKind::TaskSchedule);
    EXPECT_TRUE(Child<QCheckBox>(wizard, u"cbRepeat"_s)->isChecked());
    EXPECT_EQ(Child<QComboBox>(wizard, u"cmbRepeatEvery"_s)->currentText(), u"15 minutes"_s);
    // Half-hourly: saved as 1800 seconds.
    Child<QComboBox>(wizard, u"cmbRepeatEvery"_s)->setCurrentText(u"30 minutes"_s);
    // Account page, then summary. The last Next below is Finish.
    ClickNext(wizard);
    ClickNext(wizard);
    EXPECT_EQ(wizard.CurrentPageKind(), TPageKind::Summary);
    ClickNext(wizard);
    driven = true;
    return static_cast<int>(QDialog::Accepted);
  };
  QTest::mouseClick(list.findChild<QPushButton*>(u"btnModify"_s), Qt::LeftButton);
  ASSERT_TRUE(driven);
  EXPECT_TRUE(FDesk.Dialogs().AllAsked());
  // The renamed task replaces "Main in", and the list keeps the edited task selected under its new
  // name.
  EXPECT_EQ(names(), (QStringList{u"Main in half-hourly"_s, u"Main night"_s}));
  EXPECT_EQ(list.TaskList()->currentItem()->text(0), u"Main in half-hourly"_s);
  EXPECT_EQ(FScheduler.FindTask(u"Main in half-hourly"_s)->Task.Schedule.RepeatEvery, 1800);
  EXPECT_FALSE(QFile::exists(TaskSecretsFile(u"Main in"_s))) << "the old task's secrets went too";

  // Clearing the recorded calls leaves only what Run does.
  FSystemctl.Calls.clear();
  QTest::mouseClick(list.findChild<QPushButton*>(u"btnRun"_s), Qt::LeftButton);
  EXPECT_TRUE(FSystemctl.CallTexts().contains(
      u"start --no-block "_s +
      TSystemdTaskScheduler::UnitName(u"Main in half-hourly"_s, u".service"_s)));
  // Run reports the start in the status label.
  EXPECT_EQ(list.findChild<QLabel*>(u"lblStatus"_s)->text(), u"Started \"Main in half-hourly\"."_s);

  // Only the second task is selected, and answering no to the question must leave both tasks in
  // place.
  list.TaskList()->clearSelection();
  list.TaskList()->topLevelItem(1)->setSelected(true);
  FDesk.Dialogs().ExpectQuestion(u"Are you sure you want to delete the selected task(s)?"_s, false);
  QTest::mouseClick(list.findChild<QPushButton*>(u"btnDelete"_s), Qt::LeftButton);
  EXPECT_EQ(names().size(), 2) << "No deletes nothing";
  // With everything selected and yes answered, both shown tasks go. Modify is then disabled
  // because nothing is listed.
  list.TaskList()->selectAll();
  FDesk.Dialogs().ExpectQuestion(u"Are you sure you want to delete the selected task(s)?"_s, true);
  QTest::mouseClick(list.findChild<QPushButton*>(u"btnDelete"_s), Qt::LeftButton);
  EXPECT_TRUE(FDesk.Dialogs().AllAsked());
  EXPECT_EQ(names(), QStringList());
  EXPECT_FALSE(list.findChild<QPushButton*>(u"btnModify"_s)->isEnabled());
  // DeleteTasks with no listed task only shows a message.
  FDesk.Dialogs().ExpectMessage(u"There are no tasks to delete."_s);
  list.DeleteTasks();
  // The other database's task stays: deleting only acts on the tasks the list showed.
  ASSERT_EQ(FScheduler.Tasks().size(), 1u);
  EXPECT_EQ(FScheduler.Tasks().front().Task.Name, u"Elsewhere"_s);
}

// An existing task's exact name is taken only after the person agrees to replace the task; a
// name that differs only in case is that task, replaced without asking (under its own name).
TEST_F(TaskWizardSystemdTest, TheNamePageAsksBeforeReplacingATask) {
  auto params = CreateSync<TSyncInParams>(&FDesk.SyncParent());
  params->SetFileNameDir(FOutbox.path() + u'/');
  auto transfer = CreateSync<TSyncFromFile>(&FDesk.SyncParent());
  const TSyncCommandLineWriter writer(params.get(), &FDesk.Log(), transfer.get(), FDB.get());
  // The existing task repeats every quarter hour, so the replaced one can be told apart by its
  // schedule.
  FScheduler.SaveTask(PrepareTask(FScheduler, u"Main in"_s,
                                  test::EveryQuarterHour("2026-03-02T06:00:00", 0), writer));

  std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenTaskWizard(FScheduler);
  Type(Child<QLineEdit>(*wizard, u"edtTaskName"_s), u"Main in"_s);
  // Answering no to replacing the task is followed by a request for a unique name, and the wizard
  // stays on the name page.
  FDesk.Dialogs().ExpectQuestion(
      u"A task with the name \"Main in\" already exists.  Do you want to replace it?"_s, false);
  FDesk.Dialogs().ExpectMessage(u"Please enter a unique name for this task."_s);
  ClickNext(*wizard);
  EXPECT_EQ(wizard->CurrentPageKind(), TPageKind::TaskName);
  // Answering yes lets the wizard go on with the taken name.
  FDesk.Dialogs().ExpectQuestion(u"already exists"_s, true);
  ClickNext(*wizard);
  EXPECT_EQ(wizard->CurrentPageKind(), TPageKind::TaskOperation);
  // Back on the name page, the name is changed again.
  ClickPrevious(*wizard);

  // A name that differs only in case raises no question; AllAsked below shows that nothing beyond
  // the expected dialogs was needed.
  Type(Child<QLineEdit>(*wizard, u"edtTaskName"_s), u"MAIN IN"_s);
  ToSchedulePage(*wizard);
  ClickNext(*wizard);
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
  ClickNext(*wizard);
  EXPECT_TRUE(FDesk.Dialogs().AllAsked());
  const std::vector<TTaskListing> tasks = FScheduler.Tasks();
  // Still one task. It keeps the existing name, but the schedule is the wizard's default daily
  // one, whose RepeatEvery is 0.
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks.front().Task.Name, u"Main in"_s);
  EXPECT_EQ(tasks.front().Task.Schedule.RepeatEvery, 0) << "replaced by the wizard's schedule";
}

// The main window's "Scheduled Tasks" opens the list of the open database.
TEST_F(TaskWizardSystemdTest, TheMainWindowOpensTheTaskList) {
  TfmMain window(FDesk.Context());
  // The window makes its scheduler through this hook, so the list it opens uses the private unit
  // folder and the recording runner.
  window.MakeScheduler = [this] {
    return std::make_unique<TSystemdTaskScheduler>(TSystemdSchedulerOptions{
        TSystemdTaskScheduler::DefaultUnitFolder(), u"systemctl"_s, &FSystemctl});
  };
  QString opened;
  // Records the title of the dialog the window would run, instead of showing it.
  window.ExecDialog = [&opened](QDialog& dialog) {
    opened = dialog.windowTitle();
    return static_cast<int>(QDialog::Accepted);
  };
  // The database is handed to the window, which leaves FDB empty for the rest of the test.
  window.SetDBInfo(std::move(FDB));
  window.show();
  // The Scheduled Tasks button must be visible and enabled with a database open before it is
  // clicked.
  QPushButton* button = window.OperationButton(TOperationButton::ScheduledTasks);
  ASSERT_TRUE(button->isVisible());
  ASSERT_TRUE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(opened, u"Sync Scheduled Tasks"_s);
}

}  // namespace
}  // namespace qvpsync
