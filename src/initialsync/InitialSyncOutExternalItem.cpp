/*
 * Defines two external items that carry an initial sync file out of the own database: one for a
 * first send to a newly reserved identity, and one for a retried send to an identity that already
 * exists. Both name the "from" identity as their own. Both guard the target identity in
 * BeforeSetToGUIDInfo, which runs the base class's hook first and then refuses a target by
 * throwing an Exception. The first item also checks its destination name in SettingsAreValid. It
 * builds its check value on the first InitCheckSum call and keeps it for the item's life.
 */
#include "initialsync/InitialSyncOutExternalItem.h"

#include <QDateTime>
#include <QRandomGenerator>

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "base/SyncLists.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TInitialSyncOutExternalItem::TInitialSyncOutExternalItem(TCustomSync* aParent)
    : TBaseExternalItem(aParent) {}

QString TInitialSyncOutExternalItem::GetActionName() const {
  return u"ISOITEM"_s;
}

TWhichSyncGUIDIsMyGUID TInitialSyncOutExternalItem::GetWhichSyncGUIDIsMyGUID() const {
  return TWhichSyncGUIDIsMyGUID::wsgFrom;
}

bool TInitialSyncOutExternalItem::SettingsAreValid(QStringList& errors) {
  // Errors are appended to the caller's list, which may already hold entries. Success is judged by
  // whether this call added any, so earlier entries do not make it fail.
  const qsizetype before = errors.size();
  TBaseExternalItem::SettingsAreValid(errors);
  if (DestDatabaseName().isEmpty())
    errors.append(u"Destination Database Name Cannot Be Blank"_s);
  return errors.size() == before;
}

const QString& TInitialSyncOutExternalItem::InitCheckSum() {
  // Built lazily so every reader of one item sees the same value; for example, the random number
  // 42 at 9:05:03.004 gives a text starting "42-" and ending "-9:5:3:4".
  if (FInitCheckSum.isEmpty()) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    FInitCheckSum = u"%1-%2/%3/%4-%5:%6:%7:%8"_s.arg(
        QString::number(QRandomGenerator::global()->bounded(1, 10000)), QString::number(d.year()),
        QString::number(d.month()), QString::number(d.day()), QString::number(t.hour()),
        QString::number(t.minute()), QString::number(t.second()), QString::number(t.msec()));
  }
  return FInitCheckSum;
}

void TInitialSyncOutExternalItem::BeforeSetToGUIDInfo(TSyncGuidItem* item) {
  TBaseExternalItem::BeforeSetToGUIDInfo(item);
  if (!item)
    throw Exception(u"Destination Database not setup."_s);
  const TSyncBaseDB& db = DBInfo();
  // A new copy's identity must be unknown both by number and by GUID text; a match on either means
  // it was reserved before.
  if (db.GuidList().IndexOfGuidNo(item->GuidNo()) >= 0 ||
      db.GuidList().IndexOfGuid(item->Guid()) >= 0)
    throw Exception(u"Destination Database must be new."_s);
  for (const TSyncGuidItem* active : db.ActiveGUIDList())
    if (active->Alias().compare(item->Alias(), Qt::CaseInsensitive) == 0)
      throw Exception(u"Destination Database Name must be unique."_s);
  // The own identity's alias is compared as well, and only when MyGUIDInfo is set.
  if (db.MyGUIDInfo() && db.MyGUIDInfo()->Alias().compare(item->Alias(), Qt::CaseInsensitive) == 0)
    throw Exception(u"Destination Database Name must be unique."_s);
}

TInitialSyncOutRetryExternalItem::TInitialSyncOutRetryExternalItem(TCustomSync* aParent)
    : TBaseExternalItem(aParent) {}

QString TInitialSyncOutRetryExternalItem::GetActionName() const {
  return u"ISORETRYITEM"_s;
}

TWhichSyncGUIDIsMyGUID TInitialSyncOutRetryExternalItem::GetWhichSyncGUIDIsMyGUID() const {
  return TWhichSyncGUIDIsMyGUID::wsgFrom;
}

void TInitialSyncOutRetryExternalItem::BeforeSetToGUIDInfo(TSyncGuidItem* item) {
  TBaseExternalItem::BeforeSetToGUIDInfo(item);
  if (!item)
    throw Exception(u"Destination Database not setup."_s);
  // Unlike the first send, the target is expected to be in the list already, so the entry with its
  // own GuidNo is skipped and only other active identities can clash.
  for (const TSyncGuidItem* active : DBInfo().ActiveGUIDList())
    if (active->GuidNo() != item->GuidNo() &&
        active->Alias().compare(item->Alias(), Qt::CaseInsensitive) == 0)
      throw Exception(u"Destination Database Name must be unique."_s);
}

}  // namespace qvpsync
