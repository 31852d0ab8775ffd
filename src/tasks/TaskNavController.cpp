/*
 * Drives the scheduled-task wizard: the constructor fills a draft with defaults, and the page-flow
 * overrides choose the operation's parameter and transfer objects and the next page. When the
 * schedule page is left, the settings become a prepared task, which Finish hands to the scheduler.
 * LoadTask rebuilds the draft and those objects from an existing task's arguments, so the same
 * pages edit it. The draft's NameTaken and CannotExpress callbacks call the scheduler through this
 * controller each time they run. GetNextFrameClass keeps the needed order by preparing at the
 * schedule page before saving at the summary.
 */
#include "tasks/TaskNavController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "desktop/DesktopContext.h"
#include "framework/BaseSyncTransfer.h"
#include "framework/SyncBaseController.h"
#include "platform/Clock.h"
#include "startup/SecretsFile.h"
#include "startup/SyncCmdParams.h"
#include "startup/SyncFactories.h"
#include "syncin/SyncInOutController.h"
#include "syncin/SyncInParams.h"
#include "syncout/SyncOutParams.h"
#include "tasks/SyncCommandLineWriter.h"
#include "tasks/SyncScheduledTask.h"
#include "transfer/SyncFromFile.h"
#include "transfer/SyncWebService.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The method names shown on the method page are also the keys that MakeTransfer, IsTransferFor,
// GetTransferFrameClass and LoadTask match on.
const QString WebServiceMethod = u"Web Service"_s;
const QString SaveToFileMethod = u"Save to File"_s;
const QString FileMethod = u"File"_s;
const QString DirectoryMethod = u"Directory"_s;

// The task's own keys on the wizard's objects, as the command line's readers take them.
void ReadOperationKeysInto(TSyncBaseParams& params, const TSyncCmdParams& keys) {
  // Finds the operation's row by class name and lets its own key reader fill the params; a class
  // without a reader is left unchanged.
  for (const TOperationClasses& operation : OperationClasses())
    if (operation.Params.ClassName == params.ClassName() && operation.Params.ReadCmdKeys)
      operation.Params.ReadCmdKeys(params, keys);
}

void ReadTransferKeysInto(TBaseSyncTransfer& transfer, const TSyncCmdParams& keys) {
  // The same lookup for the transfer object, by its class name in the transfer table.
  for (const TTransferClasses& row : TransferClasses())
    if (row.Class.ClassName == transfer.ClassName() && row.Class.ReadCmdKeys)
      row.Class.ReadCmdKeys(transfer, keys);
}

}  // namespace

QString CurrentUserName() {
  // Looks up the effective user id in the password database; with no entry it falls back to $USER,
  // which may be empty.
  if (const passwd* entry = ::getpwuid(::geteuid()))
    return QString::fromLocal8Bit(entry->pw_name);
  return qEnvironmentVariable("USER");
}

TTaskNavController::TTaskNavController(const TDesktopContext& context, TSyncBaseDB& db,
                                       TTaskScheduler& scheduler)
    : TSyncNavController(context, db), FScheduler(scheduler) {
  FDraft.Name = ProposedTaskName(db);
  FDraft.Program = QCoreApplication::applicationFilePath();
  FDraft.Operation.Options = {TaskOperationSyncOut, TaskOperationSyncIn, TaskOperationSyncInOut};
  FDraft.Operation.Chosen = TaskOperationSyncInOut;
  // The proposed daily schedule starts today at the current local hour and minute, with seconds
  // dropped.
  const QDateTime now = context.SyncParent.Clock().NowUtc().toLocalTime();
  FDraft.ScheduleInput.Kind = TScheduleKind::Daily;
  FDraft.ScheduleInput.Start = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()));
  FDraft.SchedulerKind = scheduler.Kind();
  FDraft.UserName = CurrentUserName();
  // Both callbacks ask the scheduler each time they are called, so they see tasks saved or removed
  // since construction; the name match here is exact and case-sensitive.
  FDraft.NameTaken = [this](const QString& name) {
    for (const TTaskListing& listing : FScheduler.Tasks())
      if (listing.Task.Name == name)
        return true;
    return false;
  };
  FDraft.CannotExpress = [this](const TTaskSchedule& schedule) {
    return FScheduler.CannotExpress(schedule, QDateTime::currentDateTime());
  };
}

