#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "tasks/TaskNavController.h"
#include "tasks/TaskScheduler.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace qvpsync {

struct TDesktopContext;
class TfmSyncBaseBuilder;
class TSyncBaseDB;

// The scheduled-task wizard's window (" Scheduled Task Wizard"): a new task, or `edit` loaded
// (TTaskNavController::LoadTask, which may throw). Finish saves the task and closes the window.
// context, db and scheduler outlive the window.
std::unique_ptr<TfmSyncBaseBuilder> MakeTaskWizard(
    const TDesktopContext& context, TSyncBaseDB& db, TTaskScheduler& scheduler,
    const TScheduledTask* edit = nullptr,
    const std::vector<TExpectedReceiver>& expectedReceivers = {}, QWidget* parent = nullptr);

// "Sync Scheduled Tasks": this program's tasks for the open database (all of them with "Show
// All"), each with its schedule, next and last run, status and creator; Add (the task wizard),
// Modify (the wizard on the selected task), Delete (after a question) and Run (now, apart from
// its schedule). Scheduler failures are shown in error boxes.
//
// GUI thread.
class TfmSyncSchedTasks : public QDialog {
  Q_OBJECT

public:
  // context, db and scheduler outlive the window.
  TfmSyncSchedTasks(const TDesktopContext& context, TSyncBaseDB& db, TTaskScheduler& scheduler,
                    QWidget* parent = nullptr);
  ~TfmSyncSchedTasks() override;

  // Opened for adding: when the list is empty once the window shows, the wizard opens at once.
  void SetOpenForAdding(bool value) { FOpenForAdding = value; }
  // New databases an Initial Sync Out is about to seed: a task wizard started here lists them
  // on its receiver page.
  void SetExpectedReceivers(std::vector<TExpectedReceiver> receivers) {
    FExpectedReceivers = std::move(receivers);
  }

  // Reads the scheduler's tasks again; keeps the focused task selected, else the first row.
  void RefreshTasks();
  void AddTask();
  void ModifyTask();
  void DeleteTasks();
  void RunTask();

  // The tasks shown, in the rows' order.
  const std::vector<TTaskListing>& ShownTasks() const { return FShown; }
  QTreeWidget* TaskList() const { return FList; }

  // How the wizard window is run; tests replace it. Default: its exec().
  std::function<int(QDialog&)> ExecDialog;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void OpenWizard(const TScheduledTask* edit);
  void UpdateButtons();
  // The names of the selected rows, first row first.
  QStringList SelectedNames() const;
  void Select(int row);
  void ReportFailure(const std::exception& e);

  const TDesktopContext& FContext;
  TSyncBaseDB& FDB;
  TTaskScheduler& FScheduler;
  std::vector<TTaskListing> FShown;
  std::vector<TExpectedReceiver> FExpectedReceivers;
  bool FOpenForAdding = false;
  bool FShownOnce = false;

  QTreeWidget* FList;
  QCheckBox* FShowAll;
  QLabel* FStatus;
  QPushButton* FAdd;
  QPushButton* FModify;
  QPushButton* FDelete;
  QPushButton* FRun;
  QPushButton* FRefresh;
};

// Opens the task list of the machine's scheduler (CreateTaskScheduler, or `makeScheduler` when
// given) modally over parent; a scheduler that cannot be made is reported in an error box.
void ShowScheduledTasks(const TDesktopContext& context, TSyncBaseDB& db, QWidget* parent,
                        const std::function<std::unique_ptr<TTaskScheduler>()>& makeScheduler = {},
                        const std::function<int(QDialog&)>& exec = {},
                        std::vector<TExpectedReceiver> expectedReceivers = {},
                        bool openForAdding = false);

}  // namespace qvpsync
