#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "framework/SyncBaseController.h"
#include "log/EventLevel.h"
#include "startup/SyncFactories.h"

namespace qvpsync {

class IConsole;
class TStatusMessageFilter;
class TSyncCmdParams;

// The class tables an unattended run builds its operation from. Default: the program's
// registration tables (SyncFactories.h); tests pass their own.
struct TCmdLineClassTables {
  const std::vector<TOperationClasses>* Operations = &OperationClasses();
  const std::vector<TDatabaseClasses>* Databases = &DatabaseClasses();
  const std::vector<TTransferClasses>* Transfers = &TransferClasses();
};

// What the command-line controller works with besides its parent. All references must outlive
// the controller.
struct TCmdLineEnvironment {
  const TSyncCmdParams& CmdLineParams;  // the command line, filtered by run type
  TStatusMessageFilter& StatusFilter;   // the run's status-message filter
  IConsole& Output;                     // the caller's console (standard output) for SHOWPROGRESS
  TCmdLineClassTables Tables;
};

// The top-level controller of an unattended run (AUTO). PreProcess builds the four objects of one
// operation from the command line with the factories (database by DBTYPE, transfer by SYNCTRANS
// or SYNCINMETH, operation controller and parameters by SYNCOP), reads their keys and checks
// their settings; a rejected setting ends the run with error 11 under "CMDLINE". Process executes
// the operation controller, whose Execute logs its own failures. PostProcess frees the four
// objects. An unexpected failure (a retired transfer method, a key that must be a number) is
// logged by Execute as error 10 under "TSyncCommanderCmdLine".
//
// With SHOWPROGRESS every log entry that passes the status-message filter is echoed to the
// console from SetLog on: errors as "Error: %1", warnings as "Warning: %1", others as they are.
//
// Main thread only.
class TSyncCommanderCmdLine : public TSyncBaseController {
public:
  TSyncCommanderCmdLine(TCustomSync* aParent, TCmdLineEnvironment environment);
  ~TSyncCommanderCmdLine() override;

  QString GetActionName() const override;

  // SHOWPROGRESS was given (set by PreProcess).
  bool ShowProgress() const { return FShowProgress; }

  // Stores the flag and rebuilds the status filter: debugging lets every record message through.
  void SetEnableDebugging(bool value) override;
  // Also applies the log keys of the command line to the log again; when they are rejected, logs
  // the reason as error 11 under "CMDLINE" and rethrows.
  void SetLog(TBaseLog* log) override;
  // "Sync Process unknown or undefined" without an operation controller, "Database type unknown
  // or undefined" without a database object, and a line for each DBTYPE value other than "IB"
  // and "ORACLE".
  bool SettingsAreValid(QStringList& errors) override;

  // The operation's objects while they exist (from PreProcess to PostProcess), else null.
  TSyncBaseController* Controller() const { return FController.get(); }
  TSyncBaseParams* SyncParams() const { return FSyncParams.get(); }
  TCustomSync* DBInfo() const { return FDBInfo.Object.get(); }
  TCustomSync* TransferMethod() const { return FTransferMethod.Object.get(); }

protected:
  void PreProcess() override;
  void Process() override;
  void PostProcess() override;

private:
  // Target of OnStatusChange: logs a changed status text as a status entry.
  void StatusChanged(TCustomSync* sender, qint64 position, qint64 size, const QString& statusMsg);
  // The log's OnLogChange while SHOWPROGRESS is on.
  void EchoLogEntry(TEventLevel eventLevel, const QString& eventMsg);
  // Stage (b) to (d) of the settings check; see PreProcess.
  bool ReadKeysAndValidate(QStringList& errors);
  void FreeOperationObjects();
  // Makes EchoLogEntry the log's OnLogChange / removes it again.
  void InstallLogEcho(TBaseLog& log);
  void ReleaseLogEcho();

  TCmdLineEnvironment FEnvironment;
  qint64 FLastPostion = 0;
  QString FLastMsg;
  TOwnedSyncObject<TBaseSyncTransfer> FTransferMethod;
  TOwnedSyncObject<TSyncBaseDB> FDBInfo;
  std::unique_ptr<TSyncBaseController> FController;
  std::unique_ptr<TSyncBaseParams> FSyncParams;
  bool FShowProgress = false;

  // The classes the four objects were created from (for their key readers).
  TDatabaseClass FDBClass;
  TTransferClass FTransferClass;
  TParamsClass FParamsClass;
  TBaseLog* FEchoLog = nullptr;  // the log whose OnLogChange is the echo
};

}  // namespace qvpsync
