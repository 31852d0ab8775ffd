// The activation, Initial Sync Out and Initial Sync In wizards driven as a person drives them on
// real databases: activating a prepared database with an Initial Sync Out to a file, then making
// the copy from that file (the audit finds the two in step); the refusals of Initial Sync In; the
// checks of the new-databases and server-password pages; the retry of a seeding whose upload the
// service refused, against the real service; the offer of a task for the copy about to be seeded.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <functional>

#include <gtest/gtest.h>

#include "DesktopSites.h"
#include "FaultProxy.h"
#include "ServiceFixture.h"
#include "UiTestHelpers.h"
#include "desktop/DatabaseView.h"
#include "desktop/InitialSyncNavControllers.h"
#include "initialsync/InitialSyncOutController.h"
#include "initialsync/InitialSyncOutParams.h"
#include "startup/SecretsFile.h"
#include "support/Printers.h"
#include "support/RunBinary.h"
#include "tasks/SchedulerFixture.h"
#include "tasks/SystemdTaskScheduler.h"
#include "ui/SyncWizards.h"
#include "ui/fmMain.h"
#include "ui/fmSyncSchedTasks.h"
#include "ui/frSummary.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::Child;
using test::ClickNext;
using test::FinishAndWait;
using test::Type;

// Scheduled tasks as systemd units in a private XDG_CONFIG_HOME, systemctl recorded (no user's
// service manager runs here).
struct TPrivateScheduler {
  QTemporaryDir Config;
  test::TScopedEnv Xdg{"XDG_CONFIG_HOME", Config.path()};
  test::TRecordingRunner Systemctl;

  std::function<std::unique_ptr<TTaskScheduler>()> Maker() {
    return [this] {
      return std::make_unique<TSystemdTaskScheduler>(TSystemdSchedulerOptions{
          TSystemdTaskScheduler::DefaultUnitFolder(), u"systemctl"_s, &Systemctl});
    };
  }
};

class InitialSyncWizardsTest : public test::TDesktopSitesTest {
protected:
  InitialSyncWizardsTest() : TDesktopSitesTest({u"CVOFF"_s}) {}

  void SetUp() override {
    TDesktopSitesTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_TRUE(FOut.isValid());
  }

  static QStringList Summary(const TfmSyncBaseBuilder& wizard) {
    return static_cast<TfrSummary*>(wizard.CurrentPage())->Lines();
  }

  QString Identity(int guidNo) {
    return Rows(DbPath(),
                u"SELECT ISACTIVE, COALESCE(CONTACTNAME, ''), DBTITLE FROM SYNCDBGUID WHERE "
                u"SYNCDBGUIDNO=%1"_s.arg(guidNo))
        .value(0);
  }

  int Audit(const QString& copy) {
    test::TBinaryRunner audit{QString::fromUtf8(QVPSYNC_AUDIT_PATH)};
    // What Initial Sync In changes at the copy by design: the checksum it proved, its own
    // identity row's time, and the invoice numbering, which stays with the primary.
    const test::TBinaryRun run = audit.Run(
        {u"--user"_s, u"SYSDBA"_s, u"--password"_s, SysdbaPassword(), u"--ignore"_s,
         u"SYNCDBGUID.INITCHECKSUM,SYNCDBGUID.SYNCMODDATETIME,BRANCH.QVPINVOICENEXTNO,"
         u"BRANCH.QVPREFUNDINVOICENEXTNO,BRANCH.VOUCHERINVOICENEXTNO"_s,
         DbPath(), copy});
    EXPECT_EQ(run.ExitCode, 0) << (run.StandardOutput + run.StandardError).toStdString();
    return run.ExitCode;
  }

  // A service store with the logins "head" (the primary's, registered for it) and "branch",
  // both with the password "pw".
  void PrepareServiceStore(test::TSqliteStore& store) {
    ASSERT_EQ(test::RunServiceAdmin(store.Url(), {u"add-user"_s, u"head"_s}, "pw\n"), 0);
    ASSERT_EQ(test::RunServiceAdmin(store.Url(), {u"add-user"_s, u"branch"_s}, "pw\n"), 0);
    const QString primaryGuid =
        Rows(DbPath(), u"SELECT DBGUID FROM SYNCDBGUID WHERE SYNCDBGUIDNO = 1"_s).value(0);
    ASSERT_EQ(test::RunServiceAdmin(store.Url(), {u"register-database"_s, primaryGuid,
                                                  u"--user"_s, u"head"_s}),
              0);
  }
  // "branch" asks "head" for an initial sync file.
  static void RequestSeeding(test::TSqliteStore& store) {
    ASSERT_EQ(test::RunServiceAdmin(store.Url(), {u"create-initial-sync-request"_s, u"--user"_s,
                                                  u"head"_s, u"--remote-user"_s, u"branch"_s,
                                                  u"--path-no"_s, u"1"_s}),
              0);
  }
  // The web-service page filled for "head" at endpoint.
  static void FillWebService(TfmSyncBaseBuilder& wizard, const QUrl& endpoint) {
    ASSERT_EQ(wizard.CurrentPageKind(), TPageKind::WebService);
    QTest::mouseClick(Child<QPushButton>(wizard, u"btnAdvanced"_s), Qt::LeftButton);
    Type(Child<QLineEdit>(wizard, u"edtURL"_s), endpoint.toString());
    Type(Child<QLineEdit>(wizard, u"edtUserName"_s), u"head"_s);
    Type(Child<QLineEdit>(wizard, u"edtPassword"_s), u"pw"_s);
    Type(Child<QLineEdit>(wizard, u"edtVerify"_s), u"pw"_s);
  }