QString TTaskNavController::ProposedTaskName(const TSyncBaseDB& db) {
  QString title = db.DBPathTitle().trimmed();
  // Without an alias the spaces-to-underscores rule would leave only the suffix.
  if (title.isEmpty())
    title = QFileInfo(db.DBPath()).completeBaseName();
  // Example: alias "Main Office" gives Main_Office_SYNCOUT; with no alias, /data/shop.v1.db gives
  // shop.v1_SYNCOUT, since completeBaseName drops only the last suffix.
  return title.replace(u' ', u'_') + u"_SYNCOUT"_s;
}

QString TTaskNavController::GetProcessTitle() const {
  return u"Scheduled Task"_s;
}

void TTaskNavController::LoadTask(const TScheduledTask& task) {
  FDraft.Name = task.Name;
  FDraft.EditedName = task.Name;
  // Schedule and Prepared are cleared, so the schedule page must check the loaded input again and
  // a new task must be prepared before Finish can save.
  FDraft.ScheduleInput = InputOf(task.Schedule);
  FDraft.Schedule.reset();
  FDraft.Prepared.reset();

  // Secrets files are merged into the keys before any key is read, so values kept there are seen
  // like the others.
  TSyncCmdParams keys = TSyncCmdParams::FromArguments(task.Arguments);
  ReadSecretsFilesIntoCmdLine(keys);
  // SYNCOP is compared trimmed and upper-cased; a missing key gives empty text and ends in the
  // exception below.
  const QString syncOp = keys.FirstValue(u"SYNCOP"_s).value_or(QString()).trimmed().toUpper();
  QString operation;
  if (syncOp == u"OUT")
    operation = TaskOperationSyncOut;
  else if (syncOp == u"IN")
    operation = TaskOperationSyncIn;
  else if (syncOp == u"INOUT")
    operation = TaskOperationSyncInOut;
  else
    throw Exception(u"The task \"%1\" runs an operation (SYNCOP:%2) that this wizard does not "
                    u"edit."_s.arg(task.Name, syncOp));
  FDraft.Operation.Chosen = operation;
  // SelectOperation creates the params object, which must exist before ReadOperationKeysInto
  // dereferences Params().
  SelectOperation(operation);
  ReadOperationKeysInto(*Params(), keys);

  QString method = WebServiceMethod;
  // Without a web service, Sync Out saves to a file; with Sync In settings, a trailing slash or an
  // existing directory picks Directory, otherwise File.
  if (TransferMethodFromCmdLine(keys) != TTransferMethodKind::WebService) {
    if (operation == TaskOperationSyncOut)
      method = SaveToFileMethod;
    else if (InParams())
      method = InParams()->FileNameDir().endsWith(u'/') ||
                       QFileInfo(InParams()->FileNameDir()).isDir()
                   ? DirectoryMethod
                   : FileMethod;
  }
  DeliveryChoice().Chosen = method;
  // The transfer object is created by SelectTransfer before its keys are read, as with the params
  // above.
  SelectTransfer(method);
  ReadTransferKeysInto(*Transfer(), keys);
  // Nothing of the loaded objects is on a page yet.
  TakePagesOutdated();
}

TSyncOutParams* TTaskNavController::OutParams() const {
  // Sync In & Out holds its Sync Out part inside, so it is checked first; otherwise this gives a
  // plain Sync Out params object or null.
  if (auto* inOut = dynamic_cast<TSyncInOutParams*>(Params()))
    return &inOut->SyncOutParams();
  return dynamic_cast<TSyncOutParams*>(Params());
}

TSyncInParams* TTaskNavController::InParams() const {
  return dynamic_cast<TSyncInParams*>(Params());
}

// Each operation name is matched by the dynamic type of the current params; an unknown name never
// matches.
bool TTaskNavController::IsParamsFor(const QString& name) const {
  if (name == TaskOperationSyncOut)
    return dynamic_cast<TSyncOutParams*>(Params()) != nullptr;
  if (name == TaskOperationSyncIn)
    return dynamic_cast<TSyncInParams*>(Params()) != nullptr;
  if (name == TaskOperationSyncInOut)
    return dynamic_cast<TSyncInOutParams*>(Params()) != nullptr;
  return false;
}

