/*
 * Holds the registration tables that map SYNCOP values, database kinds and transfer kinds to class
 * factories, and the lookups the command-line controller uses in PreProcess to pick its four
 * objects. ControllerClassForOperation finds the controller row by SYNCOP;
 * ParamsClassForController then finds the parameter class by matching that controller in a table,
 * so both calls must get the same table. The database and transfer lookups first derive a kind
 * from the command line, then return that row's class. A lookup without a match returns an empty
 * class, which the controller turns into a settings error.
 */
#include "startup/SyncFactories.h"

#include "Databases/SyncIB.h"
#include "Databases/SyncOracle.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "framework/SyncBaseController.h"
#include "framework/SyncBaseParams.h"
#include "initialsync/GUIDRemovalController.h"
#include "initialsync/InitialSyncInController.h"
#include "initialsync/InitialSyncInParams.h"
#include "initialsync/InitialSyncOutController.h"
#include "initialsync/InitialSyncOutParams.h"
#include "initialsync/InitialSyncOutRetryController.h"
#include "initialsync/InitialSyncOutRetryParams.h"
#include "initialsync/SyncActivateController.h"
#include "initialsync/SyncActivateParams.h"
#include "startup/CmdLineHelpers.h"
#include "startup/DatabaseKeys.h"
#include "startup/OperationCmdKeys.h"
#include "startup/SyncCmdParams.h"
#include "startup/WebServiceKeys.h"
#include "syncin/SyncInController.h"
#include "syncin/SyncInOutController.h"
#include "syncin/SyncInParams.h"
#include "syncout/SyncOutController.h"
#include "syncout/SyncOutParams.h"
#include "transfer/SyncFromFile.h"
#include "transfer/SyncWebService.h"
#include "unresolved/SyncUnresolvedController.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

// ---- Registration tables ---------------------------------------------------------------------
// One row per class the command line can create. An operation's row pairs its SYNCOP value with
// SyncClassOf<Controller, TSyncBaseController>() and SyncClassOf<Params, TSyncBaseParams>(); a
// database row pairs a TDatabaseKind with SyncClassOf<DB, TSyncBaseDB>(); a transfer row pairs a
// TTransferMethodKind with SyncClassOf<Transfer, TBaseSyncTransfer>(). Include the class's header
// here when adding its row.

const std::vector<TOperationClasses>& OperationClasses() {
  // Built once, on first call. SyncOp values must be upper-case, since the lookup upper-cases the
  // SYNCOP value before comparing. ParamsClassForController returns the parameters of the first
  // row whose controller matches, so a controller class belongs in one row only.
  static const std::vector<TOperationClasses> table = {
      {u"OUT"_s, SyncClassOf<TSyncOutController, TSyncBaseController>(),
       SyncClassOf<TSyncOutParams, TSyncBaseParams>(&ReadSyncOutCmdKeys)},
      {u"IN"_s, SyncClassOf<TSyncInController, TSyncBaseController>(),
       SyncClassOf<TSyncInParams, TSyncBaseParams>(&ReadSyncInCmdKeys)},
      {u"INOUT"_s, SyncClassOf<TSyncInOutController, TSyncBaseController>(),
       SyncClassOf<TSyncInOutParams, TSyncBaseParams>(&ReadSyncInOutCmdKeys)},
      {u"ACTIVATE"_s, SyncClassOf<TSyncActivateController, TSyncBaseController>(),
       SyncClassOf<TSyncActivateParams, TSyncBaseParams>(&ReadActivateCmdKeys)},
      {u"INITSYNCOUT"_s, SyncClassOf<TInitialSyncOutController, TSyncBaseController>(),
       SyncClassOf<TInitialSyncOutParams, TSyncBaseParams>(&ReadInitialSyncOutCmdKeys)},
      {u"INITSYNCIN"_s, SyncClassOf<TInitialSyncInController, TSyncBaseController>(),
       SyncClassOf<TInitialSyncInParams, TSyncBaseParams>(&ReadInitialSyncInCmdKeys)},
      {u"INITSYNCOUTRETRY"_s, SyncClassOf<TInitialSyncOutRetryController, TSyncBaseController>(),
       SyncClassOf<TInitialSyncOutRetryParams, TSyncBaseParams>(&ReadInitialSyncOutRetryCmdKeys)},
      {u"REMOVEGUID"_s, SyncClassOf<TGUIDRemovalController, TSyncBaseController>(),
       SyncClassOf<TGUIDRemovalParams, TSyncBaseParams>(&ReadGUIDRemovalCmdKeys)},
      {u"UNRESOLVED"_s, SyncClassOf<TSyncUnresolvedController, TSyncBaseController>(),
       SyncClassOf<TSyncUnresolvedParams, TSyncBaseParams>(&ReadUnresolvedCmdKeys)}};
  return table;
}

const std::vector<TDatabaseClasses>& DatabaseClasses() {
  // Both kinds share ReadDatabaseCmdKeys. A kind without a row yields an empty class, and so no
  // database object and "Database type unknown or undefined".
  static const std::vector<TDatabaseClasses> table = {
      {TDatabaseKind::InterBase, SyncClassOf<TSyncIB, TSyncBaseDB>(&ReadDatabaseCmdKeys)},
      {TDatabaseKind::Oracle, SyncClassOf<TSyncOracle, TSyncBaseDB>(&ReadDatabaseCmdKeys)}};
  return table;
}

