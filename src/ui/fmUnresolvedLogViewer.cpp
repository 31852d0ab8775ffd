/*
 * Shows the active entries of the unresolved log and lets the user view details, summarize the
 * whole log, mark every entry deleted, or process one or all entries. Reload reads the entries
 * into FRows and rebuilds the rows, so row i stands for FRows[i]. Processing runs on a
 * TSyncProcessRunThread: RunProcessing builds the params and controller and starts the worker,
 * paced reports update the status line, and RunEnded reaches OnProcessingEnded on the GUI thread,
 * which reports any failure, reloads, and runs an optional follow-up step. While processing, the
 * buttons are disabled and the window cannot be closed.
 */
#include "ui/fmUnresolvedLogViewer.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDMFactory.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "desktop/DesktopContext.h"
#include "desktop/DialogService.h"
#include "desktop/RunProgress.h"
#include "desktop/SyncProcessRunThread.h"
#include "framework/SyncBaseController.h"
#include "syncin/SyncInTable.h"
#include "ui/WaitCursor.h"
#include "ui/fmTextViewer.h"
#include "unresolved/SyncUnresolvedController.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Names the operation in the failure box of a processing run.
const QString FailureTitle = u"Unresolved Log Processing"_s;

}  // namespace

TfmUnresolvedLogViewer::TfmUnresolvedLogViewer(const TDesktopContext& context, TSyncBaseDB& db,
                                               QWidget* parent)
    : QDialog(parent), FContext(context), FDB(db), FFactory(CreateDMFactory(&db)) {
  setObjectName(u"fmUnresolvedLogViewer"_s);
  setWindowTitle(u"Sync Unresolved Log Viewer"_s);
  ExecDialog = [](QDialog& dialog) { return dialog.exec(); };

  FList = new QTreeWidget(this);
  FList->setObjectName(u"lvUnresolvedLog"_s);
  FList->setRootIsDecorated(false);
  FList->setUniformRowHeights(true);
  QStringList captions;
  // The captions come from the same column list as each row's values; Reload caps the fourth
  // column, the error message.
  for (const TUnresolvedLogColumn& column : UnresolvedLogColumns())
    captions.append(column.Caption);
  FList->setHeaderLabels(captions);
  // The lambdas drop the signals' arguments, which UpdateButtons and ShowDetails do not take.
  connect(FList, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
  connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] { ShowDetails(); });

  FCount = new QLabel(this);
  FCount->setObjectName(u"lblTotalCount"_s);
  FStatus = new QLabel(this);
  FStatus->setObjectName(u"lblStatus"_s);
  auto makeButton = [this](const QString& caption, const QString& name) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
  };
  FDetails = makeButton(u"&Details"_s, u"btnDetails"_s);
  FSummarizeAll = makeButton(u"&Summarize All"_s, u"btnSummarizeAll"_s);
  FCleanUp = makeButton(u"Clean &Up"_s, u"btnCleanUp"_s);
  FProcessAll = makeButton(u"&Process Unresolves"_s, u"btnProcessUnresolves"_s);
  FProcessOne = makeButton(u"Process &One"_s, u"btnProcessOne"_s);
  FClose = makeButton(u"&Close"_s, u"btnClose"_s);
  connect(FDetails, &QPushButton::clicked, this, &TfmUnresolvedLogViewer::ShowDetails);
  connect(FSummarizeAll, &QPushButton::clicked, this, &TfmUnresolvedLogViewer::SummarizeAll);
  connect(FCleanUp, &QPushButton::clicked, this, &TfmUnresolvedLogViewer::CleanUp);
  connect(FProcessAll, &QPushButton::clicked, this, &TfmUnresolvedLogViewer::ProcessAll);
  connect(FProcessOne, &QPushButton::clicked, this, &TfmUnresolvedLogViewer::ProcessOne);
  // Close goes through reject, which does nothing while processing.
  connect(FClose, &QPushButton::clicked, this, &TfmUnresolvedLogViewer::reject);

  auto* top = new QHBoxLayout();
  top->addWidget(new QLabel(u"Active entries of the unresolved log"_s, this));
  top->addStretch();
  top->addWidget(FCount);
  auto* buttons = new QHBoxLayout();
  for (QPushButton* button : {FDetails, FSummarizeAll, FCleanUp, FProcessAll, FProcessOne})
    buttons->addWidget(button);
  buttons->addStretch();
  buttons->addWidget(FClose);
  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  // Only the path part gets a stretch factor, so it takes the status bar's spare width.
  for (const auto& [label, value, name] :
       {std::tuple{u"Login Name"_s, db.UserName(), u"lblStatusLogin"_s},
        std::tuple{u"DB Alias"_s, db.DBPathTitle(), u"lblStatusAlias"_s},
        std::tuple{u"DB Path"_s, db.DBPath(), u"lblStatusPath"_s}}) {
    auto* part = new QLabel(FormatMsg(u"%1 = %2"_s, label, value), status);
    part->setObjectName(name);
    part->setContentsMargins(4, 0, 16, 0);
    status->addWidget(part, name == u"lblStatusPath"_s ? 1 : 0);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(FList, 1);
  layout->addWidget(FStatus);
  layout->addLayout(buttons);
  layout->addWidget(status);
  resize(1000, 520);
  UpdateButtons();
}