  QTemporaryDir FOut;
};

// A prepared database made the primary "MAIN" with one copy's file written at once; the file made
// into the copy elsewhere; the two in step. Initial Sync In onto a database that exists is refused
// in a box and changes nothing.
TEST_F(InitialSyncWizardsTest, ActivateWithInitialSyncOutThenInitialSyncInMakesTheCopy) {
  AsAgent(DbPath(), {u"INSERT INTO PROFILE (PROFILENO, LASTNAME, INTERFACEID) VALUES (911, "
                     u"'Seeded', 'IF-S1')"_s});
  const QString isoFile = FOut.filePath(u"Branch_Office.tis"_s);
  {
    std::unique_ptr<TSyncIB> db = OpenSite(DbPath());
    std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindSyncActivate, *db);
    EXPECT_EQ(wizard->windowTitle(), u" Sync Activate Wizard"_s);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::SyncActivate);
    EXPECT_EQ(Child<QLineEdit>(*wizard, u"edtDBTitle"_s)->text(), u"Primary"_s);
    Type(Child<QLineEdit>(*wizard, u"edtDBTitle"_s), QString());
    FDesk.Dialogs().ExpectMessage(u"Please enter a Name for your Database"_s);
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::SyncActivate);
    Type(Child<QLineEdit>(*wizard, u"edtDBTitle"_s), u"Main"_s);
    Child<QCheckBox>(*wizard, u"cbInitialSyncOut"_s)->click();
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::InitialSyncOut);
    EXPECT_EQ(wizard->NavController()->GetProcessTitle(), u"Sync Activate/Initial Sync Out"_s);
    // The one row: the list and its Remove button show only with two.
    EXPECT_TRUE(Child<QTreeWidget>(*wizard, u"lvNewDatabases"_s)->isHidden());
    EXPECT_TRUE(Child<QPushButton>(*wizard, u"btnRemoveDatabase"_s)->isHidden());

    // The name proposes the file: the temporary folder, the name made safe, ".tis".
    Type(Child<QLineEdit>(*wizard, u"edtDestDatabaseName"_s), u"main"_s);
    EXPECT_EQ(Child<QLineEdit>(*wizard, u"edtISOFileName"_s)->text(),
              QDir::tempPath() + u"/main.tis"_s);
    FDesk.Dialogs().ExpectMessage(u"Destination Database Name must be unique."_s);
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::InitialSyncOut);
    Type(Child<QLineEdit>(*wizard, u"edtISOFileName"_s), FOut.filePath(u"x.tis"_s));
    Type(Child<QLineEdit>(*wizard, u"edtDestDatabaseName"_s), u"Branch Office"_s);
    EXPECT_EQ(Child<QLineEdit>(*wizard, u"edtISOFileName"_s)->text(), isoFile);
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::TransferMethod);
    Child<QRadioButton>(*wizard, u"rbMethodSavetoFile"_s)->click();
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
    const QStringList summary = Summary(*wizard);
    for (const QString& line : {u"    My Database Name: MAIN"_s, u"** For Database"_s,
                                u"    Destination Database Name: BRANCH OFFICE"_s,
                                u"    Initial Sync Out File Name: "_s + isoFile})
      EXPECT_TRUE(summary.contains(line)) << line.toStdString() << "\n"
                                          << summary.join(u'\n').toStdString();
    EXPECT_FALSE(summary.contains(u"** Sync Activation ONLY"_s));

    FDesk.Dialogs().ExpectQuestion(
        u"Sync Activate/Initial Sync Out Complete.  Do You Want to Close the Window?"_s, false);
    FinishAndWait(*wizard);
    EXPECT_TRUE(FDesk.Dialogs().AllAsked()) << FDesk.Dialogs().AskedTexts().join(u'\n').toStdString();
    EXPECT_EQ(wizard->LastExitCode(), 6);
    EXPECT_TRUE(wizard->close());
  }
  EXPECT_EQ(Identity(1), u"Y||MAIN"_s);
  EXPECT_EQ(Identity(2), u"Y||BRANCH OFFICE"_s);
  ASSERT_TRUE(QFile::exists(isoFile));

  // Onto a database that exists: refused in a box, the database as it was.
  const QStringList before = Rows(DbPath(), u"SELECT SYNCDBGUIDNO, DBTITLE FROM SYNCDBGUID"_s);
  {
    std::unique_ptr<TSyncIB> existing = NewDB(DbPath());
    std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindInitialSyncIn, *existing);
    Type(Child<QLineEdit>(*wizard, u"edtISIFileName"_s), isoFile);
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
    FDesk.Dialogs().ExpectMessage(TMessageKind::Error, u"Database already exists."_s);
    FDesk.Dialogs().ExpectMessage(TMessageKind::Error, u"Initial Sync In Completed, but with"_s);
    FinishAndWait(*wizard);
    EXPECT_TRUE(FDesk.Dialogs().AllAsked()) << FDesk.Dialogs().AskedTexts().join(u'\n').toStdString();
    EXPECT_EQ(wizard->LastExitCode(), 79);
    EXPECT_TRUE(wizard->close());
  }
  EXPECT_EQ(Rows(DbPath(), u"SELECT SYNCDBGUIDNO, DBTITLE FROM SYNCDBGUID"_s), before);

  // The copy made where no database is yet.
  const QString copyPath = MissingDatabasePath();
  FCopies << copyPath;
  {
    std::unique_ptr<TSyncIB> copy = NewDB(copyPath);
    std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindInitialSyncIn, *copy);
    EXPECT_EQ(wizard->windowTitle(), u" Initial Sync In Wizard"_s);
    FDesk.Dialogs().ExpectMessage(u"You must identify the Initial Sync In file."_s);
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::InitialSyncIn);
    FDesk.Dialogs().ExpectOpenFile(u"Initial Sync In File"_s, isoFile);
    QTest::mouseClick(Child<QPushButton>(*wizard, u"btnBrowse"_s), Qt::LeftButton);
    auto* created = Child<QLabel>(*wizard, u"lblDateCreated"_s);
    EXPECT_TRUE(created->text().startsWith(u"Created: "_s)) << created->text().toStdString();
    EXPECT_FALSE(created->property("stale").toBool()) << "made just now: blue";
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
    EXPECT_TRUE(Summary(*wizard).contains(u"    Initial Sync In File Name: "_s + isoFile));
    FDesk.Dialogs().ExpectQuestion(u"Initial Sync In Complete."_s, false);
    FinishAndWait(*wizard);
    EXPECT_TRUE(FDesk.Dialogs().AllAsked()) << FDesk.Dialogs().AskedTexts().join(u'\n').toStdString();
    EXPECT_EQ(wizard->LastExitCode(), 6);
    EXPECT_TRUE(wizard->close());
  }
  EXPECT_EQ(Rows(copyPath, u"SELECT LASTNAME FROM PROFILE WHERE INTERFACEID = 'IF-S1'"_s),
            QStringList{u"Seeded"_s});
  Audit(copyPath);
}

