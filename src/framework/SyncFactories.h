#pragma once

#include <memory>
#include <typeinfo>
#include <vector>

#include <QString>

#include "framework/SyncBase.h"
#include "startup/CmdKeySettings.h"

namespace qvpsync {

class TBaseSyncTransfer;
class TSyncBaseController;
class TSyncBaseDB;
class TSyncBaseParams;
class TSyncCmdParams;

// A class the factories hand out: its name and how to create an instance (through CreateSync, so
// the new object takes over its parent's log, status callback and debugging flag). An unassigned
// reference stands for "no class".
template <class TBase>
struct TSyncClassRef {
  QString ClassName;
  std::unique_ptr<TBase> (*Create)(TCustomSync* aParent) = nullptr;

  bool IsAssigned() const { return Create != nullptr; }
  explicit operator bool() const { return IsAssigned(); }
  friend bool operator==(const TSyncClassRef& a, const TSyncClassRef& b) {
    return a.Create == b.Create && a.ClassName == b.ClassName;
  }
};

// The reference for class T, handed out as its base TBase.
template <class T, class TBase>
TSyncClassRef<TBase> SyncClassOf() {
  return {SyncClassName(typeid(T)),
          [](TCustomSync* aParent) -> std::unique_ptr<TBase> { return CreateSync<T>(aParent); }};
}

using TControllerClass = TSyncClassRef<TSyncBaseController>;
using TParamsClass = TSyncClassRef<TSyncBaseParams>;
using TDatabaseClass = TSyncClassRef<TSyncBaseDB>;
using TTransferClass = TSyncClassRef<TBaseSyncTransfer>;

// One operation: its SYNCOP value (empty for operations only the desktop mode runs, such as
// identity removal), its controller class and its parameter class.
struct TOperationClasses {
  QString SyncOp;
  TControllerClass Controller;
  TParamsClass Params;
};

// The two transfer methods.
enum class TTransferMethodKind { FromFile, WebService };

struct TDatabaseClasses {
  TDatabaseKind Kind;
  TDatabaseClass Class;
};

struct TTransferClasses {
  TTransferMethodKind Kind;
  TTransferClass Class;
};

// The program's registration tables (SyncFactories.cpp). A class joins the command line by a row
// there; until then the factories give no class for it.
const std::vector<TOperationClasses>& OperationClasses();
const std::vector<TDatabaseClasses>& DatabaseClasses();
const std::vector<TTransferClasses>& TransferClasses();

// The SYNCOP values the command line knows: OUT, IN, INOUT, INITSYNCIN, INITSYNCOUT, ACTIVATE.
const QStringList& KnownSyncOps();

// The controller class for the first SYNCOP key's value, upper-cased; unassigned for any other
// value, a value without a registered class, or no SYNCOP key.
TControllerClass ControllerClassForOperation(
    const TSyncCmdParams& params, const std::vector<TOperationClasses>& table = OperationClasses());
// The parameter class of a controller class; unassigned for other classes.
TParamsClass ParamsClassForController(
    const TControllerClass& controller,
    const std::vector<TOperationClasses>& table = OperationClasses());
// The database class for DBTYPE (DatabaseKindFromCmdLine: InterBase unless the last "IB" or
// "ORACLE" value is "ORACLE"); unassigned while the kind has no registered class.
TDatabaseClass DatabaseClassForKind(
    const TSyncCmdParams& params, const std::vector<TDatabaseClasses>& table = DatabaseClasses());
// The first SYNCTRANS or SYNCINMETH key decides: SYNCTRANS "WEBSVC" and SYNCINMETH "WEBSVCMETH"
// (any case) give the web service, every other value and no key the directory transfer.
// SYNCTRANS "SMTP", "MAPI" and "FTP" throw Exception "Transfer method %1 is no longer supported.
// Please contact Kordo Sync support desk.".
TTransferMethodKind TransferMethodFromCmdLine(const TSyncCmdParams& params);
// The class for TransferMethodFromCmdLine (which may throw); unassigned while the method has no
// registered class.
TTransferClass TransferClassForMethod(
    const TSyncCmdParams& params, const std::vector<TTransferClasses>& table = TransferClasses());

}  // namespace qvpsync