TfmUnresolvedLogViewer::~TfmUnresolvedLogViewer() {
  // The worker owns the processing; a window torn down while it runs still waits for it.
  if (FThread)
    FThread->wait();
  FThread.reset();
}

// The log is read on the first show, not in the constructor, so building the window does not read
// the database; later shows keep the rows.
void TfmUnresolvedLogViewer::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!FShownOnce) {
    FShownOnce = true;
    Reload();
  }
}

void TfmUnresolvedLogViewer::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window, and the worker's links to it, alive until processing
  // ends.
  if (IsProcessing())
    event->ignore();
  else
    QDialog::closeEvent(event);
}

// Covers Escape and the Close button, which both end here.
void TfmUnresolvedLogViewer::reject() {
  if (!IsProcessing())
    QDialog::reject();
}

void TfmUnresolvedLogViewer::Reload() {
  // The buttons stay disabled while the log is read; UpdateButtons at the end enables them again.
  for (QPushButton* button : {FDetails, FSummarizeAll, FCleanUp, FProcessAll, FProcessOne})
    button->setEnabled(false);
  FList->clear();
  FRows.clear();
  try {
    const TWaitCursor wait;
    FRows = ReadUnresolvedLog(*FFactory);
  } catch (const std::exception& e) {
    FRows.clear();
    FContext.Dialogs.ShowMessage(
        this, TMessageKind::Information,
        FormatMsg(u"Error Refreshing Unresolved Log.\r\n\r\nError Message: %1"_s,
                  ExceptionMessage(e)));
  }
  for (const TUnresolvedLogRow& row : FRows)
    new QTreeWidgetItem(FList, row.Values);
  for (int i = 0; i < FList->columnCount(); ++i)
    FList->resizeColumnToContents(i);
  // The error message may be long: it gets a fair share, not the whole width.
  FList->setColumnWidth(3, std::min(FList->columnWidth(3), fontMetrics().averageCharWidth() * 60));
  // The first row is made current, so Details and Process One work without a click.
  if (FList->topLevelItemCount() > 0)
    FList->setCurrentItem(FList->topLevelItem(0));
  FCount->setText(FormatMsg(u"(Total count = %1)"_s, QString::number(FRows.size())));
  UpdateButtons();
}

