#pragma once

#include <functional>
#include <memory>

#include "startup/SyncCommanderCmdLine.h"

namespace qvpsync {

class IConsole;
class TStatusMessageFilter;
class TSyncBaseController;
class TSyncCmdParams;

// Run types: how the process was started.
inline constexpr int RunTypeInteractive = 1;  // no AUTO: the desktop with its main window
inline constexpr int RunTypeCommandLine = 2;  // AUTO: unattended, driven by the keys
inline constexpr int RunTypeService = 3;      // SERVICE: recognised, but has no controller

// The run type the keys ask for: SERVICE gives 3 wherever it stands, else AUTO gives 2, else 1.
int RunTypeFromCmdLine(const TSyncCmdParams& params);

// Creates the controller of the interactive run type. The desktop front end supplies it; a build
// without the desktop has none.
using TInteractiveControllerFactory = std::function<std::unique_ptr<TSyncBaseController>()>;

// The message of an interactive start in a build without the desktop.
QString DesktopModeNotAvailableMessage();

// What the startup controllers are built with. All references must outlive the factory.
struct TStartupEnvironment {
  TStatusMessageFilter& StatusFilter;
  IConsole& Output;  // standard output: the command-line controller's progress echo
  TCmdLineClassTables Tables;
  TInteractiveControllerFactory CreateInteractive;
};

// The process's run type and its one top-level controller.
//
// GetRunType computes the run type from CmdLineParams on the first call and removes from
// CmdLineParams every key the run type does not accept; for the command-line run type it then
// reads the secrets file a SECRETSFILE key names into CmdLineParams (ReadSecretsFilesIntoCmdLine,
// which may throw: a file others can read is refused). Later calls return the stored value.
// CreateStartupController creates the controller of the run type (the command-line controller
// for run type 2, the desktop's for 1), without a parent. GetStartupController returns it (null
// when there is none); FreeStartupController frees it.
//
// Main thread only.
class TStartupControllerFactory {
public:
  // cmdLineParams must outlive the factory; the factory filters it.
  TStartupControllerFactory(TSyncCmdParams& cmdLineParams, TStartupEnvironment environment);
  TStartupControllerFactory(const TStartupControllerFactory&) = delete;
  TStartupControllerFactory& operator=(const TStartupControllerFactory&) = delete;
  ~TStartupControllerFactory();

  int GetRunType();
  const TSyncCmdParams& CmdLineParams() const { return FCmdLineParams; }

  // Throws EDeveloperException "StartupController Already Exists" while a controller exists,
  // EDeveloperException "Run Type "<n>" Unknown" for a run type without a controller (3), and
  // Exception DesktopModeNotAvailableMessage() for run type 1 without CreateInteractive.
  TSyncBaseController& CreateStartupController();
  TSyncBaseController* GetStartupController() const { return FStartupController.get(); }
  void FreeStartupController();

private:
  TSyncCmdParams& FCmdLineParams;
  TStartupEnvironment FEnvironment;
  int FRunType = 0;  // 0 until computed
  std::unique_ptr<TSyncBaseController> FStartupController;
};

}  // namespace qvpsync
