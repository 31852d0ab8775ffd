#pragma once

class QWidget;

namespace qvpsync {

struct TDesktopContext;
class TSyncBaseDB;

// "Remove GUID" of the main window's partner list: takes a copy out of the synchronization group
// after the person confirmed it, through GUID removal on this (primary) database.
//
// GUI thread; the removal runs on it (a short operation).
class TSyncGUIDRemover {
public:
  // All references outlive the remover; dialogParent may be null.
  TSyncGUIDRemover(const TDesktopContext& context, TSyncBaseDB& db, QWidget* dialogParent);

  // Finds the number among the database's active identities ("Guid No(%1) not found.", "Cannot
  // remove the primary database!"), asks for confirmation, runs the removal and shows
  // "%1 Successfully Removed". Every failure is shown as "Error Removing Database.\r\n\r\nError
  // Message: %1". Returns 1 when the identity was removed, else 0 (also when the person said No).
  int RemoveGUID(int guidNo);

private:
  const TDesktopContext& FContext;
  TSyncBaseDB& FDB;
  QWidget* FDialogParent;
};

}  // namespace qvpsync
