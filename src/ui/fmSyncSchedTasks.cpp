/*
 * Lists the scheduler's tasks in a tree and lets the user add, modify, delete or run them. Each
 * action calls the scheduler and then RefreshTasks, which rebuilds FShown and all rows from a
 * fresh read, so row i always stands for FShown[i]. Add and Modify run the task wizard from
 * MakeTaskWizard through the replaceable ExecDialog, then read the saved task name back from its
 * controller to select that row again. Scheduler failures go to an error box and the list is
 * refreshed anyway. ShowScheduledTasks makes the scheduler, sets up the window and runs it
 * modally.
 */
#include "ui/fmSyncSchedTasks.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "desktop/DesktopContext.h"
#include "desktop/DialogService.h"
#include "ui/fmSyncBaseBuilder.h"
#include "ui/frSyncTaskName.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// An empty optional gives "Never"; otherwise the time is shown in local time to the minute, as
// year-month-day hours:minutes.
QString RunTimeText(const std::optional<QDateTime>& time) {
  return time ? time->toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) : u"Never"_s;
}

}  // namespace

// The expected receivers go into the draft before an edited task is loaded; the controller is then
// moved into the window, which shows its first page. The caller owns the returned window.
std::unique_ptr<TfmSyncBaseBuilder> MakeTaskWizard(
    const TDesktopContext& context, TSyncBaseDB& db, TTaskScheduler& scheduler,
    const TScheduledTask* edit, const std::vector<TExpectedReceiver>& expectedReceivers,
    QWidget* parent) {
  auto nav = std::make_unique<TTaskNavController>(context, db, scheduler);
  nav->Draft().ExpectedReceivers = expectedReceivers;
  if (edit)
    nav->LoadTask(*edit);
  auto form = std::make_unique<TfmSyncBaseBuilder>(context, db, parent);
  form->setObjectName(u"fmTaskWizard"_s);
  form->SetNavController(std::move(nav));
  return form;
}

