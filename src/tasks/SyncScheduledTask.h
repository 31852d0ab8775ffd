#pragma once

#include <QString>
#include <QStringList>

#include "tasks/TaskScheduler.h"

namespace qvpsync {

class TSyncCommandLineWriter;

struct TPrepareTaskOptions {
  QString Program;  // empty: this program's executable
  QString Creator = QStringLiteral("qvpsync");
};

// The variables of this process that a task's runs take over ("NAME=value", those that are
// set): the program's folders, event sink and lock wait (QVPSYNC_DATA_DIR, QVPSYNC_CONFIG_DIR,
// QVPSYNC_SYSTEM_CONFIG, QVPSYNC_EVENTLOG, QVPSYNC_LOCK_WAIT_SECONDS). Never a password.
QStringList TaskEnvironment();

// The task that runs the writer's command line on `schedule`, as the wizard saves it (nothing is
// saved here):
//   - its name: that of the scheduler's task whose name equals `name` trimmed and without regard
//     to case (that task is replaced on saving), else `name` trimmed;
//   - the program with the arguments of GetTaskCommandLine: no password among them; when the run
//     has passwords, a last argument SECRETSFILE:<TaskSecretsFile(name)> and the passwords in the
//     task's Secrets, which SaveTask writes to that file;
//   - TaskEnvironment(), the writer's database name and the creator.
// Throws ETaskSchedulerError for a name a task cannot have (CheckTaskName) and for a schedule the
// scheduler cannot express (the reason as the message); Exception "Cannot Build Command Line.
// Reason: %1" from the writer.
TScheduledTask PrepareTask(TTaskScheduler& scheduler, const QString& name,
                           const TTaskSchedule& schedule, const TSyncCommandLineWriter& writer,
                           const TPrepareTaskOptions& options = {});

}  // namespace qvpsync
