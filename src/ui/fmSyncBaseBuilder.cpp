/*
 * Runs a page-by-page wizard whose order and actions are decided by the TSyncNavController given
 * to SetNavController. FTabFrameList holds every page made so far with its kind, FCurrent indexes
 * the one shown, and FTabStack holds the indices visited before it, so Previous returns to a page
 * without rebuilding it. Next validates the page, asks the controller for the next kind, and then
 * may build the summary, start the operation or accept at once. A run goes to a worker thread that
 * reports to the progress page through queued signals and ends in OnRunEnded, which shows the
 * result and turns Cancel into Close. CanClose blocks closing during a run and asks before
 * abandoning an unfinished process.
 */
#include "ui/fmSyncBaseBuilder.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "desktop/DesktopContext.h"
#include "desktop/DialogService.h"
#include "desktop/NavController.h"
#include "desktop/RunProgress.h"
#include "desktop/SyncProcessRunThread.h"
#include "framework/SyncBaseController.h"
#include "log/BaseLog.h"
#include "startup/ExitCodes.h"
#include "ui/WizardPages.h"
#include "ui/frProgress.h"
#include "ui/frSummary.h"
#include "ui/frSyncFile.h"
#include "ui/frSyncBase.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// A sunken horizontal line separating the header, the pages and the buttons.
QFrame* Rule(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace

TfmSyncBaseBuilder::TfmSyncBaseBuilder(const TDesktopContext& context, TSyncBaseDB& db,
                                       QWidget* parent)
    : QDialog(parent), FContext(context), FDB(db) {
  setObjectName(u"fmSyncBaseBuilder"_s);
  FTitle = new QLabel(this);
  FTitle->setObjectName(u"lblTitle"_s);
  QFont titleFont = FTitle->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
  titleFont.setBold(true);
  FTitle->setFont(titleFont);
  FHeader = new QHBoxLayout();
  FHeader->addWidget(FTitle, 1);
  FStack = new QStackedWidget(this);
  FStack->setObjectName(u"pcPages"_s);
  FPrevious = new QPushButton(u"&Previous"_s, this);
  FPrevious->setObjectName(u"btnPrevious"_s);
  FNext = new QPushButton(u"&Next"_s, this);
  FNext->setObjectName(u"btnNext"_s);
  FNext->setDefault(true);
  FCancel = new QPushButton(u"&Cancel"_s, this);
  FCancel->setObjectName(u"btnCancel"_s);
  // Auto-default is turned off for all three and back on for Next only, so Enter triggers Next and
  // not a focused Previous or Cancel.
  for (QPushButton* button : {FPrevious, FNext, FCancel})
    button->setAutoDefault(false);
  FNext->setAutoDefault(true);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(FPrevious);
  buttons->addWidget(FNext);
  buttons->addSpacing(12);
  buttons->addWidget(FCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(FHeader);
  layout->addWidget(Rule(this));
  layout->addWidget(FStack, 1);
  layout->addWidget(Rule(this));
  layout->addLayout(buttons);
  connect(FPrevious, &QPushButton::clicked, this, &TfmSyncBaseBuilder::Previous);
  connect(FNext, &QPushButton::clicked, this, &TfmSyncBaseBuilder::Next);
  // Cancel goes through the reject override, which may ask before closing.
  connect(FCancel, &QPushButton::clicked, this, &TfmSyncBaseBuilder::reject);
  resize(760, 620);
}

TfmSyncBaseBuilder::~TfmSyncBaseBuilder() {
  // The worker owns the operation; the window is closed only once it ended, but a window torn
  // down otherwise still waits for it rather than leave it running on freed objects.
  if (FThread)
    FThread->wait();
  FThread.reset();
}

// Takes the title from the process title and shows the first page, which is loaded only when its
// setup asks for LoadNow.
void TfmSyncBaseBuilder::SetNavController(std::unique_ptr<TSyncNavController> nav) {
  FNav = std::move(nav);
  const QString title = FNav->GetProcessTitle();
  setWindowTitle(FormatMsg(u" %1 Wizard"_s, title));
  FTitle->setText(FormatMsg(u"%1 Wizard"_s, title));
  ShowPage(FNav->GetFirstPageClass(), false);
  UpdateButtons();
}

// A linear search returning -1 when no page of the kind exists. ShowPage reuses an existing page,
// so each kind appears at most once.
int TfmSyncBaseBuilder::IndexOf(TPageKind kind) const {
  for (std::size_t i = 0; i < FTabFrameList.size(); ++i)
    if (FTabFrameList[i].Kind == kind)
      return static_cast<int>(i);
  return -1;
}

TPageKind TfmSyncBaseBuilder::CurrentPageKind() const {
  // None until the first page is shown.
  return FCurrent < 0 ? TPageKind::None : FTabFrameList[static_cast<std::size_t>(FCurrent)].Kind;
}

TfrSyncBase* TfmSyncBaseBuilder::CurrentPage() const {
  return FCurrent < 0 ? nullptr : FTabFrameList[static_cast<std::size_t>(FCurrent)].Frame;
}

TfrSyncBase* TfmSyncBaseBuilder::Page(TPageKind kind) const {
  const int index = IndexOf(kind);
  return index < 0 ? nullptr : FTabFrameList[static_cast<std::size_t>(index)].Frame;
}

TfrProgress* TfmSyncBaseBuilder::ProgressPage() const {
  // Null while no progress page has been made.
  return static_cast<TfrProgress*>(Page(TPageKind::Progress));
}

// Sets FCurrent before raising the page, so Arrived and later calls see the new current page.
void TfmSyncBaseBuilder::Activate(int index) {
  FCurrent = index;
  TfrSyncBase* page = FTabFrameList[static_cast<std::size_t>(index)].Frame;
  FStack->setCurrentWidget(page);
  page->Arrived();
  // The first field of the page takes the focus, so the keyboard works at once.
  for (QWidget* next = page->nextInFocusChain(); next && page->isAncestorOf(next);
       next = next->nextInFocusChain()) {
    if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && !next->isHidden()) {
      next->setFocus(Qt::TabFocusReason);
      break;
    }
  }
}

// An existing page of the kind is only reactivated, keeping its contents and skipping Load.
void TfmSyncBaseBuilder::ShowPage(TPageKind kind, bool loadNew) {
  const int existing = IndexOf(kind);
  if (existing >= 0) {
    Activate(existing);
    return;
  }
  TfrSyncBase* page = MakeWizardPage(kind, FContext, FStack);
  // The third page made gets "page 3".
  page->setProperty("tabCaption", FormatMsg(u"page %1"_s, FTabFrameList.size() + 1));
  const TPageSetup setup = FNav->PageSetup(kind);
  page->ApplySetup(setup);
  FStack->addWidget(page);
  FTabFrameList.push_back({kind, page});
  // Next always passes true; the first page loads only when its setup says LoadNow.
  if (loadNew || setup.LoadNow)
    page->Load();
  Activate(static_cast<int>(FTabFrameList.size()) - 1);
}

void TfmSyncBaseBuilder::DropPagesOffPath() {
  // Deviation: a page shown again keeps its contents, but pages visited and left by Previous may
  // edit an object the last step replaced (another delivery method, another operation); showing
  // one of them again would write into freed memory. They are made afresh when the wizard comes
  // back.
  std::vector<TTabFrame> kept;
  // Maps each old index to its kept index, or -1 when dropped. With four pages, FTabStack {0,2}
  // and FCurrent 3, page 1 goes: newIndex is {0,-1,1,2}, the stack becomes {0,1} and FCurrent 2.
  std::vector<int> newIndex(FTabFrameList.size(), -1);
  for (std::size_t i = 0; i < FTabFrameList.size(); ++i) {
    const int index = static_cast<int>(i);
    const bool onPath = index == FCurrent ||
                        std::find(FTabStack.begin(), FTabStack.end(), index) != FTabStack.end();
    if (onPath) {
      newIndex[i] = static_cast<int>(kept.size());
      kept.push_back(FTabFrameList[i]);
    } else {
      FStack->removeWidget(FTabFrameList[i].Frame);
      // The page leaves the stack before it is deleted, so the stack never holds a freed widget.
      delete FTabFrameList[i].Frame;
    }
  }
  FTabFrameList = std::move(kept);
  for (int& index : FTabStack)
    index = newIndex[static_cast<std::size_t>(index)];
  FCurrent = newIndex[static_cast<std::size_t>(FCurrent)];
}

void TfmSyncBaseBuilder::ReportFailure(const std::exception& e) {
  FContext.Dialogs.ShowMessage(this, TMessageKind::Error, ExceptionMessage(e));
}

void TfmSyncBaseBuilder::Next() {
  // With the process already done, the button shows "Start Over" and starts the wizard again.
  if (!FNav || FCurrent < 0 || IsRunning())
    return;
  if (FNav->ProcessDone()) {
    StartOver();
    return;
  }
  TfrSyncBase* page = CurrentPage();
  const TPageKind current = CurrentPageKind();
  try {
    // Invalid fields return at once and skip the button update and the checks below.
    if (!page->FieldsAreValid())
      return;
    const TPageKind next = FNav->BeforeNavigate(current);
    // None means staying on this page, yet the summary, run and quick-close checks below still
    // run.
    if (next != TPageKind::None) {
      // The next wizard of the operation starts its choosers where this one's files went.
      if (current == TPageKind::File)
        FNav->RememberDirectory(static_cast<TfrSyncFile*>(page)->FileName());
      else if (current == TPageKind::Directory)
        FNav->RememberDirectory(static_cast<TfrSyncDirectory*>(page)->Directory());
      if (!FNav->WarningMessages().isEmpty())
        FContext.Dialogs.ShowMessage(this, TMessageKind::Warning,
                                     FNav->WarningMessages().join(u"\r\n"_s));
      // The current index is pushed before DropPagesOffPath, so the renumbering covers it, and
      // before ShowPage changes FCurrent.
      FTabStack.push_back(FCurrent);
      if (FNav->TakePagesOutdated())
        DropPagesOffPath();
      ShowPage(next, true);
      FNav->AfterNavigate(next);
    }
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
  UpdateButtons();
  // The summary is rebuilt each time Next lands on the summary page, so edits made after Previous
  // show up.
  if (FNav->DisplaySummary() && CurrentPageKind() == TPageKind::Summary)
    BuildSummary();
  if (FNav->OkToExecuteProcess() && CurrentPageKind() == TPageKind::Progress)
    RunOperation();
  // A quick process closes the wizard as accepted without asking.
  if (FNav->OkToQuickProcess()) {
    FClosingAllowed = true;
    accept();
  }
}

void TfmSyncBaseBuilder::Previous() {
  // Nothing happens with no history or during a run; the page returned to keeps its contents.
  if (FTabStack.empty() || IsRunning())
    return;
  const int index = FTabStack.back();
  FTabStack.pop_back();
  Activate(index);
  FNav->NavigateToPrev(CurrentPageKind());
  UpdateButtons();
}

// Deletes every page but the first, clears the history, reloads the first page and restores
// "Cancel" in place of "Close".
void TfmSyncBaseBuilder::StartOver() {
  FNav->Reset();
  while (FTabFrameList.size() > 1) {
    TfrSyncBase* page = FTabFrameList.back().Frame;
    FStack->removeWidget(page);
    delete page;
    FTabFrameList.pop_back();
  }
  FTabStack.clear();
  Activate(0);
  CurrentPage()->Load();
  FCancel->setText(u"&Cancel"_s);
  UpdateButtons();
}

void TfmSyncBaseBuilder::BuildSummary() {
  QStringList lines = FNav->SummaryHeading();
  // The summary is the heading, then a blank line and each visited page's summary in visit order.
  for (const int index : FTabStack) {
    const TTabFrame& tab = FTabFrameList[static_cast<std::size_t>(index)];
    if (tab.Kind == TPageKind::Summary)
      continue;
    lines << QString() << tab.Frame->Summarize();
  }
  // BuildSummary is called only when the current page is the summary page.
  static_cast<TfrSummary*>(CurrentPage())->SetLines(lines);
}

void TfmSyncBaseBuilder::RunOperation() {
  FNext->hide();
  FCancel->hide();
  FPrevious->hide();
  FLastErrorMessage.clear();
  TfrProgress* progress = ProgressPage();
  std::unique_ptr<TSyncBaseController> controller;
  try {
    controller = FNav->MakeController();
  } catch (const std::exception& e) {
    ReportFailure(e);
    // When no controller can be made, the run ends at once with MsgNoUnexpectedFailure, so the
    // progress page and the buttons reach the same end state as after a run.
    OnRunEnded(MsgNoUnexpectedFailure);
    return;
  }
  QStringList indicators;
  controller->GetOverallProgressIndicators(indicators);
  progress->Prepare(indicators);
  TBaseLog* log = FContext.SyncParent.Log();
  FLogFile = log ? log->CacheFileName() : QString();
  // Records where the log ended before the run; OnRunEnded hands the file and this offset to the
  // progress page.
  FLogOffset = FLogFile.isEmpty() ? 0 : QFileInfo(FLogFile).size();
  FThread = std::make_unique<TSyncProcessRunThread>(
      std::move(controller), FNav->StatusReporters(), log, FContext.StatusFilter);
  ShowReportsPaced(*FThread, this,
                   [progress](const TWorkerReport& report) { progress->ShowReport(report); });
  // Both connections are queued, so their slots run on the GUI thread. If the thread emits Failed
  // before RunEnded, the message is already set when OnRunEnded reads it.
  connect(
      FThread.get(), &TSyncProcessRunThread::Failed, this,
      [this](const QString& message) { FLastErrorMessage = message; }, Qt::QueuedConnection);
  connect(FThread.get(), &TSyncProcessRunThread::RunEnded, this, &TfmSyncBaseBuilder::OnRunEnded,
          Qt::QueuedConnection);
  FThread->start();
}

void TfmSyncBaseBuilder::OnRunEnded(int exitCode) {
  // Also reached straight from RunOperation, with no thread.
  if (FThread) {
    // Waits for the thread to end before deleting it.
    FThread->wait();
    FThread.reset();
  }
  FLastExitCode = exitCode;
  FNav->MarkProcessDone();
  TBaseLog* log = FContext.SyncParent.Log();
  // With no log file before the run but one now, the whole file is this run's and the offset is 0.
  if (FLogFile.isEmpty() && log) {
    // The run made the session's first entries.
    FLogFile = log->CacheFileName();
    FLogOffset = 0;
  }
  TfrProgress* progress = ProgressPage();
  progress->Finish(exitCode, FLogFile, FLogOffset);
  FCancel->setText(u"&Close"_s);
  FCancel->show();
  UpdateButtons();
  const QString title = FNav->GetProcessTitle();
  if (!FLastErrorMessage.isEmpty())
    FContext.Dialogs.ShowMessage(this, TMessageKind::Error, FLastErrorMessage);
  // The error and warning counts from the progress page decide the message kind and whether to
  // offer closing.
  const TCompletionMessage completion =
      CompletionMessage(title, progress->ErrorCount(), progress->WarningCount());
  bool close = false;
  if (completion.AskToClose)
    close = FContext.Dialogs.AskYesNo(this, completion.Kind, completion.Text);
  else
    FContext.Dialogs.ShowMessage(this, completion.Kind, completion.Text);
  // RunFinished is emitted before any accept below.
  emit RunFinished();
  if (close) {
    FClosingAllowed = true;
    accept();
  }
}

void TfmSyncBaseBuilder::UpdateButtons() {
  const bool shown = FCurrent >= 0;
  const bool running = IsRunning();
  const TPageKind kind = CurrentPageKind();
  // Previous is hidden on the progress page, with no history, or during a run.
  FPrevious->setVisible(shown && !running && !FTabStack.empty() && kind != TPageKind::Progress);
  // Once the process is done, Next stays visible only when the controller allows doing it again.
  FNext->setVisible(shown && !running &&
                    (FNav && (FNav->GetDoAgainAllowed() || !FNav->ProcessDone())));
  if (FNav && FNav->ProcessDone())
    FNext->setText(u"Start &Over"_s);
  else if (FNav && FNav->DisplaySummary())
    FNext->setText(u"Fi&nish"_s);
  else
    FNext->setText(u"&Next"_s);
  FCancel->setVisible(!running);
  ButtonsUpdated();
}

// Never closes during a run. It closes without asking once closing is allowed, with no controller,
// with the process done, or for a quick process; otherwise it asks.
bool TfmSyncBaseBuilder::CanClose() {
  if (IsRunning())
    return false;
  if (FClosingAllowed || !FNav || FNav->ProcessDone() || FNav->OkToQuickProcess())
    return true;
  return FContext.Dialogs.AskYesNo(this, TMessageKind::Information,
                                   FormatMsg(u"Do you want to cancel %1?"_s,
                                             FNav->GetProcessTitle()));
}

void TfmSyncBaseBuilder::reject() {
  if (!CanClose())
    return;
  // Closing is marked as allowed, so a later close request does not ask again.
  FClosingAllowed = true;
  QDialog::reject();
}

void TfmSyncBaseBuilder::closeEvent(QCloseEvent* event) {
  // The window's close button is accepted when allowed or confirmed; ignoring the event keeps the
  // wizard open.
  if (FClosingAllowed || CanClose()) {
    FClosingAllowed = true;
    event->accept();
    QDialog::closeEvent(event);
  } else {
    event->ignore();
  }
}

}  // namespace qvpsync
