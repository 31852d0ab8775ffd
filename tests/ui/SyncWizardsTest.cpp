// The Sync Out and Sync In wizards driven as a person drives them, on real databases: a Sync Out
// to a directory at the primary and a Sync In of its file at the copy leave the two in step (the
// audit says so), and what each wizard built is what the command line builds; the checks that keep
// a wizard on its page; a failing run's end.
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "DesktopSites.h"
#include "UiTestHelpers.h"
#include "ServiceFixture.h"
#include "TwoSiteService.h"
#include "desktop/DesktopSettings.h"
#include "desktop/NavController.h"
#include "desktop/SyncInNavController.h"
#include "desktop/SyncOutNavController.h"
#include "desktop/SyncRefreshController.h"
#include "startup/CmdLineHelpers.h"
#include "startup/DatabaseKeys.h"
#include "startup/OperationCmdKeys.h"
#include "startup/RunCmdLine.h"
#include "startup/SyncCmdParams.h"
#include "startup/SyncFactories.h"
#include "startup/WebServiceKeys.h"
#include "support/Printers.h"
#include "support/RunBinary.h"
#include "syncin/SyncInParams.h"
#include "syncout/SyncOutParams.h"
#include "transfer/SyncFromFile.h"
#include "transfer/SyncWebService.h"
#include "ui/SyncWizards.h"
#include "ui/frProgress.h"
#include "ui/frSummary.h"
#include "ui/frSyncBase.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::Child;
using test::ClickNext;
using test::FinishAndWait;
using test::Type;

const QString BranchGuid = u"{6F1C2A40-0000-4000-8000-0000000000B2}"_s;

// Every test starts with an activated primary, a partner numbered 2 and a copy made for it at
// FCopy. FOutbox is the directory that Sync Out writes into and Sync In reads from.
class SyncWizardsTest : public test::TDesktopSitesTest {
protected:
  // CVOFF goes on the desktop's own command line. ExpectSameRunFromCommandLine allows for it by
  // setting SyncCheckValEnabled on the wizard's side.
  SyncWizardsTest() : TDesktopSitesTest({u"CVOFF"_s}) {}

  void SetUp() override {
    TDesktopSitesTest::SetUp();
    // Setup stops here when the base setup skipped or failed fatally, so nothing runs against a
    // database that was never made.
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_TRUE(FOutbox.isValid());
    Activate();
    AddIdentity(DbPath(), 2, BranchGuid, u"BRANCH"_s, false);
    FCopy = MakeCopy(2);
  }

  // Written with the command-line builders and read back by the command line's readers, the
  // wizard's objects give objects with the same settings.
  template <class TParams, class TSettingsOf>
  void ExpectSameRunFromCommandLine(TSyncNavController& nav, TSettingsOf settingsOf,
                                    const QString& expectedOp) {
    // The caller picks TParams to match the wizard kind, and the params object is cast to it.
    auto& params = static_cast<TParams&>(*nav.Params());
    // WriteRunKeys turns the database, params and transfer into command-line keys. SCOPED_TRACE
    // adds that key string to every failure below.
    const QString keys = WriteRunKeys(nav.DBInfo(), params, nav.Transfer());
    SCOPED_TRACE(keys.toStdString());
    EXPECT_TRUE(keys.contains(expectedOp));
    // The keys are parsed after a program path and AUTO, then filtered to the command-line key
    // set.
    TSyncCmdParams read(u"\"/usr/bin/qvpsync\" AUTO "_s + keys);
    read.Filter(CommandLineCmdKeys());

    // A fresh database object is filled only from the keys that were read.
    std::unique_ptr<TSyncIB> db = CreateSync<TSyncIB>(nullptr);
    ReadDatabaseCmdKeys(*db, read);
    // CVOFF came from the desktop's own command line; the builders write no such key.
    TDatabaseKeySettings wizardDb = SnapshotDatabaseKeys(nav.DBInfo());
    wizardDb.Password.clear();  // the key carries it enciphered; compared below
    wizardDb.SyncCheckValEnabled = true;
    TDatabaseKeySettings readDb = SnapshotDatabaseKeys(*db);
    // The password is compared directly here. It is then cleared in both snapshots, because the
    // key text carries it enciphered.
    EXPECT_EQ(db->Password(), nav.DBInfo().Password());
    readDb.Password.clear();
    EXPECT_EQ(readDb, wizardDb);

    // The params are read by the registered operation whose params class has the same name. If
    // none matches, readParams keeps its defaults and the comparison below fails.
    std::unique_ptr<TParams> readParams = CreateSync<TParams>(nullptr);
    for (const TOperationClasses& operation : OperationClasses())
      if (operation.Params.ClassName == readParams->ClassName())
        operation.Params.ReadCmdKeys(*readParams, read);
    // settingsOf turns a params object into a comparable value, such as SyncOutKeySettingsOf for
    // Sync Out.
    auto expected = settingsOf(params);
    expected.SyncCheckValEnabled = true;
    EXPECT_EQ(settingsOf(*readParams), expected);
    // The transfer class chosen from the keys that were read must be the one the wizard used.
    EXPECT_EQ(TransferClassForMethod(read).ClassName, nav.Transfer()->ClassName());
  }

