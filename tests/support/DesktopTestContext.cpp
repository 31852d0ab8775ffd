/*
 * Wires the fakes into one desktop context; members are initialised in declaration order, so Env
 * exists before FLog is made from it and FContext is built last from members already set.
 */
#include "support/DesktopTestContext.h"

#include "startup/CmdLineHelpers.h"

namespace qvpsync::test {

TDesktopTestContext::TDesktopTestContext(const QStringList& cmdLineKeys)
    : FLog(Env.MakeLog()), FParent(CreateSync<TTestSyncParent>(nullptr)) {
  FParent->SetLog(FLog.get());
  FCmdLineParams = TSyncCmdParams::FromArguments(cmdLineKeys);
  FCmdLineParams.Filter(InteractiveCmdKeys());
  FContext = std::make_unique<TDesktopContext>(
      TDesktopContext{*FParent, FCmdLineParams, FStatusFilter, FDialogs, SettingsFile()});
}

// Unhooks the parent from the log before any member is destroyed.
TDesktopTestContext::~TDesktopTestContext() {
  FParent->SetLog(nullptr);
}

}  // namespace qvpsync::test