// A file that is no initial sync file: the run refuses it in a box and no database is made.
TEST_F(InitialSyncWizardsTest, InitialSyncInRefusesAFileThatIsNoInitialSyncFile) {
  QFile junk(FOut.filePath(u"junk.tis"_s));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("no archive at all");
  junk.close();
  const QString target = MissingDatabasePath();
  std::unique_ptr<TSyncIB> copy = NewDB(target);
  std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindInitialSyncIn, *copy);
  Type(Child<QLineEdit>(*wizard, u"edtISIFileName"_s), junk.fileName());
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
  FDesk.Dialogs().ExpectMessage(TMessageKind::Error, QString());
  FDesk.Dialogs().ExpectMessage(TMessageKind::Error, u"Initial Sync In Completed, but with"_s);
  FinishAndWait(*wizard);
  EXPECT_TRUE(FDesk.Dialogs().AllAsked()) << FDesk.Dialogs().AskedTexts().join(u'\n').toStdString();
  EXPECT_NE(wizard->LastExitCode(), 6);
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_TRUE(wizard->close());
}

// Two new databases: the page's own checks, then straight to the summary (no method page).
TEST_F(InitialSyncWizardsTest, TwoNewDatabasesAreCheckedAndSkipTheMethodPage) {
  Activate();
  std::unique_ptr<TSyncIB> primary = OpenSite(DbPath());
  std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindInitialSyncOut, *primary);
  EXPECT_EQ(wizard->windowTitle(), u" Initial Sync Out Wizard"_s);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::InitialSyncOut) << "no identity waits";
  auto name = [&] { return Child<QLineEdit>(*wizard, u"edtDestDatabaseName"_s); };
  auto file = [&] { return Child<QLineEdit>(*wizard, u"edtISOFileName"_s); };
  auto* list = Child<QTreeWidget>(*wizard, u"lvNewDatabases"_s);
  Type(file(), FOut.filePath(u"a.tis"_s));
  Type(name(), u"Dallas"_s);
  QTest::mouseClick(Child<QPushButton>(*wizard, u"btnAddDatabase"_s), Qt::LeftButton);
  EXPECT_FALSE(list->isHidden());
  EXPECT_FALSE(Child<QPushButton>(*wizard, u"btnRemoveDatabase"_s)->isHidden());
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(name()->text(), QString()) << "the new row is focused";
  Type(name(), u"dallas"_s);
  Type(file(), FOut.filePath(u"b.tis"_s));

  struct TCheck {
    const char* Name;
    std::function<void()> Change;
    QString Message;
    int FocusedRow;
  };
  const TCheck checks[] = {
      {"names differing in case", nullptr, u"Destination Database Name must be unique."_s, 1},
      {"the same file", [&] { Type(name(), u"Austin"_s); Type(file(), FOut.filePath(u"DALLAS.tis"_s)); },
       u"Destination Database Filename must be unique."_s, 1},
      {"no file", [&] { Type(file(), QString()); },
       u"Destination Database Filename Cannot Be Blank"_s, 1},
      {"no name", [&] { Type(file(), FOut.filePath(u"b.tis"_s)); Type(name(), QString()); },
       u"Please enter a Destination Database Name"_s, 1},
      {"this database's own name",
       [&] { Type(name(), u"main"_s); list->setCurrentItem(list->topLevelItem(0)); },
       u"Destination Database Name must be unique."_s, 1},
  };
  for (const TCheck& check : checks) {
    SCOPED_TRACE(check.Name);
    if (check.Change)
      check.Change();
    FDesk.Dialogs().ExpectMessage(check.Message);
    ClickNext(*wizard);
    EXPECT_TRUE(FDesk.Dialogs().AllAsked());
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::InitialSyncOut);
    EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), check.FocusedRow);
  }
  Type(name(), u"Austin"_s);
  EXPECT_EQ(list->topLevelItem(1)->text(0), u"Austin"_s);
  EXPECT_EQ(list->topLevelItem(1)->text(1), FOut.filePath(u"Austin.tis"_s));
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
  const QStringList summary = Summary(*wizard);
  EXPECT_TRUE(summary.contains(u"** For Databases"_s));
  EXPECT_TRUE(summary.contains(u"    Destination Database Name: AUSTIN"_s));
  auto* nav = static_cast<TBaseInitialSyncOutNavController*>(wizard->NavController());
  ASSERT_EQ(nav->GetISOParams()->NewISODatabases().size(), 2u);
  EXPECT_EQ(nav->GetISOParams()->NewISODatabases()[1]->ISOFileName(), FOut.filePath(u"Austin.tis"_s));
  EXPECT_EQ(nav->DeliveryChoice().Chosen, u"Save to File"_s);

  // Back, and one of the two removed: the list hides again.
  QTest::mouseClick(wizard->findChild<QPushButton*>(u"btnPrevious"_s), Qt::LeftButton);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::InitialSyncOut);
  QTest::mouseClick(Child<QPushButton>(*wizard, u"btnRemoveDatabase"_s), Qt::LeftButton);
  EXPECT_EQ(list->topLevelItemCount(), 1);
  EXPECT_TRUE(list->isHidden());
  FDesk.Dialogs().ExpectQuestion(u"Do you want to cancel Initial Sync Out?"_s, true);
  EXPECT_TRUE(wizard->close());
}

