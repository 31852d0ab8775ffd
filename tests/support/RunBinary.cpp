/*
 * Runs a built program as a child process with an environment of its own and collects the outcome:
 * exit status and code, standard output and error as text, and the records written to the runner's
 * event file. The runner's temporary directory holds that event file, serves as TMPDIR and gathers
 * the run's log files.
 */
#include "support/RunBinary.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

using namespace Qt::Literals::StringLiterals;

namespace qvpsync::test {

namespace {

const QString EventFileName = u"events.txt"_s;

QStringList SplitLines(const QString& text) {
  QStringList lines = text.split(u'\n');
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

}  // namespace

QStringList TBinaryRun::OutputLines() const {
  return SplitLines(StandardOutput);
}

QStringList TBinaryRun::ErrorLines() const {
  return SplitLines(StandardError);
}

TBinaryRunner::TBinaryRunner(QString program) : FProgram(std::move(program)) {}

QString TBinaryRunner::BinaryPath() {
  return QString::fromUtf8(QVPSYNC_BINARY_PATH);
}

TBinaryRun TBinaryRunner::Run(const QStringList& arguments, const QString& tempDir) const {
  const QString eventFile = QDir(FDir.path()).filePath(EventFileName);
  // Removing the previous run's event file means the records read afterwards come only from this
  // run.
  QFile::remove(eventFile);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(u"QVPSYNC_EVENTLOG"_s, u"file:"_s + eventFile);
  environment.insert(u"TMPDIR"_s, tempDir.isEmpty() ? FDir.path() : tempDir);
  // Variables set through SetEnvironment are applied last, so they override even QVPSYNC_EVENTLOG
  // and TMPDIR.
  for (auto it = FEnvironment.cbegin(); it != FEnvironment.cend(); ++it)
    environment.insert(it.key(), it.value());
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(FProgram, arguments);
  TBinaryRun run;
  run.Started = process.waitForStarted(10000);
  if (!run.Started)
    return run;
  // Closing stdin gives a program that reads input an end of file instead of a wait.
  process.closeWriteChannel();
  // A run past 60 seconds is killed and returned with Started true but the defaults CrashExit and
  // -1.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.ExitStatus = process.exitStatus();
  run.ExitCode = process.exitCode();
  run.StandardOutput = QString::fromUtf8(process.readAllStandardOutput());
  run.StandardError = QString::fromUtf8(process.readAllStandardError());
  run.EventRecords = ReadEventFile(eventFile);
  return run;
}

QStringList TBinaryRunner::LogFiles() const {
  QStringList files = QDir(FDir.path()).entryList(QDir::Files, QDir::Name);
  files.removeAll(EventFileName);
  return files;
}

}  // namespace qvpsync::test
