// The main window on real databases in each state of a synchronization group: the operations it
// offers, the partner list's "Remove GUID", the summary on the clipboard.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "DesktopSites.h"
#include "desktop/DatabaseView.h"
#include "support/Printers.h"
#include "ui/fmLogin.h"
#include "ui/fmMain.h"
#include "ui/frLogin.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// These are the database states the main window tells apart. Prepare builds each one, and the
// suite below pairs each with its visible buttons.
enum class TDbState { NotPrepared, NotActivated, PrimaryAlone, PrimaryWithCopy, Copy, Mismatch };

// Holds one case of the state test: a readable name for failure output, the state to prepare, and
// the captions expected to be visible.
struct TStateCase {
  const char* Name;
  TDbState State;
  QStringList Buttons;  // the visible buttons, in order
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const TStateCase& c, std::ostream* os) {
  *os << c.Name;
}

// GUID of the partner numbered 2. The Remove GUID question is expected to quote it.
const QString BranchGuid = u"{6F1C2A40-0000-4000-8000-0000000000B2}"_s;

class MainWindowTest : public test::TDesktopSitesTest {
protected:
  // Brings the test's database into state; returns the path of the database to log in to.
  QString Prepare(TDbState state) {
    // The states build on one another. Activation comes first, then a second identity, then either
    // a copy made for it or a check value changed in the primary.
    switch (state) {
      case TDbState::NotPrepared:
        // No database is made at all. The window is expected to be logged in and offer only
        // Initial Sync In.
        return MissingDatabasePath();
      case TDbState::NotActivated:
        return DbPath();
      case TDbState::PrimaryAlone:
        Activate();
        return DbPath();
      case TDbState::PrimaryWithCopy:
        Activate();
        AddIdentity(DbPath(), 2, BranchGuid, u"BRANCH"_s, false);
        return DbPath();
      case TDbState::Copy: {
        Activate();
        AddIdentity(DbPath(), 2, BranchGuid, u"BRANCH"_s, false);
        // MakeCopy(2) gives the path of a copy made for identity 2. The window logs in to that
        // copy, not to the primary.
        const QString copy = MakeCopy(2);
        // A copy has its own check value; the primary's is no value of it.
        AsProgram(copy, {u"UPDATE KORDO_SETTINGS SET FIELDSTRVALUE = NULL WHERE FIELDNO = 50"_s});
        return copy;
      }
      case TDbState::Mismatch:
        Activate();
        AddIdentity(DbPath(), 2, BranchGuid, u"BRANCH"_s, false);
        // The database now carries a value this machine never had (restored from elsewhere).
        AsProgram(DbPath(), {u"UPDATE KORDO_SETTINGS SET FIELDSTRVALUE = "
                             u"'{00000000-0000-4000-8000-00000000DEAD}' WHERE FIELDNO = 50"_s});
        return DbPath();
    }
    // No enumerator reaches this return. It only gives the non-void function a value on every
    // path.
    return {};
  }

  // Opens the window on a fresh database object for the given path. RefreshDatabase must succeed
  // before DisplayDatabase fills the widgets.
  std::unique_ptr<TfmMain> OpenWindow(const QString& path) {
    auto window = std::make_unique<TfmMain>(FDesk.Context());
    window->SetDBInfo(NewDB(path));
    EXPECT_TRUE(window->RefreshDatabase());
    window->DisplayDatabase();
    return window;
  }

  // Walks AllOperationButtons in their fixed order and keeps the captions of buttons that are not
  // hidden. The result's order is compared with the expected lists. It uses isHidden rather than
  // isVisible, so the window never has to be shown.
  static QStringList VisibleButtons(const TfmMain& window) {
    QStringList visible;
    for (const TOperationButton button : AllOperationButtons)
      if (!window.OperationButton(button)->isHidden())
        visible << window.OperationButton(button)->text();
    return visible;
  }

  // MakeListMenu returns a new menu that the caller owns. It is built for the current selection,
  // and only its action captions are collected.
  static QStringList MenuEntries(TfmMain& window) {
    QStringList entries;
    const std::unique_ptr<QMenu> menu = window.MakeListMenu();
    for (const QAction* action : menu->actions())
      entries << action->text();
    return entries;
  }

  // Replaces the selection rather than adding to it, so an empty list leaves nothing selected.
  // Every row given must exist in the partner list.
  static void Select(TfmMain& window, const QList<int>& rows) {
    QTreeWidget* list = window.PartnerList();
    list->clearSelection();
    for (const int row : rows)
      list->topLevelItem(row)->setSelected(true);
  }
};

// Same setup as MainWindowTest, with one TStateCase per run.
class MainWindowStateTest : public MainWindowTest,
                            public ::testing::WithParamInterface<TStateCase> {};