TfmSyncSchedTasks::TfmSyncSchedTasks(const TDesktopContext& context, TSyncBaseDB& db,
                                     TTaskScheduler& scheduler, QWidget* parent)
    : QDialog(parent), FContext(context), FDB(db), FScheduler(scheduler) {
  setObjectName(u"fmSyncSchedTasks"_s);
  setWindowTitle(u"Sync Scheduled Tasks"_s);
  // By default the wizard blocks in its own modal event loop until it closes.
  ExecDialog = [](QDialog& dialog) { return dialog.exec(); };

  // Any scheduler kind other than "systemd" is described as cron.
  auto* heading = new QLabel(
      FormatMsg(u"Scheduled tasks of %1, %2"_s, DatabaseText(FDB),
                FScheduler.Kind() == u"systemd" ? u"systemd user timers"_s : u"cron"_s),
      this);
  heading->setObjectName(u"lblHeading"_s);
  heading->setWordWrap(true);
  FList = new QTreeWidget(this);
  FList->setObjectName(u"lvTasks"_s);
  FList->setRootIsDecorated(false);
  // Several rows can be selected for Delete; Run uses only the first selected name, and Modify
  // uses the current item.
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FList->setAllColumnsShowFocus(true);
  FList->setHeaderLabels({u"Name"_s, u"Schedule"_s, u"Next Run Time"_s, u"Last Run Time"_s,
                          u"Status"_s, u"Creator"_s});
  FShowAll = new QCheckBox(u"Show All"_s, this);
  FShowAll->setObjectName(u"cbShowAll"_s);
  FShowAll->setToolTip(u"Also the tasks of this program that work on other databases"_s);
  FStatus = new QLabel(this);
  FStatus->setObjectName(u"lblStatus"_s);

  FAdd = new QPushButton(u"&Add..."_s, this);
  FAdd->setObjectName(u"btnAdd"_s);
  FModify = new QPushButton(u"&Modify..."_s, this);
  FModify->setObjectName(u"btnModify"_s);
  FModify->setToolTip(u"Change the selected task in the task wizard"_s);
  FDelete = new QPushButton(u"&Delete"_s, this);
  FDelete->setObjectName(u"btnDelete"_s);
  FRun = new QPushButton(u"&Run"_s, this);
  FRun->setObjectName(u"btnRun"_s);
  FRun->setToolTip(u"Start the selected task now, apart from its schedule"_s);
  FRefresh = new QPushButton(u"Refresh &Tasks"_s, this);
  FRefresh->setObjectName(u"btnRefresh"_s);
  auto* close = new QPushButton(u"&Close"_s, this);
  close->setObjectName(u"btnClose"_s);
  // Without this, Enter in the dialog would press whichever button last had focus.
  for (QPushButton* button : {FAdd, FModify, FDelete, FRun, FRefresh, close})
    button->setAutoDefault(false);

  auto* buttons = new QVBoxLayout();
  for (QPushButton* button : {FAdd, FModify, FDelete, FRun})
    buttons->addWidget(button);
  buttons->addSpacing(12);
  buttons->addWidget(FRefresh);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* middle = new QHBoxLayout();
  middle->addWidget(FList, 1);
  middle->addLayout(buttons);
  auto* bottom = new QHBoxLayout();
  bottom->addWidget(FShowAll);
  bottom->addWidget(FStatus, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(middle, 1);
  layout->addLayout(bottom);

  connect(FAdd, &QPushButton::clicked, this, &TfmSyncSchedTasks::AddTask);
  connect(FModify, &QPushButton::clicked, this, &TfmSyncSchedTasks::ModifyTask);
  connect(FDelete, &QPushButton::clicked, this, &TfmSyncSchedTasks::DeleteTasks);
  connect(FRun, &QPushButton::clicked, this, &TfmSyncSchedTasks::RunTask);
  connect(FRefresh, &QPushButton::clicked, this, &TfmSyncSchedTasks::RefreshTasks);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // Toggling re-reads the scheduler instead of filtering FShown, because a filtered FShown no
  // longer holds the other databases' tasks.
  connect(FShowAll, &QCheckBox::toggled, this, &TfmSyncSchedTasks::RefreshTasks);
  connect(FList, &QTreeWidget::itemSelectionChanged, this, &TfmSyncSchedTasks::UpdateButtons);
  // A double-click makes the row current first, so ModifyTask opens that row's task.
  connect(FList, &QTreeWidget::itemDoubleClicked, this, &TfmSyncSchedTasks::ModifyTask);
  resize(980, 420);
  // Filled here so FShown is ready when showEvent checks it for the open-for-adding case.
  RefreshTasks();
}

TfmSyncSchedTasks::~TfmSyncSchedTasks() = default;

void TfmSyncSchedTasks::ReportFailure(const std::exception& e) {
  FContext.Dialogs.ShowMessage(this, TMessageKind::Error, ExceptionMessage(e));
}

void TfmSyncSchedTasks::RefreshTasks() {
  // The focused task's name is taken before the rows are cleared, so the same task can be selected
  // again after the rebuild.
  const QTreeWidgetItem* current = FList->currentItem();
  const QString focused = current ? current->text(0) : QString();
  std::vector<TTaskListing> tasks;
  try {
    tasks = FScheduler.Tasks();
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
  // With "Show All" off, only the tasks that TasksOfDatabase matches to this database's path title
  // and path are kept.
  FShown = FShowAll->isChecked() ? std::move(tasks)
                                 : TasksOfDatabase(tasks, FDB.DBPathTitle(), FDB.DBPath());
  FList->clear();
  // The application's window icon when it has one, else the style's computer icon.
  const QIcon icon = QApplication::windowIcon().isNull()
                         ? style()->standardIcon(QStyle::SP_ComputerIcon)
                         : QApplication::windowIcon();
  int select = 0;
  for (const TTaskListing& listing : FShown) {
    auto* row = new QTreeWidgetItem(
        FList, {listing.Task.Name, ScheduleDescription(listing.Task.Schedule),
                RunTimeText(listing.NextRun), RunTimeText(listing.LastRun), listing.Status,
                listing.Task.Creator});
    row->setIcon(0, icon);
    row->setToolTip(1, row->text(1));
    // The new row is the last one, so its index is the count minus one; if several tasks share the
    // name, the last of them wins.
    if (listing.Task.Name == focused)
      select = FList->topLevelItemCount() - 1;
  }
  // After fitting every column to its contents, the schedule column is capped at 48 average
  // characters, e.g. 336 pixels when a character averages 7.
  for (int i = 0; i < FList->columnCount(); ++i)
    FList->resizeColumnToContents(i);
  // A long schedule is read in its tooltip; the columns after it stay in sight.
  FList->setColumnWidth(1, std::min(FList->columnWidth(1), fontMetrics().averageCharWidth() * 48));
  // With no rows, Select(0) asks for item -1, gets null and selects nothing.
  Select(select);
  UpdateButtons();
}

// The row is clamped to the last row: with 5 rows, Select(7) selects row 4. A negative row, or an
// empty list, selects nothing.
void TfmSyncSchedTasks::Select(int row) {
  FList->clearSelection();
  if (QTreeWidgetItem* item = FList->topLevelItem(std::min(row, FList->topLevelItemCount() - 1))) {
    FList->setCurrentItem(item);
    item->setSelected(true);
  }
}

// The buttons depend only on rows existing, not on a selection, so Modify, Delete and Run check
// the selection themselves.
void TfmSyncSchedTasks::UpdateButtons() {
  const bool rows = FList->topLevelItemCount() > 0;
  FModify->setEnabled(rows);
  FDelete->setEnabled(rows);
  FRun->setEnabled(rows);
}

// Walks the rows in order, so the names follow the rows, not the order in which they were clicked.
QStringList TfmSyncSchedTasks::SelectedNames() const {
  QStringList names;
  for (int i = 0; i < FList->topLevelItemCount(); ++i)
    if (FList->topLevelItem(i)->isSelected())
      names.append(FList->topLevelItem(i)->text(0));
  return names;
}

void TfmSyncSchedTasks::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show counts; later shows, e.g. after a hide, never open the wizard.
  if (FShownOnce)
    return;
  FShownOnce = true;
  if (FOpenForAdding && FShown.empty())
    QTimer::singleShot(0, this, &TfmSyncSchedTasks::AddTask);
}

// saved stays empty when the wizard cannot be made or ends without saving. The list is refreshed
// in every case, since the wizard may have changed the scheduler before it failed.
void TfmSyncSchedTasks::OpenWizard(const TScheduledTask* edit) {
  QString saved;
  try {
    std::unique_ptr<TfmSyncBaseBuilder> wizard =
        MakeTaskWizard(FContext, FDB, FScheduler, edit, FExpectedReceivers, this);
    ExecDialog(*wizard);
    // The cast holds because MakeTaskWizard always installs a TTaskNavController.
    saved = static_cast<TTaskNavController*>(wizard->NavController())->SavedTaskName();
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
  RefreshTasks();
  if (saved.isEmpty())
    return;
  // Each matching row is selected in turn, and Select clears the earlier one, so the last match
  // stays selected.
  for (int i = 0; i < FList->topLevelItemCount(); ++i)
    if (FList->topLevelItem(i)->text(0) == saved)
      Select(i);
  FStatus->setText(FormatMsg(u"Saved \"%1\"."_s, saved));
}

void TfmSyncSchedTasks::AddTask() {
  OpenWizard(nullptr);
}

void TfmSyncSchedTasks::ModifyTask() {
  if (FShown.empty()) {
    FContext.Dialogs.ShowMessage(this, TMessageKind::Information,
                                 u"There are no tasks to modify."_s);
    return;
  }
  QTreeWidgetItem* current = FList->currentItem();
  // The current item can be unselected, e.g. after a Ctrl-click, and then counts as no selection.
  if (!current || !current->isSelected()) {
    FContext.Dialogs.ShowMessage(this, TMessageKind::Information, u"Please select a task first."_s);
    return;
  }
  const auto row = static_cast<std::size_t>(FList->indexOfTopLevelItem(current));
  // A copy: OpenWizard calls RefreshTasks, which replaces FShown, so a reference into it would
  // dangle.
  const TScheduledTask task = FShown[row].Task;
  OpenWizard(&task);
}

void TfmSyncSchedTasks::DeleteTasks() {
  if (FShown.empty()) {
    FContext.Dialogs.ShowMessage(this, TMessageKind::Information,
                                 u"There are no tasks to delete."_s);
    return;
  }
  const QStringList names = SelectedNames();
  if (names.isEmpty() ||
      !FContext.Dialogs.AskYesNo(this, TMessageKind::Warning,
                                 u"Are you sure you want to delete the selected task(s)?"_s))
    return;
  // The first selected row is kept so that after the refresh the selection lands where the deleted
  // rows were: deleting rows 1 and 2 of 5 selects the new row 1, the former row 3.
  int firstRow = -1;
  for (int i = 0; i < FList->topLevelItemCount(); ++i)
    if (FList->topLevelItem(i)->isSelected()) {
      firstRow = i;
      break;
    }
  try {
    // Deletes from the last selected name back to the first; an exception stops the loop, and the
    // names before it remain.
    for (qsizetype i = names.size() - 1; i >= 0; --i)
      FScheduler.DeleteTask(names[i]);
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
  // Clearing the current item leaves RefreshTasks with no name to select again; Select(firstRow)
  // then picks the row, clamped to the last row.
  FList->setCurrentItem(nullptr);
  RefreshTasks();
  Select(firstRow);
  FStatus->setText(FormatMsg(u"Deleted %1 task(s)."_s, QString::number(names.size())));
}

void TfmSyncSchedTasks::RunTask() {
  const QStringList names = SelectedNames();
  if (names.isEmpty())
    return;
  // The button stays disabled for the length of the scheduler call and is enabled again whether or
  // not the call throws.
  FRun->setEnabled(false);
  try {
    FScheduler.RunTask(names.first());
    FStatus->setText(FormatMsg(u"Started \"%1\"."_s, names.first()));
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
  FRun->setEnabled(true);
  // Refreshed so that the status and run times show the state after the start.
  RefreshTasks();
}

// When the scheduler cannot be made, an error box is shown and no window opens.
void ShowScheduledTasks(const TDesktopContext& context, TSyncBaseDB& db, QWidget* parent,
                        const std::function<std::unique_ptr<TTaskScheduler>()>& makeScheduler,
                        const std::function<int(QDialog&)>& exec,
                        std::vector<TExpectedReceiver> expectedReceivers, bool openForAdding) {
  std::unique_ptr<TTaskScheduler> scheduler;
  try {
    scheduler = makeScheduler ? makeScheduler() : CreateTaskScheduler();
  } catch (const std::exception& e) {
    context.Dialogs.ShowMessage(parent, TMessageKind::Error, ExceptionMessage(e));
    return;
  }
  // Declared after the scheduler, so the window is destroyed first while the scheduler it refers
  // to still exists.
  TfmSyncSchedTasks list(context, db, *scheduler, parent);
  // Both settings come before exec, so showEvent sees them on the first show.
  list.SetExpectedReceivers(std::move(expectedReceivers));
  list.SetOpenForAdding(openForAdding);
  if (exec)
    exec(list);
  else
    list.exec();
}

}  // namespace qvpsync
