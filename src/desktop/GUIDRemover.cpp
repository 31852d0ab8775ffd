/*
 * Implements "Remove GUID". It checks the chosen number against the database's active identities
 * and asks the person through the dialog service. It then runs a GUID removal controller on the
 * same database and reports the outcome in a message box. Every step runs on the calling thread,
 * and any std::exception along the way becomes one error box and a result of 0.
 */
#include "desktop/GUIDRemover.h"

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "desktop/DesktopContext.h"
#include "desktop/DialogService.h"
#include "framework/SyncBaseController.h"
#include "initialsync/GUIDRemovalController.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncGUIDRemover::TSyncGUIDRemover(const TDesktopContext& context, TSyncBaseDB& db,
                                   QWidget* dialogParent)
    : FContext(context), FDB(db), FDialogParent(dialogParent) {}

int TSyncGUIDRemover::RemoveGUID(int guidNo) {
  IDialogService& dialogs = FContext.Dialogs;
  try {
    // Identity removal reads no operation keys of the command line.
    std::unique_ptr<TGUIDRemovalParams> params =
        CreateSync<TGUIDRemovalParams>(&FContext.SyncParent);
    const TSyncGuidItem* found = nullptr;
    for (const TSyncGuidItem* item : FDB.ActiveGUIDList())
      if (item->GuidNo() == guidNo)
        found = item;
    // Both checks throw, so the catch below reports them in the same "Error Removing Database" box
    // as a failed removal.
    if (!found)
      throw Exception(FormatMsg(u"Guid No(%1) not found."_s, QString::number(guidNo)));
    if (found->IsPrimary())
      throw Exception(u"Cannot remove the primary database!"_s);
    params->SetGUIDNoToRemove(guidNo);
    // The refresh inside the removal replaces the identities: keep what the messages show.
    const QString alias = found->Alias();
    const QString guid = found->Guid();
    // Saying No returns 0 before any controller is created, so nothing is changed.
    if (!dialogs.AskYesNo(
            FDialogParent, TMessageKind::Warning,
            FormatMsg(
                u"Are you sure you want to Remove the database \"%1\" from the sync process?\r\n(GUID: %2)\r\n\r\nThis will permanantly remove this database from the sync log.\r\nOnce removed, you will NOT be able to reactivate it.\r\n\r\nContinue?"_s,
                alias, guid)))
      return 0;
    std::unique_ptr<TGUIDRemovalController> controller =
        CreateSync<TGUIDRemovalController>(&FContext.SyncParent);
    controller->SetControllerParams(params.get(), &FDB, nullptr);
    // With raise-on-error set, a failed removal throws into the catch below instead of reaching
    // the success message.
    controller->SetRaiseOnError(true);
    controller->Execute();
    dialogs.ShowMessage(FDialogParent, TMessageKind::Information,
                        FormatMsg(u"%1 Successfully Removed"_s, alias));
    return 1;
  } catch (const std::exception& e) {
    dialogs.ShowMessage(
        FDialogParent, TMessageKind::Error,
        FormatMsg(u"Error Removing Database.\r\n\r\nError Message: %1"_s, ExceptionMessage(e)));
    return 0;
  }
}

}  // namespace qvpsync