  QStringList OutboxFiles() const {
    // Lists only the .tsf files in the outbox, sorted by name.
    return QDir(FOutbox.path()).entryList({u"*.tsf"_s}, QDir::Files, QDir::Name);
  }

  QTemporaryDir FOutbox;
  QString FCopy;
};

TEST_F(SyncWizardsTest, SyncOutToADirectoryThenSyncInAtTheCopyKeepsTheSitesInStep) {
  // An insert and an update made as the agent give Sync Out one profile to carry, including the
  // update's notes.
  AsAgent(DbPath(), {u"INSERT INTO PROFILE (PROFILENO, LASTNAME, INTERFACEID) VALUES (901, "
                     u"'Wizard', 'IF-W1')"_s,
                     u"UPDATE PROFILE SET NOTES = 'Met at the desk' WHERE PROFILENO = 901"_s});
  {
    std::unique_ptr<TSyncIB> primary = OpenSite(DbPath());
    std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindSyncOut, *primary);
    EXPECT_EQ(wizard->windowTitle(), u" Sync Out Wizard"_s);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::SyncOutAgency);
    // At a primary, the first choice is all copies, and it is already checked.
    auto* all = Child<QRadioButton>(*wizard, u"rbFirstChoice"_s);
    EXPECT_EQ(all->text(), u"All Copy Databases"_s);
    EXPECT_TRUE(all->isChecked());
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::TransferMethod);
    Child<QRadioButton>(*wizard, u"rbMethodSavetoFile"_s)->click();
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::SyncOutStart);
    EXPECT_TRUE(Child<QRadioButton>(*wizard, u"rbLastKnown"_s)->isChecked());
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Directory);
    // The directory page first proposes the system temporary directory.
    EXPECT_EQ(Child<QLineEdit>(*wizard, u"edtDirectory"_s)->text(), QDir::tempPath());
    Type(Child<QLineEdit>(*wizard, u"edtDirectory"_s), FOutbox.path());
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
    EXPECT_EQ(wizard->findChild<QPushButton*>(u"btnNext"_s)->text(), u"Fi&nish"_s);
    const QStringList summary = static_cast<TfrSummary*>(wizard->CurrentPage())->Lines();
    EXPECT_TRUE(summary.contains(u"    DB Path: "_s + DbPath()));
    EXPECT_TRUE(summary.contains(u"    All Copy Databases"_s));
    EXPECT_TRUE(summary.contains(u"    Sync Out Directory: "_s + FOutbox.path()));

    // Answering No to "close the window" keeps the wizard open, so its state after the run can be
    // checked.
    FDesk.Dialogs().ExpectQuestion(u"Sync Out Complete.  Do You Want to Close the Window?"_s,
                                   false);
    FinishAndWait(*wizard);
    EXPECT_TRUE(FDesk.Dialogs().AllAsked());
    // The run must end with exit code 6, the same code the Sync In half expects and the failing
    // run must not give. It must also leave exactly one file in the outbox.
    EXPECT_EQ(wizard->LastExitCode(), 6);
    EXPECT_EQ(OutboxFiles().size(), 1) << OutboxFiles().join(u' ').toStdString();
    // After the run, Next is hidden and Cancel becomes Close.
    EXPECT_FALSE(wizard->findChild<QPushButton*>(u"btnNext"_s)->isVisible());
    EXPECT_EQ(wizard->findChild<QPushButton*>(u"btnCancel"_s)->text(), u"&Close"_s);
    EXPECT_EQ(wizard->ProgressPage()->findChild<QLabel*>(u"lblExitStatus"_s)->text().left(15),
              u"Exit status 6: "_s);
    ExpectSameRunFromCommandLine<TSyncOutParams>(*wizard->NavController(), SyncOutKeySettingsOf,
                                                 u"SYNCOP:OUT"_s);
    // The directory used is saved in the desktop settings file under SYNCOUT / LASTSYNCOUTDIR.
    EXPECT_EQ(ReadUserSetting(FDesk.SettingsFile(), u"SYNCOUT"_s, u"LASTSYNCOUTDIR"_s),
              FOutbox.path());
    // No question is expected here, so close must succeed on its own once the run is over.
    EXPECT_TRUE(wizard->close());
  }
  {
    std::unique_ptr<TSyncIB> copy = OpenSite(FCopy);
    std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindSyncIn, *copy);
    // Sync In opens on the method page with the web service preselected.
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::TransferMethod);
    EXPECT_TRUE(Child<QRadioButton>(*wizard, u"rbMethodWebService"_s)->isChecked());
    Child<QRadioButton>(*wizard, u"rbMethodDirectory"_s)->click();
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Directory);
    Type(Child<QLineEdit>(*wizard, u"edtDirectory"_s), FOutbox.path());
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::SyncInAfter);
    // Choosing to delete the file means the outbox must be empty after the import.
    Child<QRadioButton>(*wizard, u"rbDeleteFile"_s)->click();
    ClickNext(*wizard);
    ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
    const QStringList summary = static_cast<TfrSummary*>(wizard->CurrentPage())->Lines();
    EXPECT_TRUE(summary.contains(u"    Delete file"_s)) << summary.join(u'\n').toStdString();

    FDesk.Dialogs().ExpectQuestion(u"Sync In Complete."_s, false);
    FinishAndWait(*wizard);
    EXPECT_TRUE(FDesk.Dialogs().AllAsked());
    EXPECT_EQ(wizard->LastExitCode(), 6);
    EXPECT_EQ(OutboxFiles(), QStringList()) << "deleted after Sync In";
    ExpectSameRunFromCommandLine<TSyncInParams>(*wizard->NavController(), SyncInKeySettingsOf,
                                                u"SYNCOP:IN"_s);
    EXPECT_TRUE(wizard->close());
  }
  // The primary's profile reaches the copy with both the inserted name and the updated notes. Rows
  // joins the columns with "|".
  EXPECT_EQ(Rows(FCopy, u"SELECT LASTNAME, NOTES FROM PROFILE WHERE INTERFACEID = 'IF-W1'"_s),
            QStringList{u"Wizard|Met at the desk"_s});
  test::TBinaryRunner audit{QString::fromUtf8(QVPSYNC_AUDIT_PATH)};
  // The audit binary compares the primary with the copy, and exit code 0 is what the test accepts
  // as being in step.
  const test::TBinaryRun run = audit.Run({u"--user"_s, u"SYSDBA"_s, u"--password"_s,
                                          SysdbaPassword(), DbPath(), FCopy});
  EXPECT_EQ(run.ExitCode, 0) << (run.StandardOutput + run.StandardError).toStdString();
}

