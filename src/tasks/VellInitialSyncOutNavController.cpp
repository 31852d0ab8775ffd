/*
 * Backs the single seeding page of the Vell Initial Sync Out wizard. Defaults() fills the page's
 * starting values, taking a web-service login and program from an existing task when one has both.
 * Check() validates the fields. StoreInput() copies them into the transfer and into FTaskParams.
 * The page's validation then calls TestAndCreateTask(), which tests the export, saves the daily
 * task and sets the one new database. The scheduler is made lazily and shared by all of these
 * steps, and FTaskParams is shared with the operation's controller through a pointer.
 */
#include "tasks/VellInitialSyncOutNavController.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "base/Exception.h"
#include "desktop/DesktopContext.h"
#include "framework/SyncBaseController.h"
#include "initialsync/InitialSyncOutController.h"
#include "platform/Clock.h"
#include "startup/SecretsFile.h"
#include "startup/SyncCmdParams.h"
#include "syncin/SyncInOutController.h"
#include "syncout/SyncOutParams.h"
#include "tasks/SyncCommandLineWriter.h"
#include "tasks/SyncScheduledTask.h"
#include "tasks/TaskNavController.h"
#include "transfer/SyncWebService.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

const QString WebServiceMethod = u"Web Service"_s;
const QString FirstDatabaseName = u"VellQVO"_s;

// The task's web-service login: the user of its WSUSERNAME key and the password of its secrets
// file, or of a WSPASSWORD key written by hand. None unless both are there.
std::optional<std::pair<QString, QString>> WebServiceLogin(const TScheduledTask& task) {
  // The secrets file is read only when no WSPASSWORD key gave a password. Any failure to read it
  // is swallowed, so that task just does not count as one with a login.
  const TSyncCmdParams keys = TSyncCmdParams::FromArguments(task.Arguments);
  const QString user = keys.FirstValue(u"WSUSERNAME"_s).value_or(QString());
  QString password = keys.FirstValue(u"WSPASSWORD"_s).value_or(QString());
  if (password.isEmpty() && !SecretsFileOfTask(task).isEmpty()) {
    try {
      password = ReadSecretsFile(SecretsFileOfTask(task)).WSPassword;
    } catch (const std::exception&) {
      // Unreadable or open to others: this task lends no password.
    }
  }
  if (user.isEmpty() || password.isEmpty())
    return std::nullopt;
  return std::make_pair(user, password);
}

}  // namespace

TInitialSyncOutVellNavController::TInitialSyncOutVellNavController(
    const TDesktopContext& context, TSyncBaseDB& db,
    std::function<std::unique_ptr<TTaskScheduler>()> makeScheduler)
    : TBaseInitialSyncOutNavController(context, db),
      FMakeScheduler(std::move(makeScheduler)),
      FProgram(QCoreApplication::applicationFilePath()) {
  SelectOperation(QString::fromUtf16(NewInitialSyncOutOption));
}

TInitialSyncOutVellNavController::~TInitialSyncOutVellNavController() = default;

QString TInitialSyncOutVellNavController::GetProcessTitle() const {
  return Params() ? u"Vell Initial Sync Out"_s : QString();
}

TTaskScheduler& TInitialSyncOutVellNavController::Scheduler() {
  if (!FScheduler)
    FScheduler = FMakeScheduler ? FMakeScheduler() : CreateTaskScheduler();
  return *FScheduler;
}

QString TInitialSyncOutVellNavController::ProposedTaskName(const QString& databaseName) {
  const QString trimmed = databaseName.trimmed();
  // For example, " VellQVO " becomes "VellQVO-Sync", while a blank name gives an empty task name.
  return trimmed.isEmpty() ? QString() : trimmed + u"-Sync"_s;
}

bool TInitialSyncOutVellNavController::IsParamsFor(const QString& name) const {
  return name == QStringView(NewInitialSyncOutOption) && GetISOParams() != nullptr;
}