// The database keeps its own users: the server's SYSDBA password is asked for and checked with
// the server before the method page.
class TPasswordAskingNav final : public TInitialSyncOutNavController {
public:
  using TInitialSyncOutNavController::TInitialSyncOutNavController;
  bool IsServerPasswordNeeded() const override { return true; }
};

TEST_F(InitialSyncWizardsTest, TheServerPasswordPageChecksThePasswordWithTheServer) {
  Activate();
  std::unique_ptr<TSyncIB> primary = OpenSite(DbPath());
  auto wizard = std::make_unique<TfmSyncOutInWizard>(true, FDesk.Context(), *primary);
  wizard->SetNavController(std::make_unique<TPasswordAskingNav>(FDesk.Context(), *primary));
  wizard->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
  Type(Child<QLineEdit>(*wizard, u"edtDestDatabaseName"_s), u"Branch"_s);
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::ServerPwd);
  auto* password = Child<QLineEdit>(*wizard, u"edtPassword"_s);
  auto* confirm = Child<QLineEdit>(*wizard, u"edtConfirmPassword"_s);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  struct TCase {
    QString Password;
    QString Confirm;
    QString Message;
  };
  const TCase cases[] = {
      {QString(), QString(), u"Password cannot be blank."_s},
      {u"x"_s, QString(), u"Confirm Password cannot be blank."_s},
      {u"x"_s, u"y"_s, u"Confirm Password does not equal Password."_s},
      {u"wrong-password"_s, u"wrong-password"_s, u"Server Passwordt is invalid."_s},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message.toStdString());
    Type(password, c.Password);
    Type(confirm, c.Confirm);
    FDesk.Dialogs().ExpectMessage(c.Message);
    ClickNext(*wizard);
    EXPECT_TRUE(FDesk.Dialogs().AllAsked());
    EXPECT_EQ(wizard->CurrentPageKind(), TPageKind::ServerPwd);
  }
  Type(password, SysdbaPassword());
  Type(confirm, SysdbaPassword());
  ClickNext(*wizard);
  EXPECT_EQ(wizard->CurrentPageKind(), TPageKind::TransferMethod) << "one new database";
  EXPECT_EQ(primary->StoredServerPassword(), SysdbaPassword());
  FDesk.Dialogs().ExpectQuestion(u"Do you want to cancel Initial Sync Out?"_s, true);
  EXPECT_TRUE(wizard->close());
}

