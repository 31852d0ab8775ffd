#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "base/Exception.h"
#include "startup/SecretsFile.h"
#include "tasks/TaskSchedule.h"

namespace qvpsync {

// A failure of the scheduler: a file or command of the scheduler failed, or it cannot hold what
// was asked. The message is meant for the person at the task list.
class ETaskSchedulerError : public Exception {
public:
  using Exception::Exception;
};

// One scheduled task of this program: a name, the program with its arguments, and the schedule.
struct TScheduledTask {
  QString Name;
  QString Program;        // absolute path of the program the task starts
  QStringList Arguments;  // its arguments (argv after the program)
  // "NAME=value" variables the program runs with (the folders of this program that were set
  // where the task was made: a scheduled run must use the same data folder, or its check values
  // and run locks would be others).
  QStringList Environment;
  TTaskSchedule Schedule;
  QString Database;  // the database the task works on (its alias, else its path), for people
  QString Creator;   // who made the task: this program's name
  // The passwords of the run. Saving writes them to the secrets file the arguments name
  // (SECRETSFILE:<path>); listing leaves them empty.
  TRunSecrets Secrets;
};

// A task as the task list shows it.
struct TTaskListing {
  TScheduledTask Task;
  std::optional<QDateTime> NextRun;  // none: not known or never
  std::optional<QDateTime> LastRun;  // none: not known or never
  QString Status;                    // "Ready", "Running", "Disabled", "Failed", or "Unknown"
};

// The scheduler of the machine, for this program's tasks: list, create or replace, delete and run
// now. Implementations: systemd user timers and the user's crontab. Each task runs as the user
// who made it; no account password is asked or kept. Task names compare trimmed and without
// regard to case. Throws ETaskSchedulerError (the message says what failed); main thread only.
class TTaskScheduler {
public:
  virtual ~TTaskScheduler() = default;

  // "systemd" or "cron".
  virtual QString Kind() const = 0;
  // Every task of this program the scheduler holds, sorted by name.
  virtual std::vector<TTaskListing> Tasks() = 0;
  // Why this scheduler cannot run the schedule as it is meant (empty: it can); `now` is when the
  // task would be saved.
  virtual QString CannotExpress(const TTaskSchedule& schedule, const QDateTime& now) const = 0;
  // Creates the task, or replaces the task of the same name: writes its secrets file (mode 0600)
  // when it has secrets, removes one it no longer needs, then the scheduler's own entries (mode
  // 0600), switched on or off as the schedule says. Throws ETaskSchedulerError when the schedule
  // cannot be expressed (CannotExpress) or a step fails.
  virtual void SaveTask(const TScheduledTask& task) = 0;
  // Removes the task and its secrets file. A run that is going on goes on. No task of that name:
  // nothing happens.
  virtual void DeleteTask(const QString& name) = 0;
  // Starts the task now, apart from its schedule. Returns the process id when the scheduler
  // started the program's process itself (cron: a /bin/sh running the task's line), none when
  // the service manager did (systemd).
  virtual std::optional<qint64> RunTask(const QString& name) = 0;

  // The task whose name equals `name` trimmed and without regard to case.
  std::optional<TTaskListing> FindTask(const QString& name);
};

// Runs the programs a scheduler is reached through (systemctl, crontab, /bin/sh): the seam tests
// replace where no service manager runs.
struct TProgramResult {
  bool Started = false;
  int ExitCode = -1;
  QByteArray Output;
  QByteArray Errors;
};
class IProgramRunner {
public:
  virtual ~IProgramRunner() = default;
  // Runs the program to its end (at most 60 seconds) with `input` on its standard input.
  virtual TProgramResult Run(const QString& program, const QStringList& arguments,
                             const QByteArray& input = {}) = 0;
  // Starts the program and leaves it running on its own; its process id, none when it failed.
  virtual std::optional<qint64> StartDetached(const QString& program,
                                              const QStringList& arguments) = 0;
};
// The real processes (QProcess).
IProgramRunner& SystemProgramRunner();
// Why a run of a program failed, for a message: its error output, else its exit code, or that it
// could not be started.
QString ProgramErrorText(const TProgramResult& result);

// The scheduler of this machine: QVPSYNC_SCHEDULER ("systemd" or "cron") when set, else systemd
// when the user's service manager answers (systemctl --user), else cron. Throws
// ETaskSchedulerError for another value of QVPSYNC_SCHEDULER.
std::unique_ptr<TTaskScheduler> CreateTaskScheduler();

// ---- Files of the tasks ----

// The user's configuration folder of this program: $QVPSYNC_CONFIG_DIR, else
// $XDG_CONFIG_HOME/KORDO (default ~/.config/KORDO).
QString UserConfigFolder();
// The folder of the tasks' secrets files: UserConfigFolder() + "/tasks".
QString TaskSecretsFolder();
// The secrets file of a task: TaskSecretsFolder() + "/" + TaskFileName(name) + ".secrets".
QString TaskSecretsFile(const QString& name);
// A task name as a file name part, escaped as systemd-escape does: letters, digits, ':', '_'
// and '.' (not leading) stay, '/' becomes '-', any other byte of its UTF-8 form "\xhh". Two
// names give the same part only when they are the same name.
QString TaskFileName(const QString& name);

// The value of the task's SECRETSFILE argument; empty when it has none.
QString SecretsFileOfTask(const TScheduledTask& task);
// For the schedulers' SaveTask: writes the task's secrets to the file its SECRETSFILE argument
// names (mode 0600, its folder 0700), or, for a task without secrets, removes the secrets file
// its name would have. Throws ETaskSchedulerError, also for secrets without a SECRETSFILE
// argument and the reverse.
void WriteTaskSecrets(const TScheduledTask& task);
// Refuses a name a task cannot have: empty, holding a control character (a line break), or
// longer than 200 characters once escaped (TaskFileName). Throws ETaskSchedulerError.
void CheckTaskName(const QString& name);
// A text as the value of a marker (X-Qvpsync-* keys, crontab marker comments): percent-encoded
// UTF-8, so it holds no blank, line break, quote or '%' of its own; and back.
QString MarkerValue(const QString& text);
QString FromMarkerValue(const QString& value);
// For the schedulers' DeleteTask: removes the secrets file the task names when it lies in
// TaskSecretsFolder() (a task written by hand may name any file; that one stays).
void RemoveTaskSecrets(const TScheduledTask& task);

// Whether a task belongs to a database: its parameters (the arguments joined by blanks) contain,
// without regard to case, "DBALIAS:" followed by the database's path title, or "DBPATH:" or
// "Database:" followed by its path; each value both as written by the command-line writer (in
// double quotes when it holds a blank) and always in double quotes.
bool TaskBelongsToDatabase(const TScheduledTask& task, const QString& pathTitle,
                           const QString& path);
// The tasks of `tasks` that belong to the database, in their order.
std::vector<TTaskListing> TasksOfDatabase(const std::vector<TTaskListing>& tasks,
                                          const QString& pathTitle, const QString& path);

}  // namespace qvpsync
