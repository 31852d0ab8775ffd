#include "startup/SyncCommanderCmdLine.h"

#include <exception>
#include <utility>

#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "framework/SyncBaseParams.h"
#include "log/BaseLog.h"
#include "log/StatusFilter.h"
#include "platform/Console.h"
#include "startup/CmdLineHelpers.h"
#include "startup/ExitCodes.h"
#include "startup/SyncCmdParams.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

const QString CmdLineActionName = u"CMDLINE"_s;

}  // namespace

TSyncCommanderCmdLine::TSyncCommanderCmdLine(TCustomSync* aParent, TCmdLineEnvironment environment)
    : TSyncBaseController(aParent), FEnvironment(environment) {}

TSyncCommanderCmdLine::~TSyncCommanderCmdLine() {
  // PostProcess has normally freed them; a controller dropped before Execute has not.
  FreeOperationObjects();
  ReleaseLogEcho();
}

QString TSyncCommanderCmdLine::GetActionName() const {
  return CmdLineActionName;
}

void TSyncCommanderCmdLine::SetEnableDebugging(bool value) {
  TSyncBaseController::SetEnableDebugging(value);
  FEnvironment.StatusFilter.SetStatusFilter(!value);
}

void TSyncCommanderCmdLine::SetLog(TBaseLog* log) {
  TSyncBaseController::SetLog(log);
  ReleaseLogEcho();
  if (!log)
    return;
  // Deviation: the echo starts with the log, not only in PreProcess, so that SHOWPROGRESS shows
  // every entry of the run, the "PreProcess Start" that Execute logs before PreProcess included.
  if (FEnvironment.CmdLineParams.HasParam(u"SHOWPROGRESS"_s))
    InstallLogEcho(*log);
  try {
    ConfigureLogFromCmdLine(*log, FEnvironment.CmdLineParams);
  } catch (const Exception& e) {
    // Raised as the log's own exception: whoever catches it must not log it a second time.
    log->AddErrorAndRaise(ActionName(), e.Message(), MsgNoInvalidSettings);
  }
}

bool TSyncCommanderCmdLine::SettingsAreValid(QStringList& errors) {
  const qsizetype before = errors.size();
  TSyncBaseController::SettingsAreValid(errors);
  if (!FController) {
    // A known operation that this version does not build yet is told apart from a wrong name.
    const std::optional<QString> syncOp = FEnvironment.CmdLineParams.FirstValue(u"SYNCOP"_s);
    const QString name = syncOp ? syncOp->trimmed().toUpper() : QString();
    if (KnownSyncOps().contains(name))
      errors.append(FormatMsg(u"Sync Process %1 is not available in this version."_s, name));
    else
      errors.append(u"Sync Process unknown or undefined"_s);
  }
  // Deviation: a transfer method without an implementation is refused before the operation
  // touches the database, instead of failing every delivery afterwards.
  if (TransferMethodFromCmdLine(FEnvironment.CmdLineParams) != TTransferMethodKind::FromFile &&
      !FTransferClass.CreateOwned)
    errors.append(u"The web-service transfer is not available in this version."_s);
  if (!FDBInfo)
    errors.append(u"Database type unknown or undefined"_s);
  CheckDatabaseTypeKeys(FEnvironment.CmdLineParams, errors);
  return errors.size() == before;
}

void TSyncCommanderCmdLine::PreProcess() {
  TSyncBaseController::PreProcess();
  const TSyncCmdParams& params = FEnvironment.CmdLineParams;
  const TCmdLineClassTables& tables = FEnvironment.Tables;

  // Progress hook-up, before the operation's objects are created so that they inherit the
  // status handler.
  FShowProgress = false;
  SetOnStatusChange(
      [this](TCustomSync* sender, qint64 position, qint64 size, const QString& statusMsg) {
        StatusChanged(sender, position, size, statusMsg);
      });
  if (params.HasParam(u"SHOWPROGRESS"_s)) {
    if (TBaseLog* log = Log())
      InstallLogEcho(*log);
    FShowProgress = true;
  }

  FDBClass = DatabaseClassForKind(params, *tables.Databases);
  if (FDBClass.CreateOwned)
    FDBInfo = FDBClass.CreateOwned(this);

  FTransferClass = TransferClassForMethod(params, *tables.Transfers);
  if (FTransferClass.CreateOwned) {
    FTransferMethod = FTransferClass.CreateOwned(this);
    if (FTransferClass.SetUpForCmdLine)
      FTransferClass.SetUpForCmdLine(*FTransferMethod.Object);
  }

  const TControllerClass controllerClass = ControllerClassForOperation(params, *tables.Operations);
  FParamsClass = ParamsClassForController(controllerClass, *tables.Operations);
  // An operation without a parameter class cannot run: it counts as no operation.
  if (controllerClass.Create && FParamsClass.Create) {
    FSyncParams = FParamsClass.Create(this);
    FController = controllerClass.Create(this);
    FController->SetControllerParams(FSyncParams.get(), FDBInfo.As, FTransferMethod.As);
  }

  QStringList errors;
  bool valid = SettingsAreValid(errors);
  if (valid)
    valid = ReadKeysAndValidate(errors);
  if (!valid) {
    const QString message = errors.join(u'\n');
    if (TBaseLog* log = Log())
      log->AddErrorAndRaise(CmdLineActionName, message, MsgNoInvalidSettings);
    throw Exception(message);
  }
}

