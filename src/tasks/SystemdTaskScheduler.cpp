/*
 * Keeps each scheduled task as a pair of systemd user units in one folder: a .service that runs
 * the program and a .timer that holds the calendar. Both are named from the task name and marked
 * with X-Qvpsync keys. SaveTask writes both files and the secrets, reloads the user manager, and
 * enables or disables the timer. Tasks reads the files back, keeps only units that carry the
 * program marker, and asks systemctl show for run times and state. DeleteTask and RunTask locate
 * the task through FindTask first, and every systemctl call goes through the options' runner with
 * --user.
 */
#include "tasks/SystemdTaskScheduler.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>

#include "platform/PrivateFile.h"
#include "tasks/ScheduleCalendar.h"
#include "tasks/TaskCommandLine.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Value of X-Qvpsync-Program; Tasks lists only services whose unit carries exactly this value.
const QString ProgramMarker = u"qvpsync"_s;
// Every unit name starts with this prefix, which is also the file pattern Tasks searches for.
const QString UnitPrefix = u"qvpsync-"_s;

// The program's exit codes that are notices, not failures: every code below 10 but 2 (6 is the
// normal end of a run).
const QString SuccessExitCodes = u"1 3 4 5 6 7 8 9"_s;

// A text safe as the value of Description=: specifiers doubled, no backslash that could join
// lines, no control character.
QString DescriptionText(const QString& text) {
  // Example: 50% a\b becomes 50%% a/b; tabs, newlines and other control characters are dropped.
  QString safe;
  for (const QChar c : text) {
    if (c == u'%')
      safe += u"%%"_s;
    else if (c == u'\\')
      safe += u'/';
    else if (c.category() != QChar::Other_Control)
      safe += c;
  }
  return safe;
}

// Key=value lines of a unit file (section names and comments dropped; our keys are unique
// across sections).
QHash<QString, QString> UnitKeys(const QString& path) {
  // A missing or unreadable file gives an empty map, so all of its keys read back as empty
  // strings.
  QHash<QString, QString> keys;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return keys;
  // Only the first '=' splits a line, so values may contain '='; a key that appears twice keeps
  // its last value.
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';') || line.startsWith(u'['))
      continue;
    const qsizetype equals = line.indexOf(u'=');
    if (equals > 0)
      keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
  }
  return keys;
}

// A time of systemctl show: "@<seconds>" (--timestamp=unix), or "<weekday> yyyy-MM-dd HH:mm:ss
// <zone>"; none for "n/a", empty or 0.
std::optional<QDateTime> ShownTime(const QString& value) {
  // In the @ form, a value that is not a number, or is 0 or less, gives no time.
  if (value.startsWith(u'@')) {
    bool ok = false;
    const qint64 seconds = value.mid(1).toLongLong(&ok);
    if (!ok || seconds <= 0)
      return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
  }
  // Weekday, date, time and zone are separate words; the weekday is ignored, only a UTC zone is
  // converted, and any other zone is taken as local time.
  const QStringList parts = value.split(u' ', Qt::SkipEmptyParts);
  if (parts.size() < 3)
    return std::nullopt;
  QDateTime time = QDateTime::fromString(parts[1] + u' ' + parts[2], u"yyyy-MM-dd HH:mm:ss"_s);
  if (!time.isValid())
    return std::nullopt;
  if (parts.size() > 3 && parts[3] == u"UTC")
    time = QDateTime(time.date(), time.time(), Qt::UTC).toLocalTime();
  return time;
}

}  // namespace

// An empty folder means the default user unit folder, and a null runner means the system runner.
TSystemdTaskScheduler::TSystemdTaskScheduler(TSystemdSchedulerOptions options)
    : FOptions(std::move(options)) {
  if (FOptions.UnitFolder.isEmpty())
    FOptions.UnitFolder = DefaultUnitFolder();
  if (!FOptions.Runner)
    FOptions.Runner = &SystemProgramRunner();
}

QString TSystemdTaskScheduler::Kind() const {
  return u"systemd"_s;
}

// Example: with XDG_CONFIG_HOME unset and home /home/u, the folder is
// /home/u/.config/systemd/user.
QString TSystemdTaskScheduler::DefaultUnitFolder() {
  QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (xdg.isEmpty())
    xdg = QDir::homePath() + u"/.config"_s;
  return xdg + u"/systemd/user"_s;
}