// From a copy the one partner is the receiver, the start page shows where its export starts and
// the file page proposes the name the generated naming gives.
TEST_F(SyncWizardsTest, SyncOutFromACopyToItsPrimaryProposesTheFileName) {
  // A change made at the copy gives its Sync Out something to export.
  AsAgent(FCopy, {u"INSERT INTO PROFILE (PROFILENO, LASTNAME, INTERFACEID) VALUES (902, 'Copy', "
                  u"'IF-C1')"_s});
  std::unique_ptr<TSyncIB> copy = OpenSite(FCopy);
  std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindSyncOut, *copy);
  // At a copy, the first choice names the primary, MAIN, and the choice of a specific database is
  // hidden.
  EXPECT_EQ(Child<QRadioButton>(*wizard, u"rbFirstChoice"_s)->text(), u"MAIN"_s);
  EXPECT_TRUE(Child<QRadioButton>(*wizard, u"rbSpecificDatabase"_s)->isHidden());
  ClickNext(*wizard);
  auto* out = static_cast<TSyncOutNavController*>(wizard->NavController());
  // After the first page, the receiver is partner 1, the primary.
  EXPECT_EQ(out->OutParams()->ToGUIDNo(), 1);
  Child<QRadioButton>(*wizard, u"rbMethodSavetoFile"_s)->click();
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::SyncOutStart);
  // The copy has never exported, so the last-known start is change log number 0.
  EXPECT_EQ(Child<QLabel>(*wizard, u"lblLastKnown"_s)->text(),
            u"(Start at Sync Change Log number: 0)"_s);
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::File);
  const QString proposed = Child<QLineEdit>(*wizard, u"edtFileName"_s)->text();
  // The proposed name sits in the temporary directory, starts with the sender and receiver titles,
  // and ends in "(0).tsf".
  EXPECT_TRUE(proposed.startsWith(QDir::tempPath() + u"/BRANCH-to-MAIN_"_s)) << proposed.toStdString();
  EXPECT_TRUE(proposed.endsWith(u"(0).tsf"_s)) << proposed.toStdString();

  // Back to the start page: a number beyond the last known one is refused there.
  QTest::mouseClick(wizard->findChild<QPushButton*>(u"btnPrevious"_s), Qt::LeftButton);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::SyncOutStart);
  // With no export yet, the option to start at a chosen change log number is disabled.
  EXPECT_FALSE(Child<QRadioButton>(*wizard, u"rbChangeLogNo"_s)->isEnabled())
      << "no export yet: no number to start at";
  // Closing mid-wizard asks to cancel. Answering Yes lets close succeed.
  FDesk.Dialogs().ExpectQuestion(u"Do you want to cancel Sync Out?"_s, true);
  EXPECT_TRUE(wizard->close());
}

