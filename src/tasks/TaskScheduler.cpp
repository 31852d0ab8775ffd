/*
 * Chooses the scheduler back end, systemd or cron, and holds the helpers the back ends share:
 * running programs, comparing and checking task names, where task files live and how names become
 * file names, writing and removing a task's secrets file, and telling which tasks belong to a
 * database. A task's secrets file is found through its SECRETSFILE: argument, so WriteTaskSecrets
 * and RemoveTaskSecrets act only on what the task's arguments name. Database matching searches the
 * task's joined arguments for whole key and value pairs.
 */
#include "tasks/TaskScheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "tasks/CronTaskScheduler.h"
#include "tasks/SystemdTaskScheduler.h"
#include "startup/SyncCmdParams.h"
#include "tasks/TaskCommandLine.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The argument prefix naming a task's secrets file, matched without regard to case.
const QString SecretsFileKey = u"SECRETSFILE:"_s;

class TSystemProgramRunner : public IProgramRunner {
public:
  // Waits 10 s for the start and 60 s for the end; on a timeout the program is killed and the
  // result has Started true, "timed out" as Errors and no output.
  TProgramResult Run(const QString& program, const QStringList& arguments,
                     const QByteArray& input) override {
    TProgramResult result;
    QProcess process;
    process.start(program, arguments);
    result.Started = process.waitForStarted(10000);
    if (!result.Started)
      return result;
    if (!input.isEmpty())
      process.write(input);
    // Closed even when nothing was written, so a program reading its input sees the end at once
    // rather than waiting until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
      process.kill();
      process.waitForFinished(5000);
      result.Errors = "timed out";
      return result;
    }
    // A crash gives -1 instead of an exit code.
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Output = process.readAllStandardOutput();
    result.Errors = process.readAllStandardError();
    return result;
  }

  std::optional<qint64> StartDetached(const QString& program,
                                      const QStringList& arguments) override {
    qint64 pid = 0;
    if (!QProcess::startDetached(program, arguments, QString(), &pid))
      return std::nullopt;
    return pid;
  }
};

// Leading and trailing blanks and case are ignored, so " Backup" and "backup" name the same task.
bool SameTaskName(const QString& a, const QString& b) {
  return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Whether `text` holds `needle` (without regard to case) as a whole argument's start: at the
// beginning or after a blank, and followed by the end or a blank.
bool HoldsWholeValue(const QString& text, const QString& needle) {
  // Every hit is tried, so a first hit inside a longer value does not hide a later whole one: in
  // "DBPATH:/a.fdb.old DBPATH:/a.fdb" the first hit of "DBPATH:/a.fdb" is followed by '.', and the
  // second, ending at the text's end, matches.
  for (qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
       at = text.indexOf(needle, at + 1, Qt::CaseInsensitive)) {
    const qsizetype end = at + needle.size();
    if ((at == 0 || text[at - 1] == u' ') && (end == text.size() || text[end] == u' '))
      return true;
  }
  return false;
}

bool HoldsKeyValue(const QString& parameters, const QString& key, const QString& value) {
  if (value.isEmpty())
    return false;
  const QString quoted = u'"' + value + u'"';
  // A value with a blank is only found quoted; one without blanks is found bare or quoted.
  const QString asWritten = value.contains(u' ') ? quoted : value;
  return HoldsWholeValue(parameters, key + asWritten) || HoldsWholeValue(parameters, key + quoted);
}

}  // namespace

// Gives the first listing whose name equals `name` by SameTaskName.
std::optional<TTaskListing> TTaskScheduler::FindTask(const QString& name) {
  for (TTaskListing& listing : Tasks())
    if (SameTaskName(listing.Task.Name, name))
      return std::move(listing);
  return std::nullopt;
}

// One runner for the whole program, made on first use.
IProgramRunner& SystemProgramRunner() {
  static TSystemProgramRunner runner;
  return runner;
}

QString ProgramErrorText(const TProgramResult& result) {
  if (!result.Started)
    return u"it could not be started"_s;
  const QString errors = QString::fromLocal8Bit(result.Errors).trimmed();
  // Standard error is preferred; the exit code is shown only when it is empty.
  return errors.isEmpty() ? u"exit code %1"_s.arg(result.ExitCode) : errors;
}

std::unique_ptr<TTaskScheduler> CreateTaskScheduler() {
  // Any other non-empty value is an error rather than falling back to detection.
  const QString wanted = qEnvironmentVariable("QVPSYNC_SCHEDULER").trimmed().toLower();
  if (wanted == u"systemd")
    return std::make_unique<TSystemdTaskScheduler>();
  if (wanted == u"cron")
    return std::make_unique<TCronTaskScheduler>();
  if (!wanted.isEmpty())
    throw ETaskSchedulerError(
        u"QVPSYNC_SCHEDULER is \"%1\"; it may be systemd or cron."_s.arg(wanted));
  if (TSystemdTaskScheduler::UserManagerAnswers(SystemProgramRunner()))
    return std::make_unique<TSystemdTaskScheduler>();
  return std::make_unique<TCronTaskScheduler>();
}

