#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "desktop/InitialSyncNavControllers.h"
#include "tasks/TaskScheduler.h"

namespace qvpsync {

// What the sibling edition's seeding page decided about the scheduled task, handed to the
// operation's controller. The task runs as the user who made it: no account or password.
class TTaskParams {
public:
  bool CreateTaskEnabled = false;
  QString TaskName;
};

// The fields of the sibling edition's seeding page, as typed.
struct TVellSeedingInput {
  QString DatabaseName;  // "Destination Database Name"
  QString FileName;      // "Initial Sync Out File Name"
  QString URL;           // the web service ("Vell Web Service Settings")
  QString UserName;
  QString Password;
  QString Confirm;
  bool CreateTask = true;  // "Create Scheduled Task"
  QString TaskName;
};

// The field a check of the seeding page belongs to.
enum class TVellField { DatabaseName, FileName, UserName, Password, Confirm, TaskName };
struct TVellError {
  TVellField Field;
  QString Message;
};

// The Initial Sync Out of the sibling edition ("Vell Initial Sync Out"): one page holds the new
// database, its file, the web service and the optional scheduled task; the summary follows. The
// page's Next tests the export at the service, creates the task (a Sync In & Out with every
// partner, daily from an hour from now, repeated every 30 minutes for the day, up to 10 minutes
// late, no time limit; its passwords in its secrets file) and sets one new database. A task made
// so stays when the wizard is cancelled later.
//
// GUI thread.
class TInitialSyncOutVellNavController : public TBaseInitialSyncOutNavController {
public:
  // context and db outlive the controller; makeScheduler (default: CreateTaskScheduler) is called
  // once, when the scheduler is first needed. Makes the parameters of a new Initial Sync Out at
  // once: the window's title is read from them before the page is made.
  TInitialSyncOutVellNavController(
      const TDesktopContext& context, TSyncBaseDB& db,
      std::function<std::unique_ptr<TTaskScheduler>()> makeScheduler = {});
  ~TInitialSyncOutVellNavController() override;

  TPageKind GetFirstPageClass() override { return TPageKind::VellInitialSyncOut; }
  // "Vell Initial Sync Out" once parameters exist, else empty.
  QString GetProcessTitle() const override;
  TPageSetup PageSetup(TPageKind kind) override;
  void ValidateNewDatabases(QStringList&) override {}

  // What the page shows and stores. Starts as Defaults() when the page is first set up.
  TVellSeedingInput& Input() { return FInput; }
  // The page's starting values: the new database "VellQVO" with its proposed file and task name;
  // the web service of the command line's WSURL, and the user name and password of the first of
  // this program's tasks that names a web-service user and has its password (in its secrets file
  // or, written by hand, on its command line), whose program the new task also starts.
  TVellSeedingInput Defaults();
  // The page's checks, in order; a task name that the scheduler has (without regard to case) is
  // refused. May throw the scheduler's failure.
  QList<TVellError> Check(const TVellSeedingInput& input);
  // The page stored: the transfer set to the page's web service (no WSDL, service or port name,
  // no proxy), the task parameters to the box and the task name. The transfer's own check
  // follows (a blank address).
  void StoreInput();
  // The page's last check: the export test with a web service of its own set as the page's (a
  // refusal throws Exception in the words of its code); the task created when asked (Exception
  // "Scheduled Task <name> already exists. ..." for a name taken meanwhile, "Unable to save
  // Task as User <user>\r\n<why>" when the scheduler fails); then the one new database.
  void TestAndCreateTask();

  const TTaskParams& TaskParams() const { return FTaskParams; }
  TTaskScheduler& Scheduler();
  // The program the task starts (this executable unless an earlier task named another).
  const QString& Program() const { return FProgram; }

  // "<name>-Sync" for a non-blank name, else empty.
  static QString ProposedTaskName(const QString& databaseName);

protected:
  bool IsParamsFor(const QString& name) const override;
  std::unique_ptr<TSyncBaseParams> MakeParams(const QString& name) override;
  std::unique_ptr<TSyncBaseController> CreateController() override;
  void AddDeliveryOptions(QStringList& list) override;
  TPageKind NextPage(TPageKind current) override;

private:
  void CreateTask();

  std::function<std::unique_ptr<TTaskScheduler>()> FMakeScheduler;
  std::unique_ptr<TTaskScheduler> FScheduler;
  TVellSeedingInput FInput;
  bool FInputMade = false;
  TTaskParams FTaskParams;
  QString FProgram;
};

}  // namespace qvpsync
