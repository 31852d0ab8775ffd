#pragma once

#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>

#include "Databases/AliasReg.h"
#include "desktop/DatabaseView.h"

class QDialog;
class QFormLayout;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace qvpsync {

struct TDesktopContext;
class TSyncBaseDB;
class TTaskScheduler;

// The main window, "Quorvex Synchronization": the login, the state of the open database ("My
// Database") and of its partners ("Remote Databases"), and a button per operation the database's
// state allows, each opening its wizard. Refreshes the database after every wizard.
//
// GUI thread.
class TfmMain : public QMainWindow {
  Q_OBJECT

public:
  TfmMain(const TDesktopContext& context, QWidget* parent = nullptr,
          TAliasFileLocations aliasLocations = TAliasFileLocations::Default());
  ~TfmMain() override;

  // "Log In": the login window, modal; true when the person logged in.
  bool Login();
  bool LoggedIn() const { return FDB != nullptr; }
  // "Log Out": frees the database object and empties the display.
  void LogOut();
  TSyncBaseDB* DBInfo() const { return FDB.get(); }
  // Takes a database object as a login would (tests, the login window's result); displays it.
  void SetDBInfo(std::unique_ptr<TSyncBaseDB> db);

  // Reads the database afresh; a failure is shown and logs out. True on success.
  bool RefreshDatabase();
  // Shows the database (or the empty window when there is none).
  void DisplayDatabase();

  QPushButton* OperationButton(TOperationButton button) const;
  // Opens the wizard of a kind modally, then refreshes and redisplays.
  void OpenWizard(int kind);
  // "View Unresolved Log": the viewer, modal, then refreshes and redisplays.
  void OpenUnresolvedLog();
  void CopySummaryToClipboard();
  // The partner list's pop-up menu for the current selection (owned by the caller).
  std::unique_ptr<QMenu> MakeListMenu();
  // Removes the selected partner identity (after confirmation), then refreshes.
  void RemoveSelectedGUID();
  void ShowAbout();
  // The GUID numbers of the selected partner rows.
  QList<int> SelectedGuidNos() const;
  QTreeWidget* PartnerList() const { return FList; }

  // "Scheduled Tasks": the task list of this database, modal.
  void OpenScheduledTasks();

  // How a modal window is run; tests replace it. Default: its exec().
  std::function<int(QDialog&)> ExecDialog;
  // The scheduler the task list works with; tests replace it. Default: the machine's
  // (CreateTaskScheduler).
  std::function<std::unique_ptr<TTaskScheduler>()> MakeScheduler;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildMenus();
  void Reset();
  void ArrangeButtons();
  QString SettingsFile() const;

  const TDesktopContext& FContext;
  TAliasFileLocations FAliasLocations;
  std::unique_ptr<TSyncBaseDB> FDB;
  QAction* FLogIn = nullptr;
  QAction* FLogOut = nullptr;
  std::map<QString, QLabel*> FValues;  // the "My Database" values by label
  QTreeWidget* FList;
  std::map<TOperationButton, QPushButton*> FButtons;
  QLabel* FStatusLogin;
  QLabel* FStatusAlias;
  QLabel* FStatusPath;
};

}  // namespace qvpsync