bool TSystemdTaskScheduler::UserManagerAnswers(IProgramRunner& runner, const QString& systemctl) {
  // show-environment is used as a query with no side effects: it succeeds only if the program
  // starts and exits with 0.
  const TProgramResult result = runner.Run(systemctl, {u"--user"_s, u"show-environment"_s});
  return result.Started && result.ExitCode == 0;
}

QString TSystemdTaskScheduler::UnitName(const QString& taskName, const QString& suffix) {
  // Both units of a task share the same stem, built by TaskFileName, and differ only in suffix.
  return UnitPrefix + TaskFileName(taskName) + suffix;
}

QString TSystemdTaskScheduler::ServiceUnitText(const TScheduledTask& task) {
  // The marker keys hold the trimmed name, the database and the creator, which Tasks reads back
  // from this file.
  QString text;
  text += u"# The scheduled task \"%1\" of qvpsync: change it in qvpsync.\n"_s.arg(
      DescriptionText(task.Name.trimmed()));
  text += u"[Unit]\n"_s;
  text += u"Description=qvpsync task "_s + DescriptionText(task.Name.trimmed()) + u'\n';
  text += u"X-Qvpsync-Program="_s + ProgramMarker + u'\n';
  text += u"X-Qvpsync-Task="_s + MarkerValue(task.Name.trimmed()) + u'\n';
  text += u"X-Qvpsync-Database="_s + MarkerValue(task.Database) + u'\n';
  text += u"X-Qvpsync-Creator="_s + MarkerValue(task.Creator) + u'\n';
  text += u"\n[Service]\n"_s;
  // Type=exec counts the start as done only once the program has been executed, so a program that
  // cannot be launched makes the start fail.
  text += u"Type=exec\n"_s;
  if (!task.Environment.isEmpty())
    text += u"Environment="_s + EnvironmentText(task.Environment) + u'\n';
  text += u"ExecStart="_s + ExecStartText(task.Program, task.Arguments) + u'\n';
  text += u"SuccessExitStatus="_s + SuccessExitCodes + u'\n';
  // Without a positive time limit there is no RuntimeMaxSec line, and a run may last without
  // limit.
  if (task.Schedule.TimeLimit > 0)
    text += u"RuntimeMaxSec=%1\n"_s.arg(task.Schedule.TimeLimit);
  return text;
}

QString TSystemdTaskScheduler::TimerUnitText(const TScheduledTask& task) {
  // An inexpressible schedule throws before any text is built.
  const TScheduleConversion calendar = OnCalendarOf(task.Schedule);
  if (!calendar.IsExact())
    throw ETaskSchedulerError(calendar.CannotExpress);
  QString text;
  text += u"# The schedule of the task \"%1\" of qvpsync: change it in qvpsync.\n"_s.arg(
      DescriptionText(task.Name.trimmed()));
  text += u"[Unit]\n"_s;
  text += u"Description=Schedule of the qvpsync task "_s + DescriptionText(task.Name.trimmed()) +
          u'\n';
  text += u"X-Qvpsync-Program="_s + ProgramMarker + u'\n';
  text += u"X-Qvpsync-Task="_s + MarkerValue(task.Name.trimmed()) + u'\n';
  // The schedule is stored as text in the timer, so Tasks can rebuild it without parsing the
  // OnCalendar lines.
  text += u"X-Qvpsync-Schedule="_s + ScheduleToText(task.Schedule) + u'\n';
  text += u"\n[Timer]\n"_s;
  for (const QString& line : calendar.Lines)
    text += u"OnCalendar="_s + line + u'\n';
  // Runs start at the chosen second, not within the default minute of accuracy.
  text += u"AccuracySec=1s\n"_s;
  if (task.Schedule.RandomDelay > 0)
    text += u"RandomizedDelaySec=%1\n"_s.arg(task.Schedule.RandomDelay);
  // WantedBy=timers.target is what enable hooks the timer into.
  text += u"\n[Install]\nWantedBy=timers.target\n"_s;
  return text;
}

QString TSystemdTaskScheduler::UnitPath(const QString& unitName) const {
  return FOptions.UnitFolder + u'/' + unitName;
}