// Nothing changed since the last export: the start page says so and the wizard stays.
TEST_F(SyncWizardsTest, SyncOutWithNothingToExportStaysOnTheStartPage) {
  std::unique_ptr<TSyncIB> primary = OpenSite(DbPath());
  std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindSyncOut, *primary);
  ClickNext(*wizard);
  Child<QRadioButton>(*wizard, u"rbMethodSavetoFile"_s)->click();
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::SyncOutStart);
  // Nothing has changed after the last known start, so Next shows this message and leaves the
  // wizard on the start page.
  FDesk.Dialogs().ExpectMessage(u"There's NO data to export based on your selected options."_s);
  ClickNext(*wizard);
  EXPECT_EQ(wizard->CurrentPageKind(), TPageKind::SyncOutStart);

  // A change made now is found; the date of the change is where an export from that date starts.
  AsAgent(DbPath(), {u"INSERT INTO PROFILE (PROFILENO, LASTNAME, INTERFACEID) VALUES (903, "
                     u"'Later', 'IF-L1')"_s});
  auto* out = static_cast<TSyncOutNavController*>(wizard->NavController());
  // The lowest change log number in the table is taken after the new insert.
  const int first = Rows(DbPath(), u"SELECT MIN(SYNCCHANGELOGNO) FROM SYNCCHANGELOG"_s)
                        .value(0)
                        .toInt();
  // Today's date yields the first change logged. A date with no change after it yields 1.
  EXPECT_EQ(out->LogNoClosestToDate(QDate::currentDate()), first);
  EXPECT_EQ(out->LogNoClosestToDate(QDate::currentDate().addDays(1)), 1) << "no change then";
  // With a change now present, Next moves past the start page.
  ClickNext(*wizard);
  EXPECT_EQ(wizard->CurrentPageKind(), TPageKind::Directory);
  FDesk.Dialogs().ExpectQuestion(u"Do you want to cancel Sync Out?"_s, true);
  EXPECT_TRUE(wizard->close());
}