bool TSyncCommanderCmdLine::ReadKeysAndValidate(QStringList& errors) {
  const TSyncCmdParams& params = FEnvironment.CmdLineParams;
  // The keys of each stage are read even when an earlier stage failed; only the check is skipped.
  if (FDBClass.ReadCmdKeys)
    FDBClass.ReadCmdKeys(*FDBInfo.Object, params);
  const bool databaseValid = FDBInfo.Object->SettingsAreValid(errors);

  if (FParamsClass.ReadCmdKeys)
    FParamsClass.ReadCmdKeys(*FSyncParams, params);
  const bool paramsValid = databaseValid && FSyncParams->SettingsAreValid(errors);

  bool transferValid = true;
  if (FTransferMethod) {
    if (FTransferClass.ReadCmdKeys)
      FTransferClass.ReadCmdKeys(*FTransferMethod.Object, params);
    transferValid = paramsValid && FTransferMethod.Object->SettingsAreValid(errors);
  }
  return databaseValid && paramsValid && transferValid;
}

void TSyncCommanderCmdLine::Process() {
  TSyncBaseController::Process();
  if (FController)
    FController->Execute();
}

void TSyncCommanderCmdLine::PostProcess() {
  TSyncBaseController::PostProcess();
  FreeOperationObjects();
}

void TSyncCommanderCmdLine::FreeOperationObjects() {
  // Destructors do not throw; the one thing that can fail here is the debugging entry.
  auto free = [this](auto& object, const QString& name) {
    if (!object)
      return;
    try {
      if (EnableDebugging())
        if (TBaseLog* log = Log())
          log->AddInformation(CmdLineActionName, u"Freeing "_s + name, 0);
    } catch (const EInOutError&) {
      // The log has reported why it cannot be written; the object is freed all the same.
    }
    object = {};
  };
  free(FController, u"FController"_s);
  free(FTransferMethod, u"FTransferMethod"_s);
  free(FSyncParams, u"FSyncParams"_s);
  free(FDBInfo, u"FDBInfo"_s);
}

void TSyncCommanderCmdLine::InstallLogEcho(TBaseLog& log) {
  log.SetOnLogChange([this](TEventLevel eventLevel, const QString& eventMsg) {
    EchoLogEntry(eventLevel, eventMsg);
  });
  FEchoLog = &log;
}

void TSyncCommanderCmdLine::ReleaseLogEcho() {
  if (FEchoLog) {
    FEchoLog->SetOnLogChange({});
    FEchoLog = nullptr;
  }
}

void TSyncCommanderCmdLine::StatusChanged(TCustomSync* sender, qint64 position, qint64 size,
                                          const QString& statusMsg) {
  QString text = FormatMsg(u"Status: %1"_s, statusMsg);
  if (size > 0 && position != FLastPostion)
    text = FormatMsg(u"Status: %1 @ %2 of %3"_s, statusMsg, position, size);
  if (text != FLastMsg && !statusMsg.isEmpty()) {
    const QString action = sender ? sender->ActionName() : QString();
    if (FEnvironment.StatusFilter.StatusMessageAllowed(statusMsg))
      if (TBaseLog* log = Log())
        log->AddStatus(action, text, 0);
    FLastMsg = text;
  }
  FLastPostion = position;
}

void TSyncCommanderCmdLine::EchoLogEntry(TEventLevel eventLevel, const QString& eventMsg) {
  if (!FEnvironment.StatusFilter.StatusMessageAllowed(eventMsg))
    return;
  switch (eventLevel) {
    case TEventLevel::alError:
      FEnvironment.Output.WriteLn(FormatMsg(u"Error: %1"_s, eventMsg));
      break;
    case TEventLevel::alWarning:
      FEnvironment.Output.WriteLn(FormatMsg(u"Warning: %1"_s, eventMsg));
      break;
    default:
      FEnvironment.Output.WriteLn(eventMsg);
      break;
  }
}

}  // namespace qvpsync