void TSystemdTaskScheduler::Systemctl(const QStringList& arguments) {
  // --user is placed before every argument list, so every command goes to the user manager.
  const TProgramResult result =
      FOptions.Runner->Run(FOptions.Systemctl, QStringList{u"--user"_s} + arguments);
  if (!result.Started || result.ExitCode != 0)
    throw ETaskSchedulerError(u"systemctl --user %1 failed: %2"_s.arg(arguments.join(u' '),
                                                                     ProgramErrorText(result)));
}

std::vector<TTaskListing> TSystemdTaskScheduler::Tasks() {
  std::vector<TTaskListing> tasks;
  // QDir sorts by file name here; the final order comes from the case-insensitive sort below.
  const QStringList services =
      QDir(FOptions.UnitFolder).entryList({UnitPrefix + u"*.service"_s}, QDir::Files, QDir::Name);
  for (const QString& service : services) {
    const QHash<QString, QString> keys = UnitKeys(UnitPath(service));
    // Files that have the prefix but lack this marker are skipped.
    if (keys.value(u"X-Qvpsync-Program"_s) != ProgramMarker)
      continue;
    TTaskListing listing;
    TScheduledTask& task = listing.Task;
    task.Name = FromMarkerValue(keys.value(u"X-Qvpsync-Task"_s));
    task.Database = FromMarkerValue(keys.value(u"X-Qvpsync-Database"_s));
    task.Creator = FromMarkerValue(keys.value(u"X-Qvpsync-Creator"_s));
    const std::optional<QStringList> words = ExecStartWords(keys.value(u"ExecStart"_s));
    if (words && !words->isEmpty()) {
      task.Program = words->first();
      task.Arguments = words->mid(1);
    }
    if (const auto environment = EnvironmentWords(keys.value(u"Environment"_s)))
      task.Environment = *environment;
    // chopped(8) strips ".service", so qvpsync-x.service pairs with qvpsync-x.timer.
    const QString timer = service.chopped(8) + u".timer"_s;
    const QHash<QString, QString> timerKeys = UnitKeys(UnitPath(timer));
    // A timer without a readable schedule leaves the task's default schedule in place.
    if (const auto schedule = ScheduleFromText(timerKeys.value(u"X-Qvpsync-Schedule"_s)))
      task.Schedule = *schedule;
    // The status stays Unknown when systemctl show cannot run or fails; the run times then stay
    // empty.
    listing.Status = u"Unknown"_s;

    // One question for both units: their properties come back in the order asked, each unit's
    // block ended by an empty line.
    const TProgramResult shown = FOptions.Runner->Run(
        FOptions.Systemctl,
        {u"--user"_s, u"--timestamp=unix"_s, u"show"_s,
         u"--property=NextElapseUSecRealtime,LastTriggerUSec,UnitFileState,ActiveState,Result"_s,
         timer, service});
    if (shown.Started && shown.ExitCode == 0) {
      const QStringList blocks =
          QString::fromUtf8(shown.Output).split(u"\n\n"_s, Qt::SkipEmptyParts);
      QHash<QString, QString> timerState;
      QHash<QString, QString> serviceState;
      // Block 0 belongs to the timer and block 1 to the service, matching the order of the
      // arguments; any further blocks are ignored.
      for (qsizetype b = 0; b < blocks.size() && b < 2; ++b)
        for (const QString& line : blocks[b].split(u'\n', Qt::SkipEmptyParts)) {
          const qsizetype equals = line.indexOf(u'=');
          if (equals > 0)
            (b == 0 ? timerState : serviceState).insert(line.left(equals), line.mid(equals + 1));
        }
      listing.NextRun = ShownTime(timerState.value(u"NextElapseUSecRealtime"_s));
      listing.LastRun = ShownTime(timerState.value(u"LastTriggerUSec"_s));
      // The service state takes precedence over the timer's: a running or failed service is
      // reported even when the timer is disabled, and only otherwise does UnitFileState decide
      // between Ready and Disabled.
      if (serviceState.value(u"ActiveState"_s) == u"active" ||
          serviceState.value(u"ActiveState"_s) == u"activating")
        listing.Status = u"Running"_s;
      else if (serviceState.value(u"ActiveState"_s) == u"failed")
        listing.Status = u"Failed"_s;
      else if (timerState.value(u"UnitFileState"_s) == u"enabled")
        listing.Status = u"Ready"_s;
      else
        listing.Status = u"Disabled"_s;
    }
    tasks.push_back(std::move(listing));
  }
  std::sort(tasks.begin(), tasks.end(), [](const TTaskListing& a, const TTaskListing& b) {
    return a.Task.Name.compare(b.Task.Name, Qt::CaseInsensitive) < 0;
  });
  return tasks;
}