// Seeding through the web service: the service refuses the upload, the identity waits inactive
// with its file; the next wizard starts on the choice, and the retry sends the file again and
// makes the identity active.
TEST_F(InitialSyncWizardsTest, RetryAfterARefusedUploadReactivatesTheCopy) {
  Activate();
  test::TSqliteStore store;
  PrepareServiceStore(store);
  test::TServiceProcess service(store.Url());
  const QString isoFile = FOut.filePath(u"Annex.tis"_s);
  {
    test::TFaultProxy proxy(service.Endpoint());
    std::unique_ptr<TSyncIB> primary = OpenSite(DbPath());
    std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindInitialSyncOut, *primary);
    Type(Child<QLineEdit>(*wizard, u"edtISOFileName"_s), isoFile);
    Type(Child<QLineEdit>(*wizard, u"edtDestDatabaseName"_s), u"Annex"_s);
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::TransferMethod);
    ClickNext(*wizard);
    FillWebService(*wizard, proxy.Endpoint());
    // No request on the service yet: the export test keeps the wizard on the page.
    FDesk.Dialogs().ExpectMessage(
        u"There is no request for an Initial Sync Out File to this Web Service for your login"_s);
    ClickNext(*wizard);
    EXPECT_TRUE(FDesk.Dialogs().AllAsked());
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::WebService);
    RequestSeeding(store);
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::CreateScheduledTask);
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
    // The service refuses the upload: it no longer finds the request (each of the three tries).
    proxy.Script(u"GetInitialSyncOutRequest"_s, test::TFault{test::TFault::TKind::Code, 5, 0}, 3);
    FDesk.Dialogs().ExpectMessage(TMessageKind::Error, u"Initial Sync Out Completed, but with"_s);
    FinishAndWait(*wizard);
    EXPECT_TRUE(FDesk.Dialogs().AllAsked()) << FDesk.Dialogs().AskedTexts().join(u'\n').toStdString();
    EXPECT_EQ(wizard->LastExitCode(), ISOTransferFailedMsgNo);
    EXPECT_TRUE(wizard->close());
  }
  EXPECT_EQ(Identity(2), u"N|ERROR during InitSyncOut Transfer|ANNEX"_s);
  ASSERT_TRUE(QFile::exists(isoFile));

  std::unique_ptr<TSyncIB> primary = OpenSite(DbPath());
  std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindInitialSyncOut, *primary);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::InitialSyncOutOptions);
  Child<QRadioButton>(*wizard, u"rbOptionRetrysendinganInitialSyncOutfile"_s)->click();
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::SyncRetryISO);
  EXPECT_EQ(wizard->windowTitle(), u" Initial Sync Out Wizard"_s);
  EXPECT_EQ(wizard->NavController()->GetProcessTitle(), u"Initial Sync Out Retry"_s);
  // A file that is no initial sync file is refused with the reasons.
  const QString junk = FOut.filePath(u"junk.tis"_s);
  {
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an archive");
  }
  Type(Child<QLineEdit>(*wizard, u"edtISOFileName"_s), junk);
  FDesk.Dialogs().ExpectMessage(u"This file is invalid for the following reasons: "_s);
  ClickNext(*wizard);
  EXPECT_TRUE(FDesk.Dialogs().AllAsked());
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::SyncRetryISO);
  FDesk.Dialogs().ExpectOpenFile(u"Initial Sync Out File"_s, isoFile);
  QTest::mouseClick(Child<QPushButton>(*wizard, u"btnBrowse"_s), Qt::LeftButton);
  EXPECT_EQ(Child<QLineEdit>(*wizard, u"edtDestDatabaseName"_s)->text(), u"ANNEX"_s);
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::TransferMethod);
  EXPECT_EQ(wizard->CurrentPage()->findChild<QRadioButton*>(u"rbMethodSavetoFile"_s), nullptr)
      << "the retry goes by the web service only";
  ClickNext(*wizard);
  RequestSeeding(store);
  FillWebService(*wizard, service.Endpoint());
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
  const QStringList summary = Summary(*wizard);
  EXPECT_TRUE(summary.contains(u"** Retry sending an Initial Sync Out file"_s));
  EXPECT_TRUE(summary.contains(u"    Destination Database Name: ANNEX"_s));
  FDesk.Dialogs().ExpectQuestion(u"Initial Sync Out Retry Complete."_s, false);
  FinishAndWait(*wizard);
  EXPECT_TRUE(FDesk.Dialogs().AllAsked()) << FDesk.Dialogs().AskedTexts().join(u'\n').toStdString();
  EXPECT_EQ(wizard->LastExitCode(), 6);
  EXPECT_EQ(Identity(2), u"Y||ANNEX"_s);
  EXPECT_TRUE(wizard->close());
}