const std::vector<TTransferClasses>& TransferClasses() {
  // FromFile has no key reader (nullptr), so the controller reads no transfer keys for it; both
  // rows run SetUpTransferForCmdLine right after the object is created.
  static const std::vector<TTransferClasses> table = {
      {TTransferMethodKind::FromFile,
       SyncClassOf<TSyncFromFile, TBaseSyncTransfer>(nullptr, &SetUpTransferForCmdLine)},
      {TTransferMethodKind::WebService, SyncClassOf<TSyncWebService, TBaseSyncTransfer>(
                                            &ReadWebServiceCmdKeys, &SetUpTransferForCmdLine)}};
  return table;
}

// Steps an operation of a lower floor hands to one above it. Registered when the program starts:
// this unit is part of every program that runs operations, since the factories live here.
namespace {

// The lambda runs while this unit's statics are initialized, before main, so TSyncInController has
// its unresolved step before any operation runs.
[[maybe_unused]] const bool FollowUpStepsRegistered = [] {
  TSyncInController::SetUnresolvedStep(&ProcessUnresolvedAfterSyncIn);
  return true;
}();

}  // namespace

// ---- Factories -------------------------------------------------------------------------------

const QStringList& KnownSyncOps() {
  // An operation is built only when its name is here and in the table. A name listed here without
  // a table row gets "not available in this version" from SettingsAreValid rather than "unknown".
  static const QStringList values = {u"OUT"_s,
                                     u"IN"_s,
                                     u"INOUT"_s,
                                     u"INITSYNCIN"_s,
                                     u"INITSYNCOUT"_s,
                                     u"ACTIVATE"_s,
                                     u"INITSYNCOUTRETRY"_s,
                                     u"REMOVEGUID"_s,
                                     u"UNRESOLVED"_s};
  return values;
}

TControllerClass ControllerClassForOperation(const TSyncCmdParams& params,
                                             const std::vector<TOperationClasses>& table) {
  const std::optional<QString> value = params.FirstValue(u"SYNCOP"_s);
  if (!value)
    return {};
  // Only the first SYNCOP key counts. Trimming and upper-casing make "SYNCOP: out " select the OUT
  // row.
  const QString syncOp = value->trimmed().toUpper();
  // An unknown name returns an empty class without scanning the table.
  if (!KnownSyncOps().contains(syncOp))
    return {};
  for (const TOperationClasses& row : table)
    if (row.SyncOp == syncOp)
      return row.Controller;
  return {};
}

TParamsClass ParamsClassForController(const TControllerClass& controller,
                                      const std::vector<TOperationClasses>& table) {
  if (!controller)
    return {};
  // Rows are matched by controller class equality, so a controller taken from another table finds
  // no parameters.
  for (const TOperationClasses& row : table)
    if (row.Controller == controller)
      return row.Params;
  return {};
}

TDatabaseClass DatabaseClassForKind(const TSyncCmdParams& params,
                                    const std::vector<TDatabaseClasses>& table) {
  const TDatabaseKind kind = DatabaseKindFromCmdLine(params);
  for (const TDatabaseClasses& row : table)
    if (row.Kind == kind)
      return row.Class;
  return {};
}

TTransferMethodKind TransferMethodFromCmdLine(const TSyncCmdParams& params) {
  // Keys are scanned in command-line order and the first SYNCTRANS or SYNCINMETH decides. For
  // example, "SYNCINMETH:WEBSVCMETH SYNCTRANS:FTP" returns WebService without throwing.
  for (const TSyncCmdParam& param : params) {
    const QString value = param.ParamValue().trimmed().toUpper();
    if (param.ParamName() == u"SYNCTRANS"_s) {
      // These values throw Exception instead of returning a kind, so both the factory lookup and
      // SettingsAreValid fail on them.
      if (value == u"SMTP"_s || value == u"MAPI"_s || value == u"FTP"_s)
        throw Exception(FormatMsg(
            u"Transfer method %1 is no longer supported.   Please contact Kordo Sync support desk."_s,
            value));
      // Any other value, the empty one included, falls back to FromFile.
      return value == u"WEBSVC"_s ? TTransferMethodKind::WebService : TTransferMethodKind::FromFile;
    }
    if (param.ParamName() == u"SYNCINMETH"_s)
      return value == u"WEBSVCMETH"_s ? TTransferMethodKind::WebService
                                      : TTransferMethodKind::FromFile;
  }
  // Without either key the transfer is by file.
  return TTransferMethodKind::FromFile;
}

TTransferClass TransferClassForMethod(const TSyncCmdParams& params,
                                      const std::vector<TTransferClasses>& table) {
  const TTransferMethodKind kind = TransferMethodFromCmdLine(params);
  // A kind without a row returns an empty class, and PreProcess then creates no transfer object.
  for (const TTransferClasses& row : table)
    if (row.Kind == kind)
      return row.Class;
  return {};
}

}  // namespace qvpsync