// For example, a read-only database with rows and no processing: Details and Summarize All are
// enabled, and Clean Up and both Process buttons are hidden.
void TfmUnresolvedLogViewer::UpdateButtons() {
  const bool any = !FRows.isEmpty();
  const bool focused = FList->currentItem() != nullptr;
  const bool writable = !FDB.ReadOnlyMode();
  const bool idle = !IsProcessing();
  FDetails->setEnabled(idle && focused);
  FSummarizeAll->setEnabled(idle && any);
  FCleanUp->setEnabled(idle && any && writable);
  FProcessAll->setEnabled(idle && any && writable);
  FProcessOne->setEnabled(idle && focused && writable);
  // A read-only database is looked at only.
  for (QPushButton* button : {FCleanUp, FProcessAll, FProcessOne})
    button->setVisible(writable);
  FClose->setEnabled(idle);
}

// Shows an information box and returns false when there are no rows; every action checks this
// first.
bool TfmUnresolvedLogViewer::HasRows() {
  if (!FRows.isEmpty())
    return true;
  FContext.Dialogs.ShowMessage(this, TMessageKind::Information,
                               u"You have no Unresolved records to clean up."_s);
  return false;
}

void TfmUnresolvedLogViewer::ShowSummary(const QStringList& lines) {
  TfmTextViewer summary(u"Summary"_s, lines.join(u'\n'), this, u"OK"_s);
  summary.setObjectName(u"fmSummary"_s);
  ExecDialog(summary);
}

void TfmUnresolvedLogViewer::ShowDetails() {
  if (!HasRows())
    return;
  const int index = FList->indexOfTopLevelItem(FList->currentItem());
  if (index < 0)
    return;
  // A copy of the row, taken before the database is read for the record data.
  const TUnresolvedLogRow row = FRows[index];
  QStringList lines = UnresolvedFieldLines(row);
  try {
    const TWaitCursor wait;
    std::unique_ptr<TSyncUnresolvedParams> params = MakeUnresolvedParams(FContext, row.LogNo);
    std::unique_ptr<TSyncUnresolvedController> controller =
        MakeUnresolvedController(FContext, FDB, *params);
    lines << UnresolvedRecordLines(controller->GetUnresolvedLogRecordDataSet(row.LogNo));
  } catch (const std::exception& e) {
    FContext.Dialogs.ShowMessage(
        this, TMessageKind::Error,
        FormatMsg(u"Error Getting Unresolved Log Data.\r\n\r\nError Message: %1"_s,
                  ExceptionMessage(e)));
    return;
  }
  ShowSummary(lines);
}

void TfmUnresolvedLogViewer::SummarizeAll() {
  if (!HasRows())
    return;
  if (FContext.Dialogs.AskYesNo(this, TMessageKind::Information, u"Summarize the entire log?"_s))
    ShowSummary(SummarizeUnresolvedLog(FRows));
}

void TfmUnresolvedLogViewer::ProcessOne() {
  if (!HasRows() || IsProcessing())
    return;
  const int index = FList->indexOfTopLevelItem(FList->currentItem());
  if (index < 0)
    return;
  if (FContext.Dialogs.AskYesNo(this, TMessageKind::Information,
                                u"Process the selected record?"_s))
    RunProcessing(FRows[index].LogNo);
}

void TfmUnresolvedLogViewer::ProcessAll() {
  if (!HasRows() || IsProcessing())
    return;
  if (FContext.Dialogs.AskYesNo(this, TMessageKind::Information, u"Process the Unresolved Log?"_s))
    RunProcessing(-1);
}

void TfmUnresolvedLogViewer::CleanUp() {
  if (!HasRows() || IsProcessing())
    return;
  const TAnswer answer = FContext.Dialogs.AskYesNoCancel(
      this, TMessageKind::Information,
      u"Before removing ALL the items in the unresolved log, it is recommended you Process the "
      u"Unresolved Log.\r\nDo you want to process the Unresolved Log now?"_s);
  // Cancel does nothing; Yes followed by a confirmation processes first and marks everything
  // deleted only after the run ends; No, or declining the second question, marks everything
  // deleted right away.
  if (answer == TAnswer::Cancel)
    return;
  if (answer == TAnswer::Yes &&
      FContext.Dialogs.AskYesNo(this, TMessageKind::Information,
                                u"Process the Unresolved Log?"_s)) {
    RunProcessing(-1, [this] { MarkAllDeleted(); });
    return;
  }
  MarkAllDeleted();
}