// After the web service, the Initial Sync Out wizard offers a task for the ongoing sync: the page
// shows the number the new database will receive, and "Create Task" opens the task list, whose
// wizard (opened at once, the list being empty) offers the new database as a receiver before it
// exists; the task it saves sends to that number.
TEST_F(InitialSyncWizardsTest, TheTaskPageMakesATaskForTheDatabaseAboutToBeSeeded) {
  Activate();
  test::TSqliteStore store;
  PrepareServiceStore(store);
  RequestSeeding(store);
  test::TServiceProcess service(store.Url());
  TPrivateScheduler scheduler;
  ASSERT_TRUE(scheduler.Config.isValid());
  const auto makeScheduler = scheduler.Maker();

  std::unique_ptr<TSyncIB> primary = OpenSite(DbPath());
  std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindInitialSyncOut, *primary);
  Type(Child<QLineEdit>(*wizard, u"edtISOFileName"_s), FOut.filePath(u"Annex.tis"_s));
  Type(Child<QLineEdit>(*wizard, u"edtDestDatabaseName"_s), u"Annex"_s);
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::TransferMethod);
  ClickNext(*wizard);
  FillWebService(*wizard, service.Endpoint());
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::CreateScheduledTask);
  // MAIN is 1 (the generator's value): the copy will be 2.
  auto* numbers = Child<QTreeWidget>(*wizard, u"lvExpectedNumbers"_s);
  ASSERT_EQ(numbers->topLevelItemCount(), 1);
  EXPECT_EQ(numbers->topLevelItem(0)->text(0), u"2"_s);
  EXPECT_EQ(numbers->topLevelItem(0)->text(1), u"ANNEX"_s);

  auto& window = static_cast<TfmSyncOutInWizard&>(*wizard);
  window.MakeScheduler = makeScheduler;
  bool taskWizardDone = false;
  // The task wizard as a person goes through it: a Sync Out to the copy, every day.
  auto driveTaskWizard = [&](TfmSyncBaseBuilder& task) {
    task.show();
    ASSERT_EQ(task.CurrentPageKind(), TPageKind::TaskName);
    Type(Child<QLineEdit>(task, u"edtTaskName"_s), u"Annex out"_s);
    ClickNext(task);
    Child<QRadioButton>(task, u"rbSyncOut"_s)->click();
    ClickNext(task);
    Child<QRadioButton>(task, u"rbMethodSavetoFile"_s)->click();
    ClickNext(task);
    ASSERT_EQ(task.CurrentPageKind(), TPageKind::SyncOutAgency);
    auto* receivers = Child<QTreeWidget>(task, u"lvReceivers"_s);
    ASSERT_EQ(receivers->topLevelItemCount(), 1);
    EXPECT_EQ(receivers->topLevelItem(0)->text(0), u"2"_s);
    EXPECT_EQ(receivers->topLevelItem(0)->text(1), u"ANNEX"_s);
    Child<QRadioButton>(task, u"rbSpecificDatabase"_s)->click();
    receivers->setCurrentItem(receivers->topLevelItem(0));
    ClickNext(task);
    ASSERT_EQ(task.CurrentPageKind(), TPageKind::SyncOutStart);
    ClickNext(task);
    Type(Child<QLineEdit>(task, u"edtDirectory"_s), FOut.path());
    ClickNext(task);
    ASSERT_EQ(task.CurrentPageKind(), TPageKind::TaskSchedule);
    Child<QRadioButton>(task, u"rbDaily"_s)->click();
    ClickNext(task);
    ASSERT_EQ(task.CurrentPageKind(), TPageKind::TaskAccount);
    ClickNext(task);
    ASSERT_EQ(task.CurrentPageKind(), TPageKind::Summary);
    ClickNext(task);
    EXPECT_FALSE(task.isVisible()) << "Finish closes the task wizard";
    taskWizardDone = true;
  };
  QWidget* listParent = nullptr;
  window.ExecDialog = [&](QDialog& dialog) {
    auto* list = qobject_cast<TfmSyncSchedTasks*>(&dialog);
    if (!list) {
      ADD_FAILURE() << "not the task list: " << dialog.objectName().toStdString();
      return static_cast<int>(QDialog::Rejected);
    }
    listParent = list->parentWidget();
    list->ExecDialog = [&](QDialog& task) {
      driveTaskWizard(static_cast<TfmSyncBaseBuilder&>(task));
      return static_cast<int>(QDialog::Accepted);
    };
    list->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return taskWizardDone; }, 10000))
        << "the empty list opened no wizard";
    EXPECT_EQ(list->ShownTasks().size(), 1u);
    list->accept();
    return static_cast<int>(QDialog::Accepted);
  };
  QTest::mouseClick(Child<QPushButton>(*wizard, u"btnCreateTask"_s), Qt::LeftButton);
  EXPECT_TRUE(taskWizardDone);
  EXPECT_EQ(listParent, wizard.get()) << "the list belongs to the wizard window";
  EXPECT_TRUE(FDesk.Dialogs().AllAsked()) << FDesk.Dialogs().AskedTexts().join(u'\n').toStdString();

  const std::optional<TTaskListing> saved = makeScheduler()->FindTask(u"Annex out"_s);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->Task.Arguments.contains(u"TOGUIDNO:2"_s))
      << saved->Task.Arguments.join(u' ').toStdString();
  EXPECT_TRUE(QFile::exists(TSystemdTaskScheduler::DefaultUnitFolder() + u'/' +
                            TSystemdTaskScheduler::UnitName(u"Annex out"_s, u".timer"_s)));
  // Nothing was seeded yet: the wizard goes on to its summary.
  ClickNext(*wizard);
  EXPECT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
  EXPECT_EQ(Rows(DbPath(), u"SELECT COUNT(*) FROM SYNCDBGUID"_s).value(0), u"1"_s);
}

