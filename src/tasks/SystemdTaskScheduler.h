#pragma once

#include <QString>

#include "tasks/TaskScheduler.h"

namespace qvpsync {

struct TSystemdSchedulerOptions {
  QString UnitFolder;  // empty: DefaultUnitFolder()
  QString Systemctl = QStringLiteral("systemctl");
  IProgramRunner* Runner = nullptr;  // null: SystemProgramRunner()
};

// Tasks as systemd user units: per task a service that starts the program once
// ("qvpsync-<TaskFileName>.service": Type=exec, the command line in ExecStart=, the time limit as
// RuntimeMaxSec=, the program's informational exit codes counted as success) and a timer that
// starts it (".timer": OnCalendar= lines, RandomizedDelaySec=, enabled or disabled). Both files
// are mode 0600 and carry X-Qvpsync-* keys that name the program, the task, its database, its
// creator and its schedule (format: docs/formats/scheduled-tasks.md). The service manager is
// reached with systemctl --user: daemon-reload after each change, enable --now / disable --now
// for the timer, start for Run, show for the last and next run; without an answer from it the
// units are still written and listed (times and status unknown), and the change fails with the
// reason.
//
// A timer does not start its service again while the service's run is still going on, so runs of
// one task never overlap; RuntimeMaxSec= stops a run that takes too long.
class TSystemdTaskScheduler : public TTaskScheduler {
public:
  explicit TSystemdTaskScheduler(TSystemdSchedulerOptions options = {});

  QString Kind() const override;
  std::vector<TTaskListing> Tasks() override;
  QString CannotExpress(const TTaskSchedule& schedule, const QDateTime& now) const override;
  void SaveTask(const TScheduledTask& task) override;
  void DeleteTask(const QString& name) override;
  std::optional<qint64> RunTask(const QString& name) override;

  const QString& UnitFolder() const { return FOptions.UnitFolder; }

  // $XDG_CONFIG_HOME/systemd/user (default ~/.config/systemd/user).
  static QString DefaultUnitFolder();
  // Whether the user's service manager answers systemctl --user.
  static bool UserManagerAnswers(IProgramRunner& runner,
                                 const QString& systemctl = QStringLiteral("systemctl"));
  // "qvpsync-" + TaskFileName(name) + suffix (".service" or ".timer").
  static QString UnitName(const QString& taskName, const QString& suffix);
  // The text of the task's two unit files. TimerUnitText throws ETaskSchedulerError when
  // OnCalendarOf cannot express the schedule.
  static QString ServiceUnitText(const TScheduledTask& task);
  static QString TimerUnitText(const TScheduledTask& task);

private:
  // Runs systemctl --user with the arguments; throws ETaskSchedulerError with its message when
  // it fails.
  void Systemctl(const QStringList& arguments);
  QString UnitPath(const QString& unitName) const;

  TSystemdSchedulerOptions FOptions;
};

}  // namespace qvpsync
