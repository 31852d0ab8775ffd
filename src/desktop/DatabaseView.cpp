/*
 * Turns the state of a TSyncBaseDB into what the desktop screens show. That covers which operation
 * buttons are visible and their captions, labelled values for this database, rows for the partner
 * databases, a plain-text summary, and which selected identity may be removed. Every function
 * reads the database through const getters. IsOperationVisible holds the rule for each button, and
 * VisibleOperations applies it in the order of AllOperationButtons. PartnerColumns and PartnerRow
 * must keep the same length and order, because DatabaseSummaryText pairs their entries by index.
 */
#include "desktop/DatabaseView.h"

#include <QDateTime>

#include "Databases/SyncBaseDB.h"
#include "base/FormatMsg.h"
#include "base/SyncLists.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QString OperationButtonCaption(TOperationButton button) {
  switch (button) {
    case TOperationButton::SyncOut:
      return u"Sync Out"_s;
    case TOperationButton::SyncIn:
      return u"Sync In"_s;
    case TOperationButton::SyncActivate:
      return u"Sync Activate"_s;
    case TOperationButton::InitialSyncOut:
      return u"Initial Sync Out"_s;
    case TOperationButton::InitialSyncIn:
      return u"Initial Sync In"_s;
    case TOperationButton::ViewUnresolvedLog:
      return u"View Unresolved Log"_s;
    case TOperationButton::ScheduledTasks:
      return u"Scheduled Tasks"_s;
    case TOperationButton::VellInitialSyncOut:
      return u"Vell Initial Sync Out"_s;
  }
  // Reached only for a value outside the listed enumerators, which gets an empty caption.
  return {};
}

bool IsOperationVisible(TOperationButton button, const TSyncBaseDB& db) {
  const bool enabled = db.IsSyncEnabled();
  const bool activated = db.IsSyncActivated();
  const bool ifidValid = db.InterfaceIDDefaultValid();
  const bool multiAgency = db.IsMultiAgencyDB();
  const bool hasPartner = !db.ActiveGUIDList().empty();
  const bool readOnly = db.ReadOnlyMode();
  // MyGUIDInfo is dereferenced only when the database is activated; otherwise primary is false and
  // it is not called.
  const bool primary = activated && db.MyGUIDInfo()->IsPrimary();
  switch (button) {
    case TOperationButton::SyncActivate:
      // Activation is offered only to a database that is not multi-agency, is enabled, has a valid
      // default Interface ID and is not yet activated.
      return !multiAgency && enabled && ifidValid && !activated;
    case TOperationButton::SyncOut:
      return enabled && ifidValid && activated && hasPartner && !readOnly;
    case TOperationButton::SyncIn:
      return enabled && activated && hasPartner && !readOnly;
    case TOperationButton::InitialSyncOut:
    case TOperationButton::VellInitialSyncOut:
      // Both initial exports need an activated primary database that is not multi-agency and not
      // read-only, so a non-primary database never shows them.
      return !multiAgency && enabled && ifidValid && activated && primary && !readOnly;
    case TOperationButton::InitialSyncIn:
      // Initial Sync In is offered to a database whose sync is not yet enabled; it needs no
      // activation or partners.
      return !multiAgency && !enabled;
    case TOperationButton::ViewUnresolvedLog:
    case TOperationButton::ScheduledTasks:
      return enabled && activated;
  }
  return false;
}

QList<TOperationButton> VisibleOperations(const TSyncBaseDB& db) {
  QList<TOperationButton> visible;
  for (const TOperationButton button : AllOperationButtons)
    if (IsOperationVisible(button, db))
      visible.append(button);
  return visible;
}

QString YesNo(bool value) {
  return value ? u"Yes"_s : u"No"_s;
}

QString DisplayDateTime(const QDateTime& value) {
  // An invalid date gives a blank cell; a valid one is converted to local time before formatting.
  return value.isValid() ? value.toLocalTime().toString(u"yyyy-MM-dd hh:mm:ss"_s) : QString();
}

QList<TLabelledValue> MyDatabaseValues(const TSyncBaseDB& db) {
  // With no own identity, the identity fields are blank and Primary shows No.
  const TSyncGuidItem* mine = db.MyGUIDInfo();
  return {
      {u"GUID No"_s, mine ? QString::number(mine->GuidNo()) : QString()},
      {u"GUID"_s, mine ? mine->Guid() : QString()},
      {u"Title"_s, mine ? mine->Alias() : QString()},
      {u"Enabled"_s, YesNo(db.IsSyncEnabled())},
      {u"Activated"_s, YesNo(db.IsSyncActivated())},
      {u"Primary"_s, YesNo(mine && mine->IsPrimary())},
      {u"CC Data Allowed"_s, YesNo(db.AllowCC())},
  };
}