void TfmUnresolvedLogViewer::MarkAllDeleted() {
  // MarkAllDeleted asks its own confirmation, also when it runs after processing.
  if (!FContext.Dialogs.AskYesNo(
          this, TMessageKind::Information,
          u"Clean up will remove ALL the items in your unresolved log.\r\nContinue?"_s))
    return;
  try {
    const TWaitCursor wait;
    std::unique_ptr<TSyncUnresolvedParams> params = MakeUnresolvedParams(FContext, -1);
    std::unique_ptr<TSyncUnresolvedController> controller =
        MakeUnresolvedController(FContext, FDB, *params);
    const int marked = controller->MarkAllActiveDeleted();
    FContext.Dialogs.ShowMessage(
        this, TMessageKind::Information,
        FormatMsg(u"%1 Unresolved Log Entries Marked Deleted."_s, QString::number(marked)));
  } catch (const std::exception& e) {
    FContext.Dialogs.ShowMessage(
        this, TMessageKind::Error,
        u"Error While Marking Unresolved Log Entries Deleted.\r\n\r\nError Message: "_s +
            ExceptionMessage(e));
  }
  // Reloads in every case, also after a failure, so the rows show what is left.
  Reload();
}

void TfmUnresolvedLogViewer::RunProcessing(int logNo, std::function<void()> then) {
  // The follow-up step is stored before anything can fail, so OnProcessingEnded runs it also when
  // the params or controller cannot be made.
  FAfterRun = std::move(then);
  FRunFailure.clear();
  std::unique_ptr<TSyncBaseController> controller;
  try {
    // The params live in a member because the worker holds a raw pointer to them; they are
    // released only after the worker has ended.
    FRunParams = MakeUnresolvedParams(FContext, logNo);
    controller = MakeUnresolvedController(FContext, FDB, *FRunParams);
  } catch (const std::exception& e) {
    FRunFailure = ExceptionMessage(e);
    OnProcessingEnded();
    return;
  }
  FStatus->setText(u"Processing ..."_s);
  FThread = std::make_unique<TSyncProcessRunThread>(
      std::move(controller), std::vector<TCustomSync*>{&FDB, FRunParams.get()},
      FContext.SyncParent.Log(), FContext.StatusFilter);
  ShowReportsPaced(*FThread, this, [this](const TWorkerReport& report) {
    if (report.Status)
      FStatus->setText(report.Status->Text);
  });
  // Both signals are queued and come from the worker thread, so a Failed emitted before RunEnded
  // stores its message before OnProcessingEnded reads it.
  connect(
      FThread.get(), &TSyncProcessRunThread::Failed, this,
      [this](const QString& message) { FRunFailure = message; }, Qt::QueuedConnection);
  connect(FThread.get(), &TSyncProcessRunThread::RunEnded, this,
          &TfmUnresolvedLogViewer::OnProcessingEnded, Qt::QueuedConnection);
  UpdateButtons();
  FThread->start();
}

void TfmUnresolvedLogViewer::OnProcessingEnded() {
  // Waiting before the reset lets the worker finish before its object is destroyed; with no
  // thread, as after a setup failure, this is skipped.
  if (FThread) {
    FThread->wait();
    FThread.reset();
  }
  FRunParams.reset();
  FStatus->clear();
  if (!FRunFailure.isEmpty())
    FContext.Dialogs.ShowMessage(
        this, TMessageKind::Error,
        FormatMsg(u"%1 Failed.\r\n\r\nReason: %2"_s, FailureTitle, FRunFailure));
  Reload();
  // The step is moved out and the member cleared before it runs, so a step that starts another run
  // can store its own follow-up without it being cleared.
  std::function<void()> then = std::move(FAfterRun);
  FAfterRun = nullptr;
  if (then)
    then();
  // Emitted last, after the reload and the follow-up step, also when the run never started.
  emit ProcessFinished();
}

}  // namespace qvpsync