// A run with errors ends with the errors-only completion text in an error box.
TEST_F(SyncWizardsTest, AFailingRunEndsWithItsErrorsCounted) {
  // The damaged file sits in the outbox and holds no sync content.
  QFile junk(FOutbox.filePath(u"damaged.tsf"_s));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("this is no sync file");
  junk.close();
  std::unique_ptr<TSyncIB> copy = OpenSite(FCopy);
  std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindSyncIn, *copy);
  // This method imports one named file and asks for its name on the File page.
  Child<QRadioButton>(*wizard, u"rbMethodFile"_s)->click();
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::File);
  Type(Child<QLineEdit>(*wizard, u"edtFileName"_s), junk.fileName());
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::SyncInAfter);
  // The after-import page is left at its default.
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
  // Sync In logs a file it cannot read and goes on: no failure ends the run, so the only box is
  // the completion text.
  FDesk.Dialogs().ExpectMessage(TMessageKind::Error, u"Sync In Completed, but with "_s);
  FinishAndWait(*wizard);
  EXPECT_TRUE(FDesk.Dialogs().AllAsked()) << FDesk.Dialogs().AskedTexts().join(u'\n').toStdString();
  const TfrProgress* progress = wizard->ProgressPage();
  EXPECT_GT(progress->ErrorCount(), 0);
  // The last box asked is the completion text, with the error count taken from the progress page.
  EXPECT_EQ(FDesk.Dialogs().AskedTexts().last(),
            u"Sync In Completed, but with %1 error(s)."_s.arg(progress->ErrorCount()));
  // A run with errors must not end with the exit code of the successful runs.
  EXPECT_NE(wizard->LastExitCode(), 6);
  EXPECT_TRUE(wizard->close());
}

// The keyboard alone leads through the wizard: the focus starts in each page, the arrow keys
// choose, Enter moves on, Escape asks to cancel.
TEST_F(SyncWizardsTest, TheKeyboardAloneLeadsThroughTheSyncInWizard) {
  std::unique_ptr<TSyncIB> copy = OpenSite(FCopy);
  std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindSyncIn, *copy);
  // The window must be active before QApplication::focusWidget reports the widget inside it that
  // has focus.
  wizard->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wizard.get()));
  // Sends each key to whichever widget holds the focus at that moment, as typing would.
  auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), k, modifiers);
  };
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), u"rbMethodWebService"_s);
  // Inside the method group, each Down moves the checked button, and two steps land on Directory.
  key(Qt::Key_Down);
  key(Qt::Key_Down);  // "Directory"
  key(Qt::Key_Return);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Directory);
  ASSERT_EQ(QApplication::focusWidget()->objectName(), u"edtDirectory"_s);
  // Ctrl+A selects the proposed directory, so the typed path replaces it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), FOutbox.path());
  key(Qt::Key_Return);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::SyncInAfter);
  // Return on the after-import page accepts its default choice.
  key(Qt::Key_Return);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Summary);
  FDesk.Dialogs().ExpectQuestion(u"Do you want to cancel Sync In?"_s, true);
  // Escape raises the cancel question. Answering Yes hides the wizard.
  key(Qt::Key_Escape);
  EXPECT_FALSE(wizard->isVisible());
}