// ---- Files of the tasks ----

QString UserConfigFolder() {
  // QVPSYNC_CONFIG_DIR replaces the whole path; otherwise XDG_CONFIG_HOME or ~/.config gets the
  // KORDO folder.
  const QString configDir = qEnvironmentVariable("QVPSYNC_CONFIG_DIR");
  if (!configDir.isEmpty())
    return configDir;
  QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (xdg.isEmpty())
    xdg = QDir::homePath() + u"/.config"_s;
  return xdg + u"/KORDO"_s;
}

QString TaskSecretsFolder() {
  return UserConfigFolder() + u"/tasks"_s;
}

QString TaskSecretsFile(const QString& name) {
  return TaskSecretsFolder() + u'/' + TaskFileName(name) + u".secrets"_s;
}

QString TaskFileName(const QString& name) {
  const QByteArray bytes = name.trimmed().toUtf8();
  QString escaped;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // A '.' is kept except as the first byte, so no file name starts with a dot.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == ':' || c == '_' || (c == '.' && i > 0);
    if (plain)
      escaped += QLatin1Char(c);
    else if (c == '/')
      escaped += u'-';
    else
      escaped += u"\\x%1"_s.arg(static_cast<unsigned char>(c), 2, 16, QChar(u'0'));
  }
  return escaped;
}

QString SecretsFileOfTask(const TScheduledTask& task) {
  for (const QString& argument : task.Arguments)
    if (argument.startsWith(SecretsFileKey, Qt::CaseInsensitive))
      return TSyncCmdParam::FromArgument(argument).ParamValue();
  return {};
}

void WriteTaskSecrets(const TScheduledTask& task) {
  const QString path = SecretsFileOfTask(task);
  // With no secrets, a file is removed only at the name's default path, and naming a file without
  // secrets is an error.
  if (task.Secrets.IsEmpty()) {
    // The task no longer needs the file it had.
    if (!path.isEmpty())
      throw ETaskSchedulerError(
          u"The task \"%1\" names a secrets file but has no secrets."_s.arg(task.Name));
    QFile::remove(TaskSecretsFile(task.Name));
    return;
  }
  if (path.isEmpty())
    throw ETaskSchedulerError(
        u"The task \"%1\" has secrets but names no secrets file."_s.arg(task.Name));
  const QString folder = QFileInfo(path).absolutePath();
  // The folder is limited to its owner before the file is written.
  if (!QDir().mkpath(folder) ||
      !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
    throw ETaskSchedulerError(u"Cannot create the folder \"%1\"."_s.arg(folder));
  try {
    WriteSecretsFile(path, task.Secrets);
  } catch (const Exception& e) {
    throw ETaskSchedulerError(e.Message());
  }
}

void CheckTaskName(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty())
    throw ETaskSchedulerError(u"Please enter a Task Name."_s);
  for (const QChar c : trimmed)
    if (c.category() == QChar::Other_Control)
      throw ETaskSchedulerError(u"A task name cannot hold line breaks or other control "
                                u"characters."_s);
  // The limit applies to the escaped name, so names of non-ASCII characters reach it with fewer
  // characters.
  if (TaskFileName(trimmed).size() > 200)
    throw ETaskSchedulerError(u"The task name \"%1\" is too long."_s.arg(trimmed));
}

QString MarkerValue(const QString& text) {
  // Percent-encoding makes any text Latin-1 safe; FromMarkerValue reverses it exactly.
  return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString FromMarkerValue(const QString& value) {
  return QUrl::fromPercentEncoding(value.toLatin1());
}

void RemoveTaskSecrets(const TScheduledTask& task) {
  // Only a file of the tasks' folder: a task written by hand may name any file.
  const QString path = SecretsFileOfTask(task);
  if (!path.isEmpty() &&
      QFileInfo(path).absolutePath() == QFileInfo(TaskSecretsFolder()).absoluteFilePath())
    QFile::remove(path);
}

bool TaskBelongsToDatabase(const TScheduledTask& task, const QString& pathTitle,
                           const QString& path) {
  // Deviation: the value must be the whole value of its key, not only its beginning, so that the
  // tasks of "/data/main.fdb" do not list those of "/data/main.fdb.old"; an empty path title
  // (a database opened by its path) matches no DBALIAS.
  const QString parameters = ArgumentsText(task.Arguments);
  // An empty path likewise matches nothing, since HoldsKeyValue rejects empty values.
  return HoldsKeyValue(parameters, u"DBALIAS:"_s, pathTitle) ||
         HoldsKeyValue(parameters, u"DBPATH:"_s, path) ||
         HoldsKeyValue(parameters, u"Database:"_s, path);
}

std::vector<TTaskListing> TasksOfDatabase(const std::vector<TTaskListing>& tasks,
                                          const QString& pathTitle, const QString& path) {
  // Keeps the matching listings in their given order.
  std::vector<TTaskListing> result;
  for (const TTaskListing& listing : tasks)
    if (TaskBelongsToDatabase(listing.Task, pathTitle, path))
      result.push_back(listing);
  return result;
}

}  // namespace qvpsync
