#pragma once

#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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