TEST_P(MainWindowStateTest, OffersTheOperationsTheStateAllows) {
  const TStateCase& c = GetParam();
  const QString path = Prepare(c.State);
  // Stops before opening the window if Prepare already failed an expectation, such as an SQL step.
  ASSERT_FALSE(HasFailure());
  std::unique_ptr<TfmMain> window = OpenWindow(path);
  ASSERT_TRUE(window->LoggedIn());
  EXPECT_EQ(VisibleButtons(*window), c.Buttons);
}

// The test names come from the enum's numeric value, so Mismatch runs as "5". The case names
// contain spaces and parentheses, which gtest does not accept in parameter names.
INSTANTIATE_TEST_SUITE_P(
    States, MainWindowStateTest,
    ::testing::Values(
        TStateCase{"not prepared (no database yet)", TDbState::NotPrepared, {u"Initial Sync In"_s}},
        TStateCase{"not activated", TDbState::NotActivated, {u"Sync Activate"_s}},
        TStateCase{"primary without partners",
                   TDbState::PrimaryAlone,
                   {u"Initial Sync Out"_s, u"View Unresolved Log"_s, u"Scheduled Tasks"_s,
                    u"Vell Initial Sync Out"_s}},
        TStateCase{"primary with a copy",
                   TDbState::PrimaryWithCopy,
                   {u"Sync Out"_s, u"Sync In"_s, u"Initial Sync Out"_s, u"View Unresolved Log"_s,
                    u"Scheduled Tasks"_s, u"Vell Initial Sync Out"_s}},
        TStateCase{"copy",
                   TDbState::Copy,
                   {u"Sync Out"_s, u"Sync In"_s, u"View Unresolved Log"_s, u"Scheduled Tasks"_s}},
        TStateCase{"check value mismatch (read-only)",
                   TDbState::Mismatch,
                   {u"View Unresolved Log"_s, u"Scheduled Tasks"_s}}),
    [](const ::testing::TestParamInfo<TStateCase>& param) {
      return std::to_string(static_cast<int>(param.param.State));
    });

TEST_F(MainWindowTest, ShowsTheDatabaseAndItsPartners) {
  std::unique_ptr<TfmMain> window = OpenWindow(Prepare(TDbState::PrimaryWithCopy));
  const QTreeWidget* list = window->PartnerList();
  // With a single partner, its row shows number 2, title BRANCH and "No" in column 3. The window's
  // own database shows as primary, titled MAIN, and the status bar shows its path.
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(0), u"2"_s);
  EXPECT_EQ(list->topLevelItem(0)->text(1), u"BRANCH"_s);
  EXPECT_EQ(list->topLevelItem(0)->text(3), u"No"_s);
  EXPECT_EQ(window->findChild<QLabel*>(u"lblPrimary"_s)->text(), u"Yes"_s);
  EXPECT_EQ(window->findChild<QLabel*>(u"lblTitle"_s)->text(), u"MAIN"_s);
  EXPECT_EQ(window->findChild<QLabel*>(u"lblStatusPath"_s)->text(), u"DB Path = "_s + DbPath());

  window->CopySummaryToClipboard();
  // The summary opens with a heading over a 43-character "=" rule and ends with a 39-character "-"
  // rule. Because the text is split on newlines, the final check also fails if the text ends with
  // a newline.
  const QStringList summary = QApplication::clipboard()->text().split(u'\n');
  ASSERT_GE(summary.size(), 3);
  EXPECT_EQ(summary[0], u"My Database"_s);
  EXPECT_EQ(summary[1], QString(43, u'='));
  EXPECT_TRUE(summary.contains(u"DB Path: "_s + DbPath()));
  EXPECT_TRUE(summary.contains(u"Remote Databases"_s));
  EXPECT_TRUE(summary.contains(u"Title: BRANCH"_s));
  EXPECT_EQ(summary.last(), QString(39, u'-'));

  // Logging out hides every operation button and empties the partner list.
  window->LogOut();
  EXPECT_FALSE(window->LoggedIn());
  EXPECT_EQ(VisibleButtons(*window), QStringList());
  EXPECT_EQ(window->PartnerList()->topLevelItemCount(), 0);
}

