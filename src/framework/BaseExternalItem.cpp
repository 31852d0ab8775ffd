/*
 * Holds one sync file of an operation. Its header is created on first use and kept in step with
 * the item: setting the database or an identity copies their numbers, GUIDs, aliases and versions
 * into it. A subclass fixes through GetWhichSyncGUIDIsMyGUID which side, if any, is the own
 * database. That side is read from the database's own identity, cannot be set, and is written into
 * the header by SetDBInfo. The receiving identity may be owned and is freed on replacement or
 * destruction. TExternalItemList owns its items through unique_ptrs.
 */
#include "framework/BaseExternalItem.h"

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "base/SyncLists.h"
#include "syncfile/SyncHeaderInfo.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TBaseExternalItem::TBaseExternalItem(TCustomSync* aParent) : TCustomSync(aParent) {}

TBaseExternalItem::~TBaseExternalItem() {
  FreeOwnedToGUIDInfo();
}

void TBaseExternalItem::FreeOwnedToGUIDInfo() {
  // SetOwnsToGUIDInfo never sets the flag for an item whose "to" side is the own database.
  if (FOwnsToGUIDInfo)
    delete FToGUIDInfo;
  // The pointer is cleared whether or not it was owned, so ToGUIDInfo never returns the deleted
  // object.
  FToGUIDInfo = nullptr;
}

// The const overload forwards here, so even a const read such as StartLogNo may allocate the
// header.
TSyncHeaderInfo& TBaseExternalItem::Header() {
  if (!FSyncHeaderInfo)
    FSyncHeaderInfo = std::make_unique<TSyncHeaderInfo>();
  return *FSyncHeaderInfo;
}

const TSyncHeaderInfo& TBaseExternalItem::Header() const {
  return const_cast<TBaseExternalItem*>(this)->Header();
}

int TBaseExternalItem::StartLogNo() const {
  return Header().StartLogNo;
}

void TBaseExternalItem::SetStartLogNo(int value) {
  Header().StartLogNo = value;
}

int TBaseExternalItem::EndLogNo() const {
  return Header().EndLogNo;
}

void TBaseExternalItem::SetEndLogNo(int value) {
  Header().EndLogNo = value;
}

void TBaseExternalItem::SetDataStream(QIODevice* stream) {
  BeforeSetDataStream(stream);
  FDataStream = stream;
}

TSyncBaseDB& TBaseExternalItem::DBInfo() const {
  if (!FDBInfo)
    throw EDeveloperException(u"Assign DBInfo first!"_s);
  return *FDBInfo;
}

TSyncGuidItem* TBaseExternalItem::MyGUIDInfo() const {
  return DBInfo().MyGUIDInfo();
}

void TBaseExternalItem::SetDBInfo(TSyncBaseDB* value) {
  FDBInfo = value;
  TSyncHeaderInfo& header = Header();
  // The database pointer is stored first, and each header value falls back to empty or 0 when
  // value is null.
  header.PLXVer = value ? value->ZNWVersion() : QString();
  header.QVPVer = value ? value->QVPVersionNo() : QString();
  header.KordoCipherTest = value ? value->KordoCipherTest() : QString();
  header.SyncDBVerNo = value ? value->SyncVerNo() : 0;
  // With a null database the function returns before the identity fields, so the header keeps
  // whatever identities it held before.
  if (!value)
    return;
  const TSyncGuidItem* mine = value->MyGUIDInfo();
  // Only the own side is filled: for wsgFrom with an own identity numbered 7, FromGuidNo becomes
  // 7; with no own identity it becomes 0 and the texts empty; wsgNone touches neither side.
  switch (GetWhichSyncGUIDIsMyGUID()) {
    case TWhichSyncGUIDIsMyGUID::wsgFrom:
      header.FromGuidNo = mine ? mine->GuidNo() : 0;
      header.FromGuid = mine ? mine->Guid() : QString();
      header.FromGuidDesc = mine ? mine->Alias() : QString();
      // IsPrimary belongs to the sending side only, so the wsgTo case leaves it alone.
      header.IsPrimary = mine ? mine->IsPrimary() : false;
      break;
    case TWhichSyncGUIDIsMyGUID::wsgTo:
      header.ToGuidNo = mine ? mine->GuidNo() : 0;
      header.ToGuid = mine ? mine->Guid() : QString();
      header.ToGuidDesc = mine ? mine->Alias() : QString();
      break;
    case TWhichSyncGUIDIsMyGUID::wsgNone:
      break;
  }
}

TSyncGuidItem* TBaseExternalItem::FromGUIDInfo() const {
  // For the own side the stored pointer is ignored and the identity is read through DBInfo, which
  // throws while no database is assigned.
  if (GetWhichSyncGUIDIsMyGUID() == TWhichSyncGUIDIsMyGUID::wsgFrom)
    return MyGUIDInfo();
  return FFromGUIDInfo;
}