// The sibling edition's one page: it takes the web-service login of an earlier task of this
// program (its password from that task's secrets file), checks its fields, and its Next tests the
// export, creates the daily task that runs Sync In & Out with every partner each 30 minutes (its
// password only in its own secrets file) and seeds the one new database through the service.
TEST_F(InitialSyncWizardsTest, TheSiblingEditionsPageCreatesItsTaskAndSeedsTheCopy) {
  Activate();
  test::TSqliteStore store;
  PrepareServiceStore(store);
  RequestSeeding(store);
  test::TServiceProcess service(store.Url());
  TPrivateScheduler scheduler;
  ASSERT_TRUE(scheduler.Config.isValid());
  const auto makeScheduler = scheduler.Maker();
  {
    TScheduledTask earlier;
    earlier.Name = u"Old sync"_s;
    earlier.Program = QCoreApplication::applicationFilePath();
    earlier.Arguments = {u"AUTO"_s, u"SYNCOP:IN"_s, u"WSUSERNAME:head"_s,
                         u"SECRETSFILE:"_s + TaskSecretsFile(earlier.Name)};
    earlier.Schedule.Start = QDateTime::currentDateTime();
    earlier.Secrets.WSPassword = u"pw"_s;
    makeScheduler()->SaveTask(earlier);
  }

  std::unique_ptr<TSyncIB> primary = OpenSite(DbPath());
  std::unique_ptr<TfmSyncBaseBuilder> wizard = MakeWizardForm(
      WizardKindVellInitialSyncOut, FDesk.Context(), *primary, nullptr, makeScheduler);
  wizard->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::VellInitialSyncOut);
  EXPECT_EQ(wizard->windowTitle(), u" Vell Initial Sync Out Wizard"_s);
  EXPECT_EQ(Child<QLineEdit>(*wizard, u"edtDestDatabaseName"_s)->text(), u"VellQVO"_s);
  EXPECT_EQ(Child<QLineEdit>(*wizard, u"edtISOFileName"_s)->text(),
            QDir::tempPath() + u"/VellQVO.tis"_s);
  EXPECT_EQ(Child<QLineEdit>(*wizard, u"edtTaskName"_s)->text(), u"VellQVO-Sync"_s);
  EXPECT_EQ(Child<QLineEdit>(*wizard, u"edtUserName"_s)->text(), u"head"_s);
  EXPECT_EQ(Child<QLineEdit>(*wizard, u"edtPassword"_s)->text(), u"pw"_s);
  EXPECT_EQ(Child<QLineEdit>(*wizard, u"edtVerify"_s)->text(), u"pw"_s);
  EXPECT_TRUE(Child<QCheckBox>(*wizard, u"cbCreateTask"_s)->isChecked());

  // Typing the name proposes the file and the task name.
  Type(Child<QLineEdit>(*wizard, u"edtISOFileName"_s), FOut.filePath(u"x.tis"_s));
  Type(Child<QLineEdit>(*wizard, u"edtDestDatabaseName"_s), u"Annex"_s);
  EXPECT_EQ(Child<QLineEdit>(*wizard, u"edtISOFileName"_s)->text(), FOut.filePath(u"Annex.tis"_s));
  EXPECT_EQ(Child<QLineEdit>(*wizard, u"edtTaskName"_s)->text(), u"Annex-Sync"_s);

  struct TCheckCase {
    const char* Field;
    QString Typed;
    QString Message;
  };
  const TCheckCase cases[] = {
      {"edtDestDatabaseName", u" "_s, u"Please enter a Destination Database Name"_s},
      {"edtVerify", u"wp"_s, u"Confirm Password does not equal Password."_s},
      {"edtPassword", u""_s, u"Confirm Password does not equal Password."_s},
      {"edtISOFileName", u"Annex.tis"_s, u"Destination Database Filename Cannot Be Blank"_s},
      {"edtTaskName", u" "_s, u"Invalid Scheduled Task Name"_s},
      {"edtTaskName", u"OLD SYNC"_s,
       u"Task Name Exists. Please enter unique Task Name or uncheck Creat Scheduled Task"_s},
      {"edtURL", u""_s, u"Webservice URL cannot be blank"_s},
  };
  for (const TCheckCase& c : cases) {
    auto* field = Child<QLineEdit>(*wizard, QString::fromLatin1(c.Field));
    const QString kept = field->text();
    Type(field, c.Typed);
    FDesk.Dialogs().ExpectMessage(c.Message);
    ClickNext(*wizard);
    EXPECT_TRUE(FDesk.Dialogs().AllAsked()) << c.Field;
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::VellInitialSyncOut) << c.Field;
    EXPECT_TRUE(field->hasFocus()) << c.Field;
    Type(field, kept);
  }
  Type(Child<QLineEdit>(*wizard, u"edtURL"_s), service.Endpoint().toString());
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
  const QStringList summary = Summary(*wizard);
  for (const QString& line : {u"    Destination Database Name: Annex"_s,
                              u"    Initial Sync Out File Name: "_s + FOut.filePath(u"Annex.tis"_s),
                              u"** Vell Web Service Settings:"_s, u"    User Name: head"_s,
                              u"    Task Name: Annex-Sync"_s})
    EXPECT_TRUE(summary.contains(line)) << line.toStdString() << "\n"
                                        << summary.join(u'\n').toStdString();

  // The task exists from the page's Next on: every day, each 30 minutes, no password in it.
  const std::optional<TTaskListing> task = makeScheduler()->FindTask(u"Annex-Sync"_s);
  ASSERT_TRUE(task.has_value());
  EXPECT_EQ(task->Task.Schedule.Kind, TScheduleKind::Daily);
  EXPECT_EQ(task->Task.Schedule.RepeatEvery, 1800);
  EXPECT_EQ(task->Task.Schedule.RepeatFor, std::optional<qint64>(86400));
  EXPECT_EQ(task->Task.Schedule.RandomDelay, 600);
  EXPECT_EQ(task->Task.Schedule.TimeLimit, 0);
  const QStringList& arguments = task->Task.Arguments;
  EXPECT_TRUE(arguments.contains(u"SYNCOP:INOUT"_s)) << arguments.join(u' ').toStdString();
  EXPECT_TRUE(arguments.contains(u"WSUSERNAME:head"_s));
  EXPECT_FALSE(arguments.filter(u"TOGUID"_s).isEmpty()) << arguments.join(u' ').toStdString();
  EXPECT_FALSE(arguments.join(u' ').contains(u"WSPASSWORD"_s));
  const QString secrets = TaskSecretsFile(u"Annex-Sync"_s);
  EXPECT_TRUE(arguments.contains(u"SECRETSFILE:"_s + secrets));
  EXPECT_EQ(test::FileMode(secrets), 0600u);
  EXPECT_EQ(ReadSecretsFile(secrets).WSPassword, u"pw"_s);

  FDesk.Dialogs().ExpectQuestion(u"Complete.  Do You Want to Close the Window?"_s, false);
  FinishAndWait(*wizard);
  EXPECT_TRUE(FDesk.Dialogs().AllAsked()) << FDesk.Dialogs().AskedTexts().join(u'\n').toStdString();
  EXPECT_EQ(wizard->LastExitCode(), 6);
  EXPECT_EQ(Identity(2), u"Y||ANNEX"_s);
  EXPECT_TRUE(wizard->close());
}