// "Remove GUID" only for exactly one copy selected; confirmed, the copy leaves the group.
TEST_F(MainWindowTest, RemoveGuidOfOneSelectedCopy) {
  const QString path = Prepare(TDbState::PrimaryWithCopy);
  // A second partner, number 3, makes it possible to select two rows.
  AddIdentity(path, 3, u"{6F1C2A40-0000-4000-8000-0000000000B3}"_s, u"SECOND"_s, false);
  std::unique_ptr<TfmMain> window = OpenWindow(path);
  ASSERT_EQ(window->PartnerList()->topLevelItemCount(), 2);
  const QString copyEntry = u"Copy Database Summary To Clipboard"_s;
  // The Remove entry appears only when exactly one row is selected. No selection and two selected
  // rows both leave just the clipboard entry.
  Select(*window, {});
  EXPECT_EQ(MenuEntries(*window), QStringList{copyEntry});
  Select(*window, {0, 1});
  EXPECT_EQ(MenuEntries(*window), QStringList{copyEntry});
  Select(*window, {0});
  EXPECT_EQ(MenuEntries(*window), (QStringList{copyEntry, u"Remove GUID No: 2"_s}));

  // No: nothing changes.
  FDesk.Dialogs().ExpectQuestion(u"Are you sure you want to Remove the database \"BRANCH\""_s,
                                 false);
  // Answered No, the partner's row keeps ISACTIVE 'Y'.
  window->RemoveSelectedGUID();
  EXPECT_EQ(Rows(path, u"SELECT ISACTIVE FROM SYNCDBGUID WHERE SYNCDBGUIDNO = 2"_s),
            QStringList{u"Y"_s});

  Select(*window, {0});
  // This attempt is answered Yes. The question must name the GUID, and an information box then
  // reports the removal.
  FDesk.Dialogs().ExpectQuestion(u"(GUID: "_s + BranchGuid + u")"_s, true);
  FDesk.Dialogs().ExpectMessage(TMessageKind::Information, u"BRANCH Successfully Removed"_s);
  window->RemoveSelectedGUID();
  EXPECT_TRUE(FDesk.Dialogs().AllAsked());
  // Removal sets ISACTIVE to 'N' rather than deleting the row. The refreshed list leaves only
  // SECOND.
  EXPECT_EQ(Rows(path, u"SELECT ISACTIVE FROM SYNCDBGUID WHERE SYNCDBGUIDNO = 2"_s),
            QStringList{u"N"_s});
  ASSERT_EQ(window->PartnerList()->topLevelItemCount(), 1);
  EXPECT_EQ(window->PartnerList()->topLevelItem(0)->text(1), u"SECOND"_s);
}

TEST_F(MainWindowTest, ACopyCannotRemoveItsPrimary) {
  // At a copy, the one partner listed is its primary. Selecting it offers no Remove entry.
  std::unique_ptr<TfmMain> window = OpenWindow(Prepare(TDbState::Copy));
  ASSERT_EQ(window->PartnerList()->topLevelItemCount(), 1);
  Select(*window, {0});
  EXPECT_EQ(MenuEntries(*window), QStringList{u"Copy Database Summary To Clipboard"_s});
}

class MainWindowLoginTest : public test::TDesktopSitesTest {
protected:
  // The desktop's command line carries an operation, a path, a user name and DISABLECACHE.
  MainWindowLoginTest()
      : TDesktopSitesTest({u"SYNCOP:OUT"_s, u"DBPATH:/srv/agency/main.fdb"_s,
                           u"DBUSERNAME:agent1"_s, u"DISABLECACHE"_s}) {}
};

// The command line fills in the first login only; a later one keeps just its cache keys.
TEST_F(MainWindowLoginTest, TheCommandLineFillsInTheFirstLogin) {
  TfmMain window(FDesk.Context());
  QStringList shown;
  // ExecDialog takes the place of showing the login window modally. It records the path, the login
  // name and the cache setting the dialog holds, then rejects it, so Login returns false without
  // any input.
  window.ExecDialog = [&shown](QDialog& dialog) {
    const auto& login = static_cast<TfmLogin&>(dialog);
    for (const QString& name : {u"edtPath"_s, u"edtLoginName"_s})
      shown << login.LoginPage()->findChild<QLineEdit*>(name)->text();
    shown << (login.DBInfo()->UseCacheFile() ? u"cache"_s : u"no cache"_s);
    return static_cast<int>(QDialog::Rejected);
  };
  // The count is the process's (ctest runs each test in a process of its own).
  const bool first = TfmLogin::InstancesCreatedCount() == 0;
  const QStringList later{QString(), u"SYSDBA"_s, u"no cache"_s};
  EXPECT_FALSE(window.Login());
  EXPECT_FALSE(window.LoggedIn());
  // The first login takes the path from the command line and the user name upper-cased, agent1
  // becoming AGENT1. DISABLECACHE switches the cache off.
  const QStringList fromCommandLine{u"/srv/agency/main.fdb"_s, u"AGENT1"_s, u"no cache"_s};
  EXPECT_EQ(shown, first ? fromCommandLine : later);
  shown.clear();
  // The second login drops the path and the user name, falling back to an empty path and SYSDBA,
  // and still has no cache.
  EXPECT_FALSE(window.Login());
  EXPECT_EQ(shown, later);
}

}  // namespace
}  // namespace qvpsync