std::unique_ptr<TSyncBaseParams> TTaskNavController::MakeParams(const QString& name) {
  TCustomSync* parent = &Context().SyncParent;
  if (name == TaskOperationSyncOut)
    return CreateSync<TSyncOutParams>(parent);
  if (name == TaskOperationSyncIn)
    return CreateSync<TSyncInParams>(parent);
  if (name == TaskOperationSyncInOut)
    return CreateSync<TSyncInOutParams>(parent);
  return nullptr;
}

bool TTaskNavController::IsTransferFor(const QString& name) const {
  if (name == WebServiceMethod)
    return dynamic_cast<TSyncWebService*>(Transfer()) != nullptr;
  // All three file methods share TSyncFromFile; GetTransferFrameClass decides which page each one
  // leads to.
  if (name == SaveToFileMethod || name == FileMethod || name == DirectoryMethod)
    return dynamic_cast<TSyncFromFile*>(Transfer()) != nullptr;
  return false;
}

std::unique_ptr<TBaseSyncTransfer> TTaskNavController::MakeTransfer(const QString& name) {
  if (name == WebServiceMethod)
    return CreateSync<TSyncWebService>(&Context().SyncParent);
  if (name == SaveToFileMethod || name == FileMethod || name == DirectoryMethod)
    return CreateSync<TSyncFromFile>(&Context().SyncParent);
  return nullptr;
}

std::unique_ptr<TSyncBaseController> TTaskNavController::CreateController() {
  throw EDeveloperException(u"The scheduled-task wizard runs no operation"_s);
}

void TTaskNavController::AddDeliveryOptions(QStringList& list) {
  if (dynamic_cast<TSyncInOutParams*>(Params()))
    list << WebServiceMethod;
  else if (dynamic_cast<TSyncOutParams*>(Params()))
    list << WebServiceMethod << SaveToFileMethod;
  else if (InParams())
    list << WebServiceMethod << FileMethod << DirectoryMethod;
}

TPageKind TTaskNavController::GetTransferFrameClass(const QString& name) const {
  if (name == WebServiceMethod)
    return TPageKind::WebService;
  // Save to File leads to the receiver page only when there are Sync Out settings; any combination
  // not matched here gives TPageKind::None.
  if (name == SaveToFileMethod && OutParams())
    return TPageKind::SyncOutAgency;
  if (name == FileMethod && InParams())
    return TPageKind::File;
  if (name == DirectoryMethod && InParams())
    return TPageKind::Directory;
  return TPageKind::None;
}

QString TTaskNavController::GetFileCaption() const {
  return u"Sync In File Name"_s;
}

QString TTaskNavController::GetDirectoryCaption() const {
  return InParams() ? u"Sync In Directory"_s : u"Sync Out Directory"_s;
}

std::pair<QString, QString> TTaskNavController::GetInitialDirectorySetting() const {
  // The section and key of the remembered start folder are chosen by whether the operation has
  // Sync In settings.
  if (InParams())
    return {u"SYNCIN"_s, u"LASTSYNCINDIR"_s};
  return {u"SYNCOUT"_s, u"LASTSYNCOUTDIR"_s};
}

TPageKind TTaskNavController::GetNextFrameClass(TPageKind current, bool& settingsChanged) {
  switch (current) {
    // Leaving the operation page builds the objects for the chosen operation and reports the
    // settings as changed.
    case TPageKind::TaskOperation:
      settingsChanged = true;
      SelectOperation(FDraft.Operation.Chosen);
      return TPageKind::TransferMethod;
    case TPageKind::TaskSchedule:
      // Prepare runs when the schedule page is left, so the task Finish saves carries the settings
      // as they stood then.
      Prepare();
      return TPageKind::TaskAccount;
    case TPageKind::Summary:
      // Finish saves and returns None to end the pages; SetOkToQuickProcess(true) is reached only
      // if Save did not throw.
      Save();
      SetOkToQuickProcess(true);
      return TPageKind::None;
    default:
      return TSyncNavController::GetNextFrameClass(current, settingsChanged);
  }
}

