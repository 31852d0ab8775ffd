#pragma once

#include <QString>

namespace qvpsync {

class TBaseExternalItem;
class TSyncBaseDBController;

// Title kept in CONTACTNAME of an identity whose seeding failed while the file was delivered;
// the retry of Initial Sync Out accepts only identities that failed this way.
inline constexpr char16_t ISOTransferErrorTitle[] = u"ERROR during InitSyncOut Transfer";
// Title of an identity whose seeding failed before its file could be delivered.
inline constexpr char16_t ISOErrorTitle[] = u"ERROR during InitSyncOut";

// Marks the reserved identity inactive with the reason of the failed seeding (CONTACTNAME the
// title, CONTACTEMAIL the message), in the controller's open transaction.
void DeactivateSeededIdentity(TSyncBaseDBController& controller, int guidNo, const QString& message,
                              const QString& title);

// Hands the initial sync file of the item (its SyncFileName, for the identity ToGUIDNo) to the
// controller's transfer; without a transfer the file counts as delivered where it lies.
// Delivered: writes the export history of the identity from 0 to endLogNo and returns true.
// Otherwise logs error 75 (the transfer said no) or 74 (it raised, with its message), deactivates
// the identity with ISOTransferErrorTitle and returns false. Runs in the controller's open
// transaction; database failures propagate.
bool DeliverInitialSyncFile(TSyncBaseDBController& controller, TBaseExternalItem& item,
                            int endLogNo);

}  // namespace qvpsync