std::unique_ptr<TSyncBaseParams> TInitialSyncOutVellNavController::MakeParams(const QString& name) {
  if (name == QStringView(NewInitialSyncOutOption))
    return CreateSync<TInitialSyncOutParams>(&Context().SyncParent);
  return nullptr;
}

std::unique_ptr<TSyncBaseController> TInitialSyncOutVellNavController::CreateController() {
  auto controller = CreateSync<TInitialSyncOutVellController>(&Context().SyncParent);
  // The controller keeps a pointer to this object's FTaskParams, so this nav controller must
  // outlive it, and the values StoreInput sets later reach it.
  controller->SetTaskParams(&FTaskParams);
  return controller;
}

void TInitialSyncOutVellNavController::AddDeliveryOptions(QStringList& list) {
  list << WebServiceMethod;
}

TPageKind TInitialSyncOutVellNavController::NextPage(TPageKind current) {
  return current == TPageKind::VellInitialSyncOut ? TPageKind::Summary : TPageKind::None;
}

TPageSetup TInitialSyncOutVellNavController::PageSetup(TPageKind kind) {
  if (kind == TPageKind::VellInitialSyncOut) {
    if (!Params())
      SelectOperation(QString::fromUtf16(NewInitialSyncOutOption));
    SelectTransfer(WebServiceMethod);
    // Defaults, and with it the scheduler query, runs only once, so the user's edits survive
    // leaving and revisiting the page.
    if (!FInputMade) {
      FInput = Defaults();
      FInputMade = true;
    }
  }
  TPageSetup setup = TBaseInitialSyncOutNavController::PageSetup(kind);
  if (kind == TPageKind::VellInitialSyncOut) {
    setup.Vell = this;
    setup.SyncItem = Transfer();
    setup.LoadNow = true;
    setup.OnValidate = [this](QStringList&) { TestAndCreateTask(); };
  }
  return setup;
}

TVellSeedingInput TInitialSyncOutVellNavController::Defaults() {
  TVellSeedingInput input;
  input.DatabaseName = FirstDatabaseName;
  input.FileName = ProposedISOFileName(FirstDatabaseName, QString());
  input.TaskName = ProposedTaskName(FirstDatabaseName);
  // This version knows no service address of its own: without WSURL the field starts empty.
  input.URL = Context().CmdLineParams.FirstValue(u"WSURL"_s).value_or(QString());
  std::vector<TTaskListing> tasks;
  try {
    // Scheduler() is inside the try as well, so a scheduler that cannot be created is also treated
    // as no login.
    tasks = Scheduler().Tasks();
  } catch (const std::exception&) {
    // No scheduler to ask: the page starts without a login; creating the task reports why.
  }
  for (const TTaskListing& listing : tasks) {
    if (const auto login = WebServiceLogin(listing.Task)) {
      input.UserName = login->first;
      input.Password = login->second;
      input.Confirm = login->second;
      // The new task starts the same program as the task the login came from.
      FProgram = listing.Task.Program;
      break;
    }
  }
  return input;
}

QList<TVellError> TInitialSyncOutVellNavController::Check(const TVellSeedingInput& input) {
  QList<TVellError> errors;
  if (input.DatabaseName.trimmed().isEmpty())
    errors.append({TVellField::DatabaseName, u"Please enter a Destination Database Name"_s});
  if (input.UserName.trimmed().isEmpty())
    errors.append({TVellField::UserName, u"Webservice Username cannot be blank"_s});
  // An empty password is reported on the Password field and a mismatch on Confirm, both with the
  // same text.
  if (input.Password.isEmpty() || input.Password != input.Confirm)
    errors.append({input.Password.isEmpty() ? TVellField::Password : TVellField::Confirm,
                   u"Confirm Password does not equal Password."_s});
  const QFileInfo file(input.FileName.trimmed());
  // A name with no folder part is also refused as blank. For example, "seed.db" fails because it
  // equals its own file name, while "/data/seed.db" passes.
  if (file.fileName().isEmpty() || input.FileName.trimmed() == file.fileName())
    errors.append({TVellField::FileName, u"Destination Database Filename Cannot Be Blank"_s});
  if (input.CreateTask) {
    if (input.TaskName.trimmed().isEmpty())
      errors.append({TVellField::TaskName, u"Invalid Scheduled Task Name"_s});
    else if (Scheduler().FindTask(input.TaskName))
      errors.append({TVellField::TaskName,
                     u"Task Name Exists. Please enter unique Task Name or "
                     u"uncheck Creat Scheduled Task"_s});
  }
  return errors;
}