// The main window's buttons of the seeding operations and of the unresolved log open their windows;
// so does the sibling edition's.
TEST_F(InitialSyncWizardsTest, TheMainWindowOpensTheNewWindows) {
  Activate();
  TfmMain window(FDesk.Context());
  window.SetDBInfo(NewDB(DbPath()));
  ASSERT_TRUE(window.RefreshDatabase());
  window.DisplayDatabase();
  TPrivateScheduler scheduler;
  window.MakeScheduler = scheduler.Maker();
  QStringList opened;
  window.ExecDialog = [&opened](QDialog& dialog) {
    opened << dialog.objectName();
    return static_cast<int>(QDialog::Rejected);
  };
  for (const TOperationButton button :
       {TOperationButton::InitialSyncOut, TOperationButton::ViewUnresolvedLog,
        TOperationButton::VellInitialSyncOut}) {
    ASSERT_FALSE(window.OperationButton(button)->isHidden());
    ASSERT_TRUE(window.OperationButton(button)->isEnabled());
    QTest::mouseClick(window.OperationButton(button), Qt::LeftButton);
  }
  EXPECT_EQ(opened, (QStringList{u"fmInitialSyncOutWizard"_s, u"fmUnresolvedLogViewer"_s,
                                 u"fmVellInitialSyncOutWizard"_s}));
}

}  // namespace
}  // namespace qvpsync
