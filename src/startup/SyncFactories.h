#pragma once

#include <QString>
#include <memory>
#include <typeinfo>
#include <vector>

#include "base/SyncBase.h"
#include "startup/CmdKeySettings.h"

namespace qvpsync {

class TBaseSyncTransfer;
class TSyncBaseController;
class TSyncBaseDB;
class TSyncBaseParams;
class TSyncCmdParams;

// An object a factory created, owned through the root class: code that only declares TBase (the
// command line, for the database and transfer objects) can hold and free it. As is the same object
// seen as TBase.
template <class TBase>
struct TOwnedSyncObject {
  std::unique_ptr<TCustomSync> Object;
  TBase* As = nullptr;

  explicit operator bool() const { return Object != nullptr; }
};

// Reads the command-line keys of a class into an object of it (the readers of the command line
// applied to the object's settings, in command-line order). The object is one the same class
// reference created. May throw EConvertError.
using TReadCmdKeysFunc = void (*)(TCustomSync& object, const TSyncCmdParams& params);
// Prepares an object for an unattended run right after the command line created it.
using TSetUpForCmdLineFunc = void (*)(TCustomSync& object);

// A class the factories hand out: its name and how to create an instance (through CreateSync, so
// the new object takes over its parent's log, status callback and debugging flag). An unassigned
// reference stands for "no class".
template <class TBase>
struct TSyncClassRef {
  QString ClassName;
  std::unique_ptr<TBase> (*Create)(TCustomSync* aParent) = nullptr;
  // As Create, owned through TCustomSync (see TOwnedSyncObject).
  TOwnedSyncObject<TBase> (*CreateOwned)(TCustomSync* aParent) = nullptr;
  // The command-line keys the class reads; unassigned: it reads none.
  TReadCmdKeysFunc ReadCmdKeys = nullptr;
  // What an unattended run sets on a new object (a transfer: delete each file after a successful
  // send); unassigned: nothing.
  TSetUpForCmdLineFunc SetUpForCmdLine = nullptr;

  bool IsAssigned() const { return Create != nullptr || CreateOwned != nullptr; }
  explicit operator bool() const { return IsAssigned(); }
  friend bool operator==(const TSyncClassRef& a, const TSyncClassRef& b) {
    return a.Create == b.Create && a.CreateOwned == b.CreateOwned && a.ClassName == b.ClassName;
  }
};

// The reference for class T, handed out as its base TBase, with the command-line hooks of the
// class (each receives an object of class T as TCustomSync&).
template <class T, class TBase>
TSyncClassRef<TBase> SyncClassOf(TReadCmdKeysFunc readCmdKeys = nullptr,
                                 TSetUpForCmdLineFunc setUpForCmdLine = nullptr) {
  TSyncClassRef<TBase> ref;
  ref.ClassName = SyncClassName(typeid(T));
  ref.Create = [](TCustomSync* aParent) -> std::unique_ptr<TBase> {
    return CreateSync<T>(aParent);
  };
  ref.CreateOwned = [](TCustomSync* aParent) -> TOwnedSyncObject<TBase> {
    std::unique_ptr<T> object = CreateSync<T>(aParent);
    TBase* as = object.get();
    return {std::move(object), as};
  };
  ref.ReadCmdKeys = readCmdKeys;
  ref.SetUpForCmdLine = setUpForCmdLine;
  return ref;
}

using TControllerClass = TSyncClassRef<TSyncBaseController>;
using TParamsClass = TSyncClassRef<TSyncBaseParams>;
using TDatabaseClass = TSyncClassRef<TSyncBaseDB>;
using TTransferClass = TSyncClassRef<TBaseSyncTransfer>;

// One operation: its SYNCOP value (empty for an operation only the desktop mode runs), its
// controller class and its parameter class.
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
TDatabaseClass DatabaseClassForKind(const TSyncCmdParams& params,
                                    const std::vector<TDatabaseClasses>& table = DatabaseClasses());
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
