#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "desktop/DesktopContext.h"
#include "framework/SyncBaseController.h"
#include "log/StatusFilter.h"
#include "log/SyncLog.h"
#include "startup/SyncCmdParams.h"
#include "support/Fakes.h"
#include "support/ScriptedDialogs.h"

namespace qvpsync::test {

// The desktop's top-level controller as the tests need it: a run log, no windows.
class TTestSyncParent final : public TSyncBaseController {
public:
  using TSyncBaseController::TSyncBaseController;
  QString GetActionName() const override { return QStringLiteral("GUI"); }
};

// Everything a desktop window, wizard or helper is built with, for one test: a run log in a
// private folder, the scripted dialogs, the command line given (filtered as the interactive run
// type filters it) and a private settings file.
class TDesktopTestContext {
public:
  explicit TDesktopTestContext(const QStringList& cmdLineKeys = {});
  ~TDesktopTestContext();

  const TDesktopContext& Context() const { return *FContext; }
  TScriptedDialogs& Dialogs() { return FDialogs; }
  TSyncLog& Log() { return *FLog; }
  TTestSyncParent& SyncParent() { return *FParent; }
  QString SettingsFile() const { return FSettings.filePath(QStringLiteral("SYNC.ini")); }

  TLogTestEnvironment Env;

private:
  QTemporaryDir FSettings;
  std::unique_ptr<TSyncLog> FLog;
  std::unique_ptr<TTestSyncParent> FParent;
  TStatusMessageFilter FStatusFilter{Env.Clock};
  TSyncCmdParams FCmdLineParams;
  TScriptedDialogs FDialogs;
  std::unique_ptr<TDesktopContext> FContext;
};

}  // namespace qvpsync::test
