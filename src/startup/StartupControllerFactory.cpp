/*
 * Decides from the command-line keys how the process runs and creates its one top-level
 * controller. GetRunType caches the run type, and only on its first successful call filters the
 * keys and reads the secrets files; CreateStartupController relies on it before choosing a
 * controller. The command-line controller is handed the filtered keys.
 */
#include "startup/StartupControllerFactory.h"

#include <utility>

#include "base/Exception.h"
#include "startup/CmdLineHelpers.h"
#include "startup/SecretsFile.h"
#include "startup/SyncCmdParams.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

int RunTypeFromCmdLine(const TSyncCmdParams& params) {
  int runType = RunTypeInteractive;
  // Every key is scanned: SERVICE wins even when it comes after AUTO, and an AUTO seen later
  // cannot lower a SERVICE already found.
  for (const TSyncCmdParam& param : params) {
    if (param.ParamName() == u"SERVICE"_s)
      runType = RunTypeService;
    else if (param.ParamName() == u"AUTO"_s && runType != RunTypeService)
      runType = RunTypeCommandLine;
  }
  return runType;
}

QString DesktopModeNotAvailableMessage() {
  return u"The desktop mode is not available in this build: start qvpsync with AUTO and the "
         u"keys of an operation (qvpsync --help lists them)."_s;
}

TStartupControllerFactory::TStartupControllerFactory(TSyncCmdParams& cmdLineParams,
                                                     TStartupEnvironment environment)
    : FCmdLineParams(cmdLineParams), FEnvironment(std::move(environment)) {}

TStartupControllerFactory::~TStartupControllerFactory() = default;

int TStartupControllerFactory::GetRunType() {
  if (FRunType == 0) {
    const int runType = RunTypeFromCmdLine(FCmdLineParams);
    // Filtering comes before the secrets are read, so the password keys a file adds are not
    // removed by the filter. If reading throws, FRunType stays 0 and the next call repeats both
    // steps.
    FCmdLineParams.Filter(AcceptedCmdKeysForRunType(runType));
    if (runType == RunTypeCommandLine)
      ReadSecretsFilesIntoCmdLine(FCmdLineParams);
    FRunType = runType;
  }
  return FRunType;
}

TSyncBaseController& TStartupControllerFactory::CreateStartupController() {
  if (FStartupController)
    throw EDeveloperException(u"StartupController Already Exists"_s);
  const int runType = GetRunType();
  switch (runType) {
    case RunTypeInteractive:
      if (FEnvironment.CreateInteractive)
        FStartupController = FEnvironment.CreateInteractive();
      // A supplied factory that returns null is treated like a missing one.
      if (!FStartupController)
        throw Exception(DesktopModeNotAvailableMessage());
      break;
    case RunTypeCommandLine:
      FStartupController = CreateSync<TSyncCommanderCmdLine>(
          nullptr, TCmdLineEnvironment{FCmdLineParams, FEnvironment.StatusFilter,
                                       FEnvironment.Output, FEnvironment.Tables});
      break;
    default:
      // Run type 3 (SERVICE) ends here.
      throw EDeveloperException(u"Run Type \""_s + QString::number(runType) + u"\" Unknown"_s);
  }
  return *FStartupController;
}

void TStartupControllerFactory::FreeStartupController() {
  FStartupController.reset();
}

}  // namespace qvpsync
