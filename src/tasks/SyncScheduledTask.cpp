/*
 * Builds the scheduled task that runs a configured sync unattended, without saving it. PrepareTask
 * rejects a bad name and any schedule the given scheduler cannot express at the current time. It
 * then takes the password-free keys and the secrets from the writer, reuses the spelling of an
 * existing task's name, and adds the variables TaskEnvironment collects from this process. Only a
 * run that has secrets gets the SECRETSFILE argument.
 */
#include "tasks/SyncScheduledTask.h"

#include <QCoreApplication>
#include <QDateTime>

#include "startup/CmdLineHelpers.h"
#include "tasks/SyncCommandLineWriter.h"
#include "tasks/TaskCommandLine.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QStringList TaskEnvironment() {
  static const char* const names[] = {"QVPSYNC_DATA_DIR", "QVPSYNC_CONFIG_DIR",
                                      "QVPSYNC_SYSTEM_CONFIG", "QVPSYNC_EVENTLOG",
                                      "QVPSYNC_LOCK_WAIT_SECONDS"};
  QStringList environment;
  // Unset variables are left out, so a task does not pin them to empty values.
  for (const char* name : names) {
    if (qEnvironmentVariableIsSet(name))
      environment.append(QString::fromLatin1(name) + u'=' + qEnvironmentVariable(name));
  }
  return environment;
}

TScheduledTask PrepareTask(TTaskScheduler& scheduler, const QString& name,
                           const TTaskSchedule& schedule, const TSyncCommandLineWriter& writer,
                           const TPrepareTaskOptions& options) {
  CheckTaskName(name);
  const QString cannot = scheduler.CannotExpress(schedule, QDateTime::currentDateTime());
  if (!cannot.isEmpty())
    throw ETaskSchedulerError(cannot);
  const TTaskCommandLine commandLine = writer.GetTaskCommandLine();

  TScheduledTask task;
  const std::optional<TTaskListing> existing = scheduler.FindTask(name);
  // Reusing the existing spelling means saving replaces that task rather than adding one whose
  // name differs only in case.
  task.Name = existing ? existing->Task.Name : name.trimmed();
  task.Program =
      options.Program.isEmpty() ? QCoreApplication::applicationFilePath() : options.Program;
  task.Arguments = CommandLineArguments(commandLine.Keys);
  task.Secrets = commandLine.Secrets;
  if (!task.Secrets.IsEmpty())
    task.Arguments.append(u"SECRETSFILE:"_s + QuoteIfBlank(TaskSecretsFile(task.Name)));
  task.Environment = TaskEnvironment();
  task.Schedule = schedule;
  task.Database = writer.DatabaseName();
  task.Creator = options.Creator;
  return task;
}

}  // namespace qvpsync