TPageKind TTaskNavController::NextPage(TPageKind current) {
  // The flags are read from the current objects on every call, so a changed operation or method
  // changes the route at once.
  const bool webService = dynamic_cast<TSyncWebService*>(Transfer()) != nullptr;
  const bool inOut = dynamic_cast<TSyncInOutParams*>(Params()) != nullptr;
  switch (current) {
    case TPageKind::TaskName:
      return TPageKind::TaskOperation;
    case TPageKind::WebService:
      // For Sync In by web service the file or directory name is cleared, so a name entered under
      // a file method does not stay in the settings.
      if (InParams()) {
        InParams()->SetFileNameDir(QString());
        return TPageKind::TaskSchedule;
      }
      return TPageKind::SyncOutAgency;
    case TPageKind::SyncOutAgency:
      // Sync In & Out skips the start and directory pages.
      return inOut ? TPageKind::TaskSchedule : TPageKind::SyncOutStart;
    case TPageKind::SyncOutStart:
      // Sync Out by file still needs its directory page; by web service it goes straight to the
      // schedule.
      return webService ? TPageKind::TaskSchedule : TPageKind::Directory;
    case TPageKind::File:
      return TPageKind::SyncInAfter;
    case TPageKind::Directory:
      if (TSyncInParams* in = InParams()) {
        // A trailing slash makes the command line name it as a directory (DIRNAME, DIRMETH).
        if (!in->FileNameDir().isEmpty() && !in->FileNameDir().endsWith(u'/'))
          in->SetFileNameDir(in->FileNameDir() + u'/');
        return TPageKind::SyncInAfter;
      }
      return TPageKind::TaskSchedule;
    case TPageKind::SyncInAfter:
      return TPageKind::TaskSchedule;
    case TPageKind::TaskAccount:
      return TPageKind::Summary;
    default:
      return TPageKind::None;
  }
}

TPageSetup TTaskNavController::PageSetup(TPageKind kind) {
  // Starts from the base setup and attaches the draft, so every page can reach the task's own
  // fields.
  TPageSetup setup = TSyncNavController::PageSetup(kind);
  setup.Task = &FDraft;
  switch (kind) {
    case TPageKind::TaskName:
    case TPageKind::TaskOperation:
    case TPageKind::TaskSchedule:
    case TPageKind::TaskAccount:
      // The task's own pages work only on the draft and load at once, so they get no sync object.
      setup.SyncItem = nullptr;
      setup.LoadNow = true;
      break;
    case TPageKind::SyncOutAgency:
    case TPageKind::SyncOutStart:
      setup.SyncItem = OutParams();
      break;
    case TPageKind::File:
    case TPageKind::Directory:
      // The file and directory pages show the Sync In name if one is set; for Sync Out the
      // directory page edits the Sync Out settings and shows the directory as set.
      if (TSyncInParams* in = InParams()) {
        if (!in->FileNameDir().isEmpty())
          setup.InitialText = in->FileNameDir();
      } else if (TSyncOutParams* out = OutParams()) {
        setup.SyncItem = out;
        if (!out->SyncOutDirectoryAsSet().isEmpty())
          setup.InitialText = out->SyncOutDirectoryAsSet();
      }
      break;
    case TPageKind::Summary:
      setup.SyncItem = nullptr;
      setup.Caption = u"Press Finish to save the task with these settings."_s;
      break;
    default:
      break;
  }
  return setup;
}

void TTaskNavController::Prepare() {
  // Cleared first, so a failed preparation leaves no stale task behind for Save.
  FDraft.Prepared.reset();
  if (!FDraft.Schedule)
    throw EDeveloperException(u"The schedule page stored no schedule"_s);
  // The writer gets the current params, log, transfer and database info; PrepareTask builds the
  // task from it, the name and the checked schedule, for this scheduler.
  const TSyncCommandLineWriter writer(Params(), Context().SyncParent.Log(), Transfer(), &DBInfo());
  TPrepareTaskOptions options;
  options.Program = FDraft.Program;
  FDraft.Prepared = PrepareTask(FScheduler, FDraft.Name, *FDraft.Schedule, writer, options);
}

void TTaskNavController::Save() {
  if (!FDraft.Prepared)
    throw EDeveloperException(u"No task was prepared"_s);
  // The new entries are saved before any old ones are deleted, so a save that throws leaves the
  // old task in place.
  FScheduler.SaveTask(*FDraft.Prepared);
  // The rename check below compares the edited name, trimmed, with the saved one without regard to
  // case, so editing "Backup" into "backup" deletes nothing.
  FSavedName = FDraft.Prepared->Name;
  // Renamed while edited: the old entries (and secrets file) go, or the task would run twice.
  if (!FDraft.EditedName.isEmpty() &&
      FDraft.EditedName.trimmed().compare(FSavedName, Qt::CaseInsensitive) != 0)
    FScheduler.DeleteTask(FDraft.EditedName);
}

}  // namespace qvpsync
