/*
 * Keeps the identities of a synchronization group. TSyncGuidItem collects its values through
 * setters that trim and range-check them. TSyncGUIDList takes ownership of finished items and
 * answers lookups by GUID or by GUID number. An item needs a valid number, a GUID and every flag
 * written before it can be locked. AddGuidItem runs those checks, refuses a second primary, then
 * locks the item so its identity cannot change while the list holds it. Lookups scan the items in
 * insertion order and give -1 or an empty text when nothing matches.
 */
#include "base/SyncLists.h"

#include "base/Exception.h"
#include "base/FormatMsg.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Trimming plus upper-casing makes lookups case-insensitive: " ab-1 " and "AB-1" both become
// "AB-1".
QString NormalGuid(const QString& guid) {
  return guid.trimmed().toUpper();
}

}  // namespace

void TSyncGuidItem::CheckWritable() const {
  // Each checked setter calls this before changing anything, so after Lock a write throws and the
  // stored value stays as it was.
  if (FLocked)
    throw EDeveloperException(u"Property is no longer writable."_s);
}

void TSyncGuidItem::SetGuidNo(int value) {
  CheckWritable();
  if (value < 1)
    throw Exception(u"GUID No cannot be less than 1"_s);
  FGuidNo = value;
}

void TSyncGuidItem::SetIsPrimary(bool value) {
  CheckWritable();
  FIsPrimary = value;
  // The Known flag records that the value was written, even as false; Validate relies on it to
  // tell false from never set.
  FIsPrimaryKnown = true;
}

void TSyncGuidItem::SetAlias(const QString& value) {
  CheckWritable();
  FAlias = value.trimmed();
}

void TSyncGuidItem::SetIsActive(bool value) {
  CheckWritable();
  FIsActive = value;
  FIsActiveKnown = true;
}

void TSyncGuidItem::SetGuid(const QString& value) {
  CheckWritable();
  const QString trimmed = value.trimmed();
  if (trimmed.isEmpty())
    throw Exception(u"GUID cannot be blank"_s);
  FGuid = trimmed;
}

void TSyncGuidItem::SetAllowCC(bool value) {
  CheckWritable();
  FAllowCC = value;
  FAllowCCKnown = true;
}

void TSyncGuidItem::SetIsQVO(bool value) {
  CheckWritable();
  FIsQVO = value;
  FIsQVOKnown = true;
}

void TSyncGuidItem::SetContactEmail(const QString& value) {
  CheckWritable();
  FContactEmail = value.trimmed();
}

void TSyncGuidItem::SetContactName(const QString& value) {
  CheckWritable();
  FContactName = value.trimmed();
}

void TSyncGuidItem::Validate() const {
  if (FGuidNo < 1)
    throw Exception(u"GUID No cannot be less than 1"_s);
  if (FGuid.isEmpty())
    throw Exception(u"GUID cannot be blank"_s);
  const QString notSet = u"%1 is not set."_s;
  if (!FIsPrimaryKnown)
    throw EDeveloperException(FormatMsg(notSet, u"IsPrimary"_s));
  if (!FIsActiveKnown)
    throw EDeveloperException(FormatMsg(notSet, u"IsActive"_s));
  if (!FAllowCCKnown)
    throw EDeveloperException(FormatMsg(notSet, u"AllowCC"_s));
  if (!FIsQVOKnown)
    throw EDeveloperException(FormatMsg(notSet, u"IsQVO"_s));
}

void TSyncGuidItem::Lock() {
  // Validation runs before the flag is set, so an item that fails stays unlocked and can still be
  // corrected.
  Validate();
  FLocked = true;
}

TSyncGuidItem& TSyncGUIDList::Guids(int index) const {
  // vector::at throws std::out_of_range for a bad index; a negative index becomes a huge size_t
  // and is refused the same way.
  return *FItems.at(static_cast<size_t>(index));
}

int TSyncGUIDList::ActiveCount() const {
  int count = 0;
  for (const auto& item : FItems)
    if (item->IsActive())
      ++count;
  return count;
}

TSyncGuidItem& TSyncGUIDList::AddGuidItem(std::unique_ptr<TSyncGuidItem>&& item) {
  if (!item)
    throw EDeveloperException(u"GUID item is missing"_s);
  // Deviation: every check runs before the item is locked or taken, so an item that is refused
  // stays unlocked and with its owner.
  item->Validate();
  // Only a new primary is checked against the list; any number of non-primary items may be added.
  if (item->IsPrimary()) {
    for (const auto& existing : FItems)
      if (existing->IsPrimary())
        throw Exception(u"Primary GUID Already Exists"_s);
  }
  FItems.reserve(FItems.size() + 1);  // the only step that can fail happens before the move
  // Validate has already passed and nothing has changed the item since, so this Lock does not
  // throw.
  item->Lock();
  FItems.push_back(std::move(item));
  return *FItems.back();
}

int TSyncGUIDList::IndexOfGuid(const QString& guid) const {
  const QString wanted = NormalGuid(guid);
  // Items are scanned in insertion order, so when two share a GUID the lower index wins.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (NormalGuid(FItems[i]->Guid()) == wanted)
      return static_cast<int>(i);
  return -1;
}

int TSyncGUIDList::IndexOfGuidNo(int guidNo) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->GuidNo() == guidNo)
      return static_cast<int>(i);
  return -1;
}

int TSyncGUIDList::GetGuidNoFromGuid(const QString& guid) const {
  if (guid.trimmed().isEmpty())
    return -1;
  const int index = IndexOfGuid(guid);
  return index < 0 ? -1 : FItems[static_cast<size_t>(index)]->GuidNo();
}

QString TSyncGUIDList::GetGuidFromGuidNo(int guidNo) const {
  // A 0 still goes to the search and finds nothing, because every item in the list passed Validate
  // and so has a number of at least 1.
  if (guidNo < 0)
    return QString();
  const int index = IndexOfGuidNo(guidNo);
  return index < 0 ? QString() : FItems[static_cast<size_t>(index)]->Guid();
}

}  // namespace qvpsync