QList<TSyncGuidItem*> PartnerIdentities(const TSyncBaseDB& db) {
  QList<TSyncGuidItem*> partners;
  const TSyncGuidItem* mine = db.MyGUIDInfo();
  for (TSyncGuidItem* item : db.ActiveGUIDList())
    if (!mine || item->IsPrimary() != mine->IsPrimary())
      partners.append(item);
  return partners;
}

QStringList PartnerColumns() {
  return {u"GUID No"_s,
          u"Title"_s,
          u"GUID"_s,
          u"Primary"_s,
          u"CC Data Allowed"_s,
          u"Next Sync In Log No"_s,
          u"Last Sync In Date"_s,
          u"Next Sync Out Log No"_s,
          u"Last Sync Out Date"_s};
}

QStringList PartnerRow(const TSyncGuidItem& item) {
  QStringList row{QString::number(item.GuidNo()), item.Alias(), item.Guid(),
                  YesNo(item.IsPrimary()), YesNo(item.AllowCC())};
  // Without LastSyncedInfo, four blank cells keep the row at nine entries so that it lines up with
  // PartnerColumns.
  if (const TSyncLastSyncedInfo* last = item.LastSyncedInfo())
    row << QString::number(last->NextSyncInNo()) << DisplayDateTime(last->LastSyncInDate())
        << QString::number(last->NextSyncOutNo()) << DisplayDateTime(last->LastSyncOutDate());
  else
    row << QString() << QString() << QString() << QString();
  return row;
}

QString DatabaseSummaryText(const TSyncBaseDB& db) {
  QStringList lines;
  auto add = [&lines](const QString& label, const QString& value) {
    lines.append(FormatMsg(u"%1: %2"_s, label, value));
  };
  const TSyncGuidItem* mine = db.MyGUIDInfo();
  lines << u"My Database"_s << QString(43, u'=');
  add(u"DB Alias"_s, db.DBPathTitle());
  add(u"DB Path"_s, db.DBPath());
  add(u"Primary"_s, YesNo(mine && mine->IsPrimary()));
  add(u"CC Data Allowed"_s, YesNo(db.AllowCC()));
  add(u"Enabled"_s, YesNo(db.IsSyncEnabled()));
  add(u"Activated"_s, YesNo(db.IsSyncActivated()));
  add(u"GUID No"_s, mine ? QString::number(mine->GuidNo()) : QString());
  add(u"Title"_s, mine ? mine->Alias() : QString());
  add(u"GUID"_s, mine ? mine->Guid() : QString());
  add(u"Quorvex Version"_s, db.QVPVersionNo());
  add(u"ZNW Version"_s, db.ZNWVersion());
  // A negative version number shows as blank.
  add(u"Sync Database Version"_s, db.SyncVerNo() < 0 ? QString() : QString::number(db.SyncVerNo()));
  const QList<TSyncGuidItem*> partners = PartnerIdentities(db);
  if (!partners.isEmpty()) {
    lines << QString() << u"Remote Databases"_s << QString(43, u'=');
    const QStringList columns = PartnerColumns();
    for (const TSyncGuidItem* item : partners) {
      const QStringList row = PartnerRow(*item);
      // Each partner becomes nine "label: value" lines, taken by index from the column titles and
      // its row, followed by a dashed divider.
      for (qsizetype i = 0; i < columns.size(); ++i)
        add(columns[i], row[i]);
      lines << QString(39, u'-');
    }
  }
  return lines.join(u'\n');
}

std::optional<int> RemovableGuidNo(const TSyncBaseDB& db, const QList<int>& selectedGuidNos) {
  // Removal needs exactly one selection; none or several give nullopt.
  if (selectedGuidNos.size() != 1)
    return std::nullopt;
  for (const TSyncGuidItem* item : db.ActiveGUIDList())
    if (item->GuidNo() == selectedGuidNos.first() && !item->IsPrimary())
      return item->GuidNo();
  return std::nullopt;
}

QString InterfaceIDDefaultWarning() {
  return u"Your Interface ID Default Field Value is using the Profile Number or a Generator to assign a default Interface ID to new profiles.  This method of assigning default Interface IDs will result in duplicate Interface IDs with synchronization.  Therefore, before you can sync out you must log into Quorvex, go to Global Defaults/Default Field Values for New Profiles, select the Interface ID tab and change the method for assigning IDs or something other than <PROFILENO> OR <GENERATOR>."_s;
}

}  // namespace qvpsync
