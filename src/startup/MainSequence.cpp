#include "startup/MainSequence.h"

#include <exception>
#include <optional>
#include <utility>

#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "framework/SyncBaseController.h"
#include "log/RunReport.h"
#include "log/StatusFilter.h"
#include "log/SyncLog.h"
#include "platform/Console.h"
#include "platform/ExitStatus.h"
#include "startup/CmdLineHelpers.h"
#include "startup/ExitCodes.h"
#include "startup/SyncCommanderCmdLine.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Action text of a failure that ends the run before a top-level controller exists.
const QString StartupActionName = u"STARTUP"_s;

class TFreeStartupControllerGuard {
public:
  explicit TFreeStartupControllerGuard(TStartupControllerFactory& factory) : FFactory(factory) {}
  TFreeStartupControllerGuard(const TFreeStartupControllerGuard&) = delete;
  TFreeStartupControllerGuard& operator=(const TFreeStartupControllerGuard&) = delete;
  ~TFreeStartupControllerGuard() { FFactory.FreeStartupController(); }

private:
  TStartupControllerFactory& FFactory;
};

// What the steps of one run have reached, for the handler of a failure that escapes them.
struct TRunState {
  bool ConsoleEcho = false;
  bool OperationStarted = false;  // the controller's Execute was called
  QString ActionName = StartupActionName;
};

// Steps 3 to 7. The controller is freed on every path out.
void RunWithLog(TSyncLog& log, TSyncCmdParams& cmdLineParams, TStartupControllerFactory& startup,
                TStatusMessageFilter& statusFilter, TRunState& state) {
  // These two keys and MYGUID are read before the command line is filtered by run type.
  if (const std::optional<qint64> interval = StatusMessageIntervalFromCmdLine(cmdLineParams))
    statusFilter.SetStatusMessageInterval(*interval);
  log.SetMyGUID(MyGUIDFromCmdLine(cmdLineParams));
  log.SetWriteLogToEventViewer(true);

  TSyncBaseController& controller = startup.CreateStartupController();
  const TFreeStartupControllerGuard freeController(startup);
  state.ActionName = controller.ActionName();

  ConfigureLogFromCmdLine(log, startup.CmdLineParams());
  auto* const cmdLine = dynamic_cast<TSyncCommanderCmdLine*>(&controller);
  if (cmdLine)
    state.ConsoleEcho = true;

  if (startup.CmdLineParams().HasParam(u"DEBUG"_s))
    controller.SetEnableDebugging(true);
  controller.SetLog(&log);
  controller.SetClock(&log.Clock());
  state.OperationStarted = true;
  controller.Execute();

  state.ConsoleEcho = cmdLine && cmdLine->ShowProgress();
}

// Deviation: a failure that escapes the steps is not discarded silently, which would end a run
// that never started its operation with 6, the code of success. It goes to the error output and,
// unless it was logged already, into the log as error 11 (10 once the operation had started), so
// that the exit code and the event record report it. Returns the message number it stands for.
int ReportEscapedFailure(std::exception_ptr failure, TSyncLog& log,
                         const TStartupControllerFactory& startup, const TRunState& state,
                         IConsole& errorOutput) {
  int msgNo = state.OperationStarted ? MsgNoUnexpectedFailure : MsgNoInvalidSettings;
  QString message;
  bool logged = false;
  try {
    std::rethrow_exception(failure);
  } catch (const ELogExceptionError& e) {
    message = e.Message();
    msgNo = e.MsgNo();
    logged = true;
  } catch (const std::exception& e) {
    message = ExceptionMessage(e);
  } catch (...) {
    message = u"Unknown exception"_s;
  }
  errorOutput.WriteLn(FormatMsg(u"qvpsync: %1"_s, message));
  if (!logged) {
    // A failure at the run type comes before the log keys were applied: the record still shows
    // what was asked for.
    if (log.CommandLine().isEmpty())
      log.SetCommandLine(MaskedCommandLine(startup.CmdLineParams()));
    try {
      log.AddError(state.ActionName, message, msgNo);
    } catch (const EInOutError&) {
      // The log has set its error code and reported on the error output why it cannot write.
    }
  }
  return msgNo;
}

// What the command line tells of the run before any object reads it; the database and the
// operations add the rest.
void DescribeRun(TRunReport& report, const TSyncCmdParams& cmdLineParams) {
  report.SetOperation(cmdLineParams.FirstValue(u"SYNCOP"_s).value_or(QString()));
  std::optional<QString> path = cmdLineParams.FirstValue(u"DBPATH"_s);
  if (!path)
    path = cmdLineParams.FirstValue(u"DATABASE"_s);
  if (path)
    report.SetDatabase(*path, std::nullopt);
  if (const QString myGuid = MyGUIDFromCmdLine(cmdLineParams).trimmed(); !myGuid.isEmpty())
    report.SetIdentity({myGuid, std::nullopt, QString(), std::nullopt});
}

}  // namespace

int RunMainSequence(TSyncCmdParams cmdLineParams, TMainPlatform platform,
                    TMainSequenceOptions options) {
  TProcessExitCode exitCode;
  TRunState state;
  TStatusMessageFilter statusFilter(platform.Clock);
  int failureMsgNo = 0;
  // Outlives the log, which hands it every entry.
  std::optional<TRunReport> report;
  if (!options.RunReportTarget.isEmpty()) {
    report.emplace(platform.Clock);
    DescribeRun(*report, cmdLineParams);
  }
  try {
    TSyncLog log(TLogPlatform{platform.Clock, platform.EventSink, platform.ErrorOutput, exitCode});
    log.SetRunReport(report ? &*report : nullptr);
    if (!options.LogCacheDirectory.isEmpty())
      log.SetCacheDirectory(options.LogCacheDirectory);
    // Declared after the log, so the controller is gone before the log commits.
    TStartupControllerFactory startup(
        cmdLineParams, TStartupEnvironment{statusFilter, platform.Output, options.Tables,
                                           std::move(options.CreateInteractive)});
    try {
      RunWithLog(log, cmdLineParams, startup, statusFilter, state);
    } catch (...) {
      failureMsgNo =
          ReportEscapedFailure(std::current_exception(), log, startup, state, platform.ErrorOutput);
    }
  } catch (const std::exception& e) {
    // The log itself could not be set up.
    platform.ErrorOutput.WriteLn(FormatMsg(u"qvpsync: %1"_s, ExceptionMessage(e)));
    failureMsgNo = MsgNoInvalidSettings;
  }

  // The failure decides also when it could not reach the log (the log itself failed).
  if (failureMsgNo != 0 && exitCode.Value() == 0)
    exitCode.Set(failureMsgNo);
  exitCode.ApplyDefault();

  // Before the "ExitCode:" line, so that whoever reads that line finds the report in place.
  if (report) {
    report->Finish(exitCode.Value());
    try {
      WriteRunReport(*report, options.RunReportTarget);
    } catch (const Exception& e) {
      platform.ErrorOutput.WriteLn(FormatMsg(u"qvpsync: %1"_s, e.Message()));
    }
  }
  if (state.ConsoleEcho)
    platform.Output.WriteLn(FormatMsg(u"ExitCode: %1"_s, exitCode.Value()));
  return exitCode.Value();
}

}  // namespace qvpsync