QString TSystemdTaskScheduler::CannotExpress(const TTaskSchedule& schedule,
                                             const QDateTime& now) const {
  // The OnCalendar lines carry the start and the expiry themselves, so the answer does not depend
  // on the current time.
  Q_UNUSED(now);
  return OnCalendarOf(schedule).CannotExpress;
}

void TSystemdTaskScheduler::SaveTask(const TScheduledTask& given) {
  CheckTaskName(given.Name);
  TScheduledTask task = given;
  // A task whose name differs only in case is the same task: it keeps its name.
  if (const std::optional<TTaskListing> existing = FindTask(task.Name))
    task.Name = existing->Task.Name;
  // The name is trimmed after the existing spelling is taken, so unit names and markers never
  // carry outer blanks.
  task.Name = task.Name.trimmed();
  // Both texts are built before anything touches the disk, so a schedule the timer cannot express
  // fails with no file written.
  const QString timerText = TimerUnitText(task);
  const QString serviceText = ServiceUnitText(task);
  if (!QDir().mkpath(FOptions.UnitFolder))
    throw ETaskSchedulerError(u"Cannot create the folder \"%1\"."_s.arg(FOptions.UnitFolder));
  // The secrets are written before the unit files.
  WriteTaskSecrets(task);
  const QString service = UnitName(task.Name, u".service"_s);
  const QString timer = UnitName(task.Name, u".timer"_s);
  try {
    WritePrivateFile(UnitPath(service), serviceText.toUtf8());
    WritePrivateFile(UnitPath(timer), timerText.toUtf8());
  } catch (const Exception& e) {
    throw ETaskSchedulerError(e.Message());
  }
  // daemon-reload makes the manager read the new files before the timer is enabled or disabled;
  // --now also starts or stops the timer at once.
  Systemctl({u"daemon-reload"_s});
  if (task.Schedule.Enabled)
    Systemctl({u"enable"_s, u"--now"_s, timer});
  else
    Systemctl({u"disable"_s, u"--now"_s, timer});
}

void TSystemdTaskScheduler::DeleteTask(const QString& name) {
  // An unknown name is not an error; there is simply nothing to remove.
  const std::optional<TTaskListing> existing = FindTask(name);
  if (!existing)
    return;
  const QString timer = UnitName(existing->Task.Name, u".timer"_s);
  const QString service = UnitName(existing->Task.Name, u".service"_s);
  // The timer first, so it cannot start the service while its files go.
  const TProgramResult disabled = FOptions.Runner->Run(
      FOptions.Systemctl, {u"--user"_s, u"disable"_s, u"--now"_s, timer});
  // The files and secrets are removed even when disabling failed; that failure is only reported
  // after the cleanup and the reload.
  QFile::remove(UnitPath(timer));
  QFile::remove(UnitPath(service));
  RemoveTaskSecrets(existing->Task);
  // The reload lets the manager forget the removed units.
  Systemctl({u"daemon-reload"_s});
  if (!disabled.Started || disabled.ExitCode != 0)
    throw ETaskSchedulerError(u"The task \"%1\" was removed, but systemctl --user disable failed: "
                              u"%2"_s.arg(existing->Task.Name, ProgramErrorText(disabled)));
}

std::optional<qint64> TSystemdTaskScheduler::RunTask(const QString& name) {
  const std::optional<TTaskListing> existing = FindTask(name);
  if (!existing)
    throw ETaskSchedulerError(u"There is no task \"%1\"."_s.arg(name.trimmed()));
  // --no-block returns once the start is queued, without waiting for the run; no process id is
  // known, so the result is empty.
  Systemctl({u"start"_s, u"--no-block"_s, UnitName(existing->Task.Name, u".service"_s)});
  return std::nullopt;
}

}  // namespace qvpsync
