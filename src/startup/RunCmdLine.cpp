/*
 * Turns a database object, a parameter object and an optional transfer object into the keys of an
 * unattended run. Each part compares the object's settings with those of a newly created object of
 * the same class and lets a builder write only the keys that differ, so a run started from these
 * keys falls back to the same values for the rest. The three parts are joined at the end.
 * Operation and transfer classes are recognised by dynamic_cast, and a class with no branch throws
 * EDeveloperException.
 */
#include "startup/RunCmdLine.h"

#include <QStringList>

#include "Databases/SyncIB.h"
#include "Databases/SyncOracle.h"
#include "base/Exception.h"
#include "initialsync/InitialSyncInParams.h"
#include "initialsync/InitialSyncOutParams.h"
#include "initialsync/SyncActivateParams.h"
#include "startup/DatabaseKeys.h"
#include "startup/OperationCmdKeys.h"
#include "startup/SyncCmdLineBuilder.h"
#include "startup/WebServiceKeys.h"
#include "syncin/SyncInOutController.h"
#include "syncin/SyncInParams.h"
#include "syncout/SyncOutParams.h"
#include "transfer/SyncFromFile.h"
#include "transfer/SyncWebService.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

QString DatabasePart(const TSyncBaseDB& db) {
  const TDatabaseKeySettings settings = SnapshotDatabaseKeys(db);
  // The defaults come from a new database object of the same kind, so a key is written only where
  // this database differs from what a bare run would assume.
  const TDatabaseKeySettings defaults =
      settings.Kind == TDatabaseKind::InterBase
          ? SnapshotDatabaseKeys(*CreateSync<TSyncIB>(nullptr))
          : SnapshotDatabaseKeys(*CreateSync<TSyncOracle>(nullptr));
  return WriteDatabaseKeys(settings, defaults);
}

// The defaults of each builder are those of a new object of the class.
template <class TParams, class TSettingsOf>
QString OperationPartOf(TParams& params, TSettingsOf settingsOf) {
  const std::unique_ptr<TParams> fresh = CreateSync<TParams>(nullptr);
  return WriteOperationKeys(settingsOf(params), settingsOf(*fresh));
}

QString OperationPart(TSyncBaseParams& params) {
  // The first cast that succeeds picks the builder, so the order of these checks decides which
  // settings a class derived from more than one of them is written with.
  if (auto* out = dynamic_cast<TSyncOutParams*>(&params))
    return OperationPartOf(*out, SyncOutKeySettingsOf);
  if (auto* in = dynamic_cast<TSyncInParams*>(&params))
    return OperationPartOf(*in, SyncInKeySettingsOf);
  if (auto* inOut = dynamic_cast<TSyncInOutParams*>(&params))
    return OperationPartOf(*inOut, SyncInOutKeySettingsOf);
  if (auto* activate = dynamic_cast<TSyncActivateParams*>(&params))
    return OperationPartOf(*activate, SyncActivateKeySettingsOf);
  if (auto* initialOut = dynamic_cast<TInitialSyncOutParams*>(&params))
    return OperationPartOf(*initialOut, InitialSyncOutKeySettingsOf);
  if (auto* initialIn = dynamic_cast<TInitialSyncInParams*>(&params))
    return OperationPartOf(*initialIn, InitialSyncInKeySettingsOf);
  throw EDeveloperException(params.ClassName() + u" has no command-line keys"_s);
}

QString TransferPart(const TBaseSyncTransfer* transfer, TSyncBaseParams& params) {
  auto* syncIn = dynamic_cast<TSyncInParams*>(&params);
  if (!transfer)
    return {};
  // The web-service keys are told whether the operation is Sync In, which selects the key that
  // names the transfer method.
  if (const auto* ws = dynamic_cast<const TSyncWebService*>(transfer)) {
    const std::unique_ptr<TSyncWebService> fresh = CreateSync<TSyncWebService>(nullptr);
    return WriteTransferKeys(WebServiceKeySettingsOf(*ws), WebServiceKeySettingsOf(*fresh),
                             syncIn != nullptr);
  }
  // A file transfer carries its path only through the Sync In parameters; for any other operation
  // it adds no keys.
  if (dynamic_cast<const TSyncFromFile*>(transfer))
    return syncIn ? WriteDirectoryTransferKeys(syncIn->FileNameDir()) : QString();
  throw EDeveloperException(transfer->ClassName() + u" has no command-line keys"_s);
}

}  // namespace

QString WriteRunKeys(const TSyncBaseDB& db, TSyncBaseParams& params,
                     const TBaseSyncTransfer* transfer) {
  QStringList parts{DatabasePart(db), OperationPart(params), TransferPart(transfer, params)};
  // An empty part, such as the one for a null transfer, is dropped so that the join leaves no
  // double blank.
  parts.removeAll(QString());
  return parts.join(u' ');
}

}  // namespace qvpsync