// Going back and choosing another method replaces the transfer: the pages made for the old one
// are made afresh, never shown again with the freed object.
TEST_F(SyncWizardsTest, AnotherMethodGetsPagesOfItsOwnTransfer) {
  std::unique_ptr<TSyncIB> copy = OpenSite(FCopy);
  std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindSyncIn, *copy);
  // With the default web-service method, Next leads to the web-service page.
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::WebService);
  // The page works on the controller's current transfer object.
  EXPECT_EQ(wizard->CurrentPage()->SyncItem(), wizard->NavController()->Transfer());
  test::ClickPrevious(*wizard);
  Child<QRadioButton>(*wizard, u"rbMethodDirectory"_s)->click();
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::Directory);
  // Switching methods dropped the web-service page rather than keeping it with the old transfer.
  EXPECT_EQ(wizard->Page(TPageKind::WebService), nullptr);
  test::ClickPrevious(*wizard);
  Child<QRadioButton>(*wizard, u"rbMethodWebService"_s)->click();
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::WebService);
  EXPECT_EQ(wizard->CurrentPage()->SyncItem(), wizard->NavController()->Transfer());
  // Switching back drops the Directory page in the same way. The rebuilt web-service page uses the
  // new transfer.
  EXPECT_EQ(wizard->Page(TPageKind::Directory), nullptr);
  test::ClickPrevious(*wizard);
  // Previous from a rebuilt page still returns to the method page.
  EXPECT_EQ(wizard->CurrentPageKind(), TPageKind::TransferMethod) << "the way back is kept";
  FDesk.Dialogs().ExpectQuestion(u"Do you want to cancel Sync In?"_s, true);
  EXPECT_TRUE(wizard->close());
}

// The web service has nothing for the copy: the wizard stays on the web-service page and says so.
TEST_F(SyncWizardsTest, SyncInWithNothingWaitingStaysOnTheWebServicePage) {
  test::TSqliteStore store;
  const QString primaryGuid =
      Rows(DbPath(), u"SELECT DBGUID FROM SYNCDBGUID WHERE SYNCDBGUIDNO = 1"_s).value(0);
  // The service is started with the primary's GUID, read from row 1, and the branch GUID.
  const std::unique_ptr<test::TServiceProcess> service =
      test::StartTwoSiteService(store.Url(), primaryGuid, BranchGuid);
  std::unique_ptr<TSyncIB> copy = OpenSite(FCopy);
  std::unique_ptr<TfmSyncBaseBuilder> wizard = OpenWizard(WizardKindSyncIn, *copy);
  ClickNext(*wizard);
  ASSERT_EQ(wizard->CurrentPageKind(), TPageKind::WebService);
  // Advanced reveals the URL and credential fields, and its caption turns to "<< Simple".
  QTest::mouseClick(Child<QPushButton>(*wizard, u"btnAdvanced"_s), Qt::LeftButton);
  EXPECT_EQ(Child<QPushButton>(*wizard, u"btnAdvanced"_s)->text(), u"<< Simple"_s);
  Type(Child<QLineEdit>(*wizard, u"edtURL"_s), service->Endpoint().toString());
  Type(Child<QLineEdit>(*wizard, u"edtUserName"_s), u"branch"_s);
  Type(Child<QLineEdit>(*wizard, u"edtPassword"_s), u"pw"_s);
  Type(Child<QLineEdit>(*wizard, u"edtVerify"_s), u"pv"_s);
  // A verify entry that differs from the password is refused with a message, and the wizard stays
  // on the page.
  FDesk.Dialogs().ExpectMessage(u"Password does not match. Please verify Password again."_s);
  ClickNext(*wizard);
  EXPECT_EQ(wizard->CurrentPageKind(), TPageKind::WebService);
  Type(Child<QLineEdit>(*wizard, u"edtVerify"_s), u"pw"_s);
  // With matching entries, the service is asked and has nothing for the copy, so the wizard again
  // stays on the web-service page.
  FDesk.Dialogs().ExpectMessage(
      u"There's been NO change to import into your database since your last connection. NO data "
      u"to import from this Web Service."_s);
  ClickNext(*wizard);
  EXPECT_TRUE(FDesk.Dialogs().AllAsked());
  EXPECT_EQ(wizard->CurrentPageKind(), TPageKind::WebService);
  FDesk.Dialogs().ExpectQuestion(u"Do you want to cancel Sync In?"_s, true);
  EXPECT_TRUE(wizard->close());
}

}  // namespace
}  // namespace qvpsync