void TBaseExternalItem::SetFromGUIDInfo(TSyncGuidItem* item) {
  if (GetWhichSyncGUIDIsMyGUID() == TWhichSyncGUIDIsMyGUID::wsgFrom)
    throw EDeveloperException(ClassName() +
                              u".FromGUIDInfo cannot be set because FromGUIDInfo is MyGUIDInfo."_s);
  // The hook runs before the field changes, so an override still sees the previous identity.
  BeforeSetFromGUIDInfo(item);
  FFromGUIDInfo = item;
  TSyncHeaderInfo& header = Header();
  header.FromGuidNo = item ? item->GuidNo() : 0;
  header.FromGuid = item ? item->Guid() : QString();
  header.FromGuidDesc = item ? item->Alias() : QString();
  header.IsPrimary = item ? item->IsPrimary() : false;
}

TSyncGuidItem* TBaseExternalItem::ToGUIDInfo() const {
  if (GetWhichSyncGUIDIsMyGUID() == TWhichSyncGUIDIsMyGUID::wsgTo)
    return MyGUIDInfo();
  return FToGUIDInfo;
}

void TBaseExternalItem::SetToGUIDInfo(TSyncGuidItem* item) {
  if (GetWhichSyncGUIDIsMyGUID() == TWhichSyncGUIDIsMyGUID::wsgTo)
    throw EDeveloperException(ClassName() +
                              u".ToGUIDInfo cannot be set because ToGUIDInfo is MyGUIDInfo."_s);
  BeforeSetToGUIDInfo(item);
  // The same pointer set again is not freed, so the object being stored stays alive.
  if (item != FToGUIDInfo)
    FreeOwnedToGUIDInfo();
  FToGUIDInfo = item;
  TSyncHeaderInfo& header = Header();
  header.ToGuidNo = item ? item->GuidNo() : 0;
  header.ToGuid = item ? item->Guid() : QString();
  header.ToGuidDesc = item ? item->Alias() : QString();
}

void TBaseExternalItem::SetOwnsToGUIDInfo(bool value) {
  // With the "to" side being the own database the identity belongs to the database, so the flag is
  // forced to false.
  FOwnsToGUIDInfo = value && GetWhichSyncGUIDIsMyGUID() != TWhichSyncGUIDIsMyGUID::wsgTo;
}

int TBaseExternalItem::FromGUIDNo() const {
  const TSyncGuidItem* item = FromGUIDInfo();
  return item ? item->GuidNo() : 0;
}

QString TBaseExternalItem::FromGUID() const {
  const TSyncGuidItem* item = FromGUIDInfo();
  return item ? item->Guid() : QString();
}

QString TBaseExternalItem::FromGUIDAlias() const {
  const TSyncGuidItem* item = FromGUIDInfo();
  return item ? item->Alias() : QString();
}

int TBaseExternalItem::ToGUIDNo() const {
  const TSyncGuidItem* item = ToGUIDInfo();
  return item ? item->GuidNo() : 0;
}

QString TBaseExternalItem::ToGUID() const {
  const TSyncGuidItem* item = ToGUIDInfo();
  return item ? item->Guid() : QString();
}

QString TBaseExternalItem::ToGUIDAlias() const {
  const TSyncGuidItem* item = ToGUIDInfo();
  return item ? item->Alias() : QString();
}

void TBaseExternalItem::BeforeSetDataStream(QIODevice* stream) {
  Q_UNUSED(stream);
}

void TBaseExternalItem::BeforeSetFromGUIDInfo(TSyncGuidItem* item) {
  Q_UNUSED(item);
}

void TBaseExternalItem::BeforeSetToGUIDInfo(TSyncGuidItem* item) {
  Q_UNUSED(item);
}

// With wsgNone neither side is own, and both getters return the stored pointers.
TWhichSyncGUIDIsMyGUID TBaseExternalItem::GetWhichSyncGUIDIsMyGUID() const {
  return TWhichSyncGUIDIsMyGUID::wsgNone;
}

TBaseExternalItem& TExternalItemList::Add(std::unique_ptr<TBaseExternalItem> item) {
  // A null item is rejected, so every stored item can be dereferenced.
  if (!item)
    throw EDeveloperException(u"External item is missing"_s);
  FItems.push_back(std::move(item));
  // The returned reference stays valid until the item is deleted, replaced or the list cleared;
  // growing the vector moves only the unique_ptrs.
  return *FItems.back();
}

TBaseExternalItem& TExternalItemList::Items(int index) const {
  // A negative index turns into a huge size_t, so at() rejects it with std::out_of_range as it
  // does any index past the end.
  return *FItems.at(static_cast<size_t>(index));
}

void TExternalItemList::Delete(int index) {
  // Erasing destroys the unique_ptr and with it the item, and later items shift down one place.
  FItems.erase(FItems.begin() + index);
}

void TExternalItemList::SetItems(int index, std::unique_ptr<TBaseExternalItem> item) {
  if (!item)
    throw EDeveloperException(u"External item is missing"_s);
  // The assignment frees the old item.
  FItems.at(static_cast<size_t>(index)) = std::move(item);
}

}  // namespace qvpsync