namespace {

// The page's web service: its address, login and password; no WSDL, service or port name, no
// proxy.
void SetWebService(TSyncWebService& transfer, const TVellSeedingInput& input) {
  transfer.SetURL(input.URL);
  transfer.SetWSDL(QString());
  transfer.SetWebServiceName(QString());
  transfer.SetPort(QString());
  transfer.SetUserName(input.UserName);
  transfer.SetPassword(input.Password);
  transfer.SetProxyHost(QString());
  transfer.SetProxyUserName(QString());
  transfer.SetProxyPassword(QString());
  transfer.SetProxyPort(0);
}

}  // namespace

void TInitialSyncOutVellNavController::StoreInput() {
  SetWebService(static_cast<TSyncWebService&>(*Transfer()), FInput);
  FTaskParams.CreateTaskEnabled = FInput.CreateTask;
  FTaskParams.TaskName = FInput.CreateTask ? FInput.TaskName.trimmed() : QString();
}

void TInitialSyncOutVellNavController::TestAndCreateTask() {
  {
    auto test = CreateSync<TSyncWebService>(&Context().SyncParent);
    SetWebService(*test, FInput);
    int code = 0;
    if (!test->TestExport(code))
      throw Exception(ExportTestMessage(code));
  }
  // This reads what StoreInput last stored. Because the export test comes first, a refused test
  // creates no task and sets no database.
  if (FTaskParams.CreateTaskEnabled)
    CreateTask();
  TInitialSyncOutParams& iso = *GetISOParams();
  // Clearing first means that repeated validation leaves exactly one new database.
  iso.NewISODatabases().clear();
  iso.AddNewISODatabase(FInput.DatabaseName.trimmed(), FInput.FileName.trimmed(), false);
}

void TInitialSyncOutVellNavController::CreateTask() {
  const QString& name = FTaskParams.TaskName;
  // The name is checked again because a task of that name may have been made since Check ran.
  if (Scheduler().FindTask(name))
    throw Exception(u"Scheduled Task "_s + name +
                    u" already exists. Change the Task Name or uncheck Create Scheduled Task"_s);
  auto params = CreateSync<TSyncInOutParams>(&Context().SyncParent);
  // The task syncs with every partner.
  params->SyncOutParams().SetToGUID(QString::fromUtf16(TSyncOutParams::AllGUIDs));
  TTaskSchedule schedule;
  schedule.Kind = TScheduleKind::Daily;
  // The start is one hour from the local time now. For example, 14:20 gives a daily start at
  // 15:20, repeated every 1800 s for 86400 s, each run up to 600 s late.
  const QDateTime now = Context().SyncParent.Clock().NowUtc().toLocalTime();
  schedule.Start = now.addSecs(3600);
  schedule.Every = 1;
  schedule.RandomDelay = 600;
  schedule.RepeatEvery = 1800;
  schedule.RepeatFor = 86400;
  schedule.StopAtRepeatEnd = false;
  schedule.TimeLimit = 0;
  const TSyncCommandLineWriter writer(params.get(), Context().SyncParent.Log(), Transfer(),
                                      &DBInfo());
  TPrepareTaskOptions options;
  options.Program = FProgram;
  const TScheduledTask task = PrepareTask(Scheduler(), name, schedule, writer, options);
  try {
    Scheduler().SaveTask(task);
  } catch (const std::exception& e) {
    // The scheduler's message follows the user line after a CRLF.
    throw Exception(u"Unable to save Task as User "_s + CurrentUserName() + u"\r\n"_s +
                    ExceptionMessage(e));
  }
}

}  // namespace qvpsync
