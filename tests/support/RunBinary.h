#pragma once

#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

#include "support/Fakes.h"

namespace qvpsync::test {

// The outcome of one run of the qvpsync program.
struct TBinaryRun {
  bool Started = false;
  QProcess::ExitStatus ExitStatus = QProcess::CrashExit;
  int ExitCode = -1;
  QString StandardOutput;
  QString StandardError;
  QList<TFileEventRecord> EventRecords;  // what the run wrote to its event file

  // The standard output / error split into lines (without the final empty one).
  QStringList OutputLines() const;
  QStringList ErrorLines() const;
  // Standard output, then standard error: what a failed expectation shows of the run.
  std::string Transcript() const { return (StandardOutput + StandardError).toStdString(); }
};

// Runs the program built with the tests, with arguments as argv after the program path, in an
// environment of its own: QVPSYNC_EVENTLOG=file:<dir>/events.txt and TMPDIR=<dir> unless
// tempDir overrides TMPDIR. Waits at most 60 seconds.
class TBinaryRunner {
public:
  // `program`: another program built with the tests (a tool) instead of qvpsync.
  explicit TBinaryRunner(QString program = BinaryPath());
  TBinaryRun Run(const QStringList& arguments, const QString& tempDir = QString()) const;
  // An environment variable for every later run (replaces the inherited value).
  void SetEnvironment(const QString& name, const QString& value) { FEnvironment[name] = value; }
  // Later runs without the sanitizer's leak checker. For runs that back up or restore a database:
  // that goes through the server's service manager, whose client threads are still winding down
  // when the program exits, and the leak checker then crashes now and again ("Tracer caught
  // signal 11"), turning a finished run into exit status 1. The test process itself is checked.
  void SkipLeakCheck() {
    SetEnvironment(QStringLiteral("ASAN_OPTIONS"),
                   qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
  }
  // The private folder of the runs (the log and cache files of a run go here).
  QString Dir() const { return FDir.path(); }
  // The files in Dir() except the event file, sorted.
  QStringList LogFiles() const;
  static QString BinaryPath();

private:
  QString FProgram;
  QTemporaryDir FDir;
  QMap<QString, QString> FEnvironment;
};

}  // namespace qvpsync::test
