#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "desktop/NavController.h"
#include "tasks/TaskSchedule.h"
#include "tasks/TaskScheduler.h"

namespace qvpsync {

class TSyncInParams;
class TSyncOutParams;

// The operations a scheduled task runs, as the operation page names them.
inline const QString TaskOperationSyncOut = QStringLiteral("Sync Out");
inline const QString TaskOperationSyncIn = QStringLiteral("Sync In");
inline const QString TaskOperationSyncInOut = QStringLiteral("Sync In & Out");

// The name of the user this program runs as: the user a scheduled task runs as.
QString CurrentUserName();

// What the scheduled-task wizard's own pages edit (the operation's settings are in its parameter
// and transfer objects).
struct TTaskDraft {
  QString Name;        // the task's name (trimmed), from the name page
  QString EditedName;  // the task being edited (the list's Modify); empty for a new task
  QString Program;     // the program the task starts: this executable
  TDeliveryChoice Operation;  // "Sync Out", "Sync In", "Sync In & Out"
  TTaskScheduleInput ScheduleInput;
  std::optional<TTaskSchedule> Schedule;  // the checked schedule
  // The task Finish saves, prepared when the schedule page is left (its command line, secrets
  // and schedule as they stand then).
  std::optional<TScheduledTask> Prepared;
  QString SchedulerKind;  // "systemd" or "cron"
  QString UserName;       // the account the task runs as: the current user
  std::vector<TExpectedReceiver> ExpectedReceivers;
  // Whether a task of exactly this name exists (the name page asks before replacing it).
  std::function<bool(const QString& name)> NameTaken;
  // Why the scheduler cannot keep a schedule (empty: it can).
  std::function<QString(const TTaskSchedule& schedule)> CannotExpress;
};

// The scheduled-task wizard ("Scheduled Task"): task name, operation, delivery method, the
// operation's transfer and settings pages (those of the Sync Out and Sync In wizards), schedule,
// account, summary. Finish saves the task through the scheduler (TTaskScheduler::SaveTask); no
// operation runs. Page order after the method page:
//   Sync Out, "Web Service": web service, receiver, start, schedule;
//   Sync Out, "Save to File": receiver, start, directory, schedule;
//   Sync In, "Web Service": web service, schedule;
//   Sync In, "File"/"Directory": file or directory, after Sync In, schedule;
//   Sync In & Out ("Web Service" only): web service, receiver, schedule.
// The pages make no connection: a task is checked by its settings, not by what waits now.
//
// GUI thread.
class TTaskNavController : public TSyncNavController {
public:
  // context, db and scheduler outlive the controller. A new task starts with the proposed name,
  // "Sync In & Out" and a daily schedule from now.
  TTaskNavController(const TDesktopContext& context, TSyncBaseDB& db, TTaskScheduler& scheduler);

  // Edits an existing task: its name, schedule and the settings its command line (with its
  // secrets file) carries. Throws Exception when its command line cannot be read back (an
  // operation other than Sync Out, Sync In or Sync In & Out; a secrets file others can read).
  void LoadTask(const TScheduledTask& task);

  TPageKind GetFirstPageClass() override { return TPageKind::TaskName; }
  QString GetProcessTitle() const override;  // "Scheduled Task"
  TPageSetup PageSetup(TPageKind kind) override;

  TTaskDraft& Draft() { return FDraft; }
  TTaskScheduler& Scheduler() const { return FScheduler; }
  // The Sync Out settings of the operation (Sync Out's, or the Sync Out part of Sync In & Out);
  // the Sync In settings likewise. Null when the operation has none.
  TSyncOutParams* OutParams() const;
  TSyncInParams* InParams() const;
  // The name of the task Finish saved; empty before.
  const QString& SavedTaskName() const { return FSavedName; }

  // The name proposed for a new task: the database's alias (else its file's base name) with
  // blanks as "_", followed by "_SYNCOUT".
  static QString ProposedTaskName(const TSyncBaseDB& db);

protected:
  TPageKind GetNextFrameClass(TPageKind current, bool& settingsChanged) override;
  bool IsParamsFor(const QString& name) const override;
  std::unique_ptr<TSyncBaseParams> MakeParams(const QString& name) override;
  bool IsTransferFor(const QString& name) const override;
  std::unique_ptr<TBaseSyncTransfer> MakeTransfer(const QString& name) override;
  // The wizard runs no operation: EDeveloperException.
  std::unique_ptr<TSyncBaseController> CreateController() override;
  void AddDeliveryOptions(QStringList& list) override;
  TPageKind GetTransferFrameClass(const QString& name) const override;
  QString GetFileCaption() const override;
  QString GetDirectoryCaption() const override;
  std::pair<QString, QString> GetInitialDirectorySetting() const override;
  TPageKind NextPage(TPageKind current) override;

private:
  // The task with the current settings (PrepareTask); throws its exceptions.
  void Prepare();
  // Saves the prepared task; an edited task that was renamed loses its old entries.
  void Save();

  TTaskScheduler& FScheduler;
  TTaskDraft FDraft;
  QString FSavedName;
};

}  // namespace qvpsync
