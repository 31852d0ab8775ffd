#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qvpsync {

class TSyncBaseDB;
class TSyncGuidItem;

// The operations the main window offers, in their design order (the order of its buttons).
enum class TOperationButton {
  SyncOut,
  SyncIn,
  SyncActivate,
  InitialSyncOut,
  InitialSyncIn,
  ViewUnresolvedLog,
  ScheduledTasks,
  VellInitialSyncOut,
};
inline constexpr TOperationButton AllOperationButtons[] = {
    TOperationButton::SyncOut,           TOperationButton::SyncIn,
    TOperationButton::SyncActivate,      TOperationButton::InitialSyncOut,
    TOperationButton::InitialSyncIn,     TOperationButton::ViewUnresolvedLog,
    TOperationButton::ScheduledTasks,    TOperationButton::VellInitialSyncOut};

// The button's caption ("Sync Out", ...).
QString OperationButtonCaption(TOperationButton button);

// Whether the main window shows the button for the database as it was last refreshed:
//   Sync Activate: not multi-agency, sync enabled, interface-ID default valid, not activated;
//   Sync Out: sync enabled, interface-ID default valid, activated, an active partner, not
//     read-only;
//   Sync In: sync enabled, activated, an active partner, not read-only;
//   Initial Sync Out (both): not multi-agency, sync enabled, interface-ID default valid,
//     activated, primary, not read-only;
//   Initial Sync In: not multi-agency and sync not enabled;
//   View Unresolved Log, Scheduled Tasks: sync enabled and activated.
bool IsOperationVisible(TOperationButton button, const TSyncBaseDB& db);
// The visible buttons in design order.
QList<TOperationButton> VisibleOperations(const TSyncBaseDB& db);

// "Yes" or "No".
QString YesNo(bool value);
// A date-time as the window shows it (local time, "yyyy-MM-dd hh:mm:ss"); empty when invalid.
QString DisplayDateTime(const QDateTime& value);

// One labelled value of the "My Database" panel.
struct TLabelledValue {
  QString Label;
  QString Value;
};
// GUID No, GUID, Title, Enabled, Activated, Primary, CC Data Allowed.
QList<TLabelledValue> MyDatabaseValues(const TSyncBaseDB& db);

// The partners of the database: the active identities whose primary flag differs from the
// database's own (every active identity when it has none).
QList<TSyncGuidItem*> PartnerIdentities(const TSyncBaseDB& db);
// The columns of the partner list and one row of texts per partner.
QStringList PartnerColumns();
QStringList PartnerRow(const TSyncGuidItem& item);

// The text "Copy Database Summary To Clipboard" puts on the clipboard.
QString DatabaseSummaryText(const TSyncBaseDB& db);

// The number the list's "Remove GUID" entry removes: the selection is exactly one number, of an
// active identity that is not primary; std::nullopt otherwise (the entry is then hidden).
std::optional<int> RemovableGuidNo(const TSyncBaseDB& db, const QList<int>& selectedGuidNos);

// The warning the window shows when sync is enabled but new profiles get their interface IDs from
// the profile number or a generator.
QString InterfaceIDDefaultWarning();

}  // namespace qvpsync
