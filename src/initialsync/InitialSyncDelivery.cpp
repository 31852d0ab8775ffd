/*
 * Delivers an initial sync file through the controller's transfer. A failed delivery becomes a
 * deactivated identity and a false result rather than an exception, and the export history is
 * written only after success.
 */
#include "initialsync/InitialSyncDelivery.h"

#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "framework/BaseExternalItem.h"
#include "framework/BaseSyncTransfer.h"
#include "framework/SyncBaseDBController.h"
#include "initialsync/InitialSyncOutController.h"
#include "initialsync/dmSyncInitialOut.h"
#include "log/BaseLog.h"
#include "schema/dmSyncLogging.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

void DeactivateSeededIdentity(TSyncBaseDBController& controller, int guidNo, const QString& message,
                              const QString& title) {
  dmSyncInitialOut(controller.GetdmFactory())
      ->UpdateSyncDBGUIDToInActiveOnError(controller.AgencyNo(), guidNo, message, title);
}

bool DeliverInitialSyncFile(TSyncBaseDBController& controller, TBaseExternalItem& item,
                            int endLogNo) {
  TBaseSyncTransfer* transfer = controller.TransferMethod();
  TBaseLog* log = controller.Log();
  const QString title = QString::fromUtf16(ISOTransferErrorTitle);
  // Starts true so that a controller without a transfer counts the file as delivered.
  bool sent = true;
  try {
    if (transfer)
      sent = transfer->SendExport(controller.DBInfo(), item);
  } catch (const std::exception& e) {
    const QString reason = ExceptionMessage(e);
    if (log)
      log->AddError(controller.ActionName(),
                    FormatMsg(u"Transfer Failed.  Deactivating GUID.  Reason: %1"_s, reason),
                    ISOTransferFailedMsgNo);
    DeactivateSeededIdentity(controller, item.ToGUIDNo(), reason, title);
    return false;
  }
  if (!sent) {
    if (log)
      log->AddError(controller.ActionName(),
                    u"Transfer Failed for unknown reason.  Deactivating GUID."_s,
                    ISOTransferUnknownMsgNo);
    // The message stays empty because the transfer gave no reason.
    DeactivateSeededIdentity(controller, item.ToGUIDNo(), QString(), title);
    return false;
  }
  // Records the export to the identity for log numbers 0 through endLogNo, in the controller's
  // open transaction.
  dmSyncLogging(controller.GetdmFactory())
      ->LogSyncExportHistory(controller.AgencyNo(), item.ToGUIDNo(), 0, endLogNo);
  return true;
}

}  // namespace qvpsync
