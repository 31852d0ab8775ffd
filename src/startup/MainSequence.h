#pragma once

#include <QString>

#include "startup/StartupControllerFactory.h"
#include "startup/SyncCmdParams.h"

namespace qvpsync {

class IClock;
class IConsole;
class IEventSink;

// The machine a run works with. main() passes the real ones; tests pass fakes. All references
// must outlive the run.
struct TMainPlatform {
  IClock& Clock;
  IEventSink& EventSink;  // the end-of-run record
  IConsole& Output;       // standard output: the SHOWPROGRESS echo and "ExitCode: %1"
  IConsole& ErrorOutput;  // standard error: failures that end the run before its operation
};

struct TMainSequenceOptions {
  TCmdLineClassTables Tables;                       // default: the program's classes
  TInteractiveControllerFactory CreateInteractive;  // none in a build without the desktop
  QString LogCacheDirectory;                        // empty: the temporary folder
  // Where the run's JSON report goes (QVPSYNC_RUN_REPORT): a file, or a folder for one file per
  // run; empty: no report.
  QString RunReportTarget;
};

// Runs the process's main sequence on the command line (argv after the program path, not yet
// filtered by run type) and returns the run's exit code, the full message number
// (ProcessExitStatus turns it into the process exit status):
//   - creates the run log (event record on) and names its files after MYGUID; sets the
//     status-message interval (DEBUG, STATUSMSGINTERVAL);
//   - creates the top-level controller of the run type, configures the log from the command line,
//     executes the controller, frees it and destroys the log, which publishes the exit code: the
//     last numbered error, else the last numbered notice, else 6;
//   - with a RunReportTarget, collects the run's report and writes it once the exit code is
//     known (a report that cannot be written is named on ErrorOutput; the exit code stays);
//   - for an unattended run with SHOWPROGRESS, the last line on Output is "ExitCode: " and the
//     code.
// A failure before the operation starts (a run type without a controller, rejected log keys) is
// written to ErrorOutput and logged as error 11, and the run ends with 11. Never throws.
//
// Main thread only; one run per process.
int RunMainSequence(TSyncCmdParams cmdLineParams, TMainPlatform platform,
                    TMainSequenceOptions options = {});

}  // namespace qvpsync
