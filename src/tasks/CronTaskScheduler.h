#pragma once

#include <QString>
#include <QStringList>

#include "tasks/TaskScheduler.h"

namespace qvpsync {

struct TCronSchedulerOptions {
  QString Crontab = QStringLiteral("crontab");
  QStringList CrontabArguments;  // put before the command's own ("-u", user: another's crontab)
  QString Shell = QStringLiteral("/bin/sh");
  IProgramRunner* Runner = nullptr;  // null: SystemProgramRunner()
};

// Tasks as lines of the user's crontab, read with "crontab -l" and installed whole with
// "crontab -" (cron keeps it mode 0600). Each line of a task follows a marker comment that names
// the program, the task, its database, its creator and its schedule; a disabled task's lines are
// commented out. The command runs the program with its arguments, each in single quotes, through
// "env" with the task's variables, "timeout" for the time limit and a random "sleep" first for
// the random delay (format: docs/formats/scheduled-tasks.md). Lines of the crontab that are not
// this program's stay as they are.
//
// Cron starts a line again while its last run is still going on; the program's per-database run
// lock makes the second run wait, then give up with 10.
class TCronTaskScheduler : public TTaskScheduler {
public:
  explicit TCronTaskScheduler(TCronSchedulerOptions options = {});

  QString Kind() const override;
  // Next runs computed from the schedule (cron cannot tell); last runs unknown.
  std::vector<TTaskListing> Tasks() override;
  QString CannotExpress(const TTaskSchedule& schedule, const QDateTime& now) const override;
  void SaveTask(const TScheduledTask& task) override;
  void DeleteTask(const QString& name) override;
  // Runs the task's command as cron would: through /bin/sh -c, on its own.
  std::optional<qint64> RunTask(const QString& name) override;

  // The crontab lines of a task (marker comments included), for `now` (see CronTimesOf). Throws
  // ETaskSchedulerError when cron cannot express the schedule.
  static QStringList CrontabLines(const TScheduledTask& task, const QDateTime& now);
  // The shell command cron hands /bin/sh for a crontab line (the five time fields dropped).
  static QString ShellCommandOfLine(const QString& line);

private:
  // The crontab as it is now; empty when the user has none.
  QString ReadCrontab();
  void InstallCrontab(const QString& text);
  // The crontab without the lines of the task named `name` (all of this program's when empty).
  static QString WithoutTask(const QString& crontab, const QString& name);

  TCronSchedulerOptions FOptions;
};

}  // namespace qvpsync
