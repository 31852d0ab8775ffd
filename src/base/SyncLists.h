#pragma once

#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

namespace qvpsync {

// What a database identity knows about its last synchronizations.
class TSyncLastSyncedInfo {
public:
  TSyncLastSyncedInfo(int lastSyncExpHistoryNo, int lastSyncImpHistoryNo)
      : FLastSyncExpHistoryNo(lastSyncExpHistoryNo), FLastSyncImpHistoryNo(lastSyncImpHistoryNo) {}

  int NextSyncInNo() const { return FNextSyncInNo; }
  void SetNextSyncInNo(int value) { FNextSyncInNo = value; }
  int NextSyncOutNo() const { return FNextSyncOutNo; }
  void SetNextSyncOutNo(int value) { FNextSyncOutNo = value; }
  const QDateTime& LastSyncOutDate() const { return FLastSyncOutDate; }
  void SetLastSyncOutDate(const QDateTime& value) { FLastSyncOutDate = value; }
  const QDateTime& LastSyncInDate() const { return FLastSyncInDate; }
  void SetLastSyncInDate(const QDateTime& value) { FLastSyncInDate = value; }
  int LastSyncExpHistoryNo() const { return FLastSyncExpHistoryNo; }
  int LastSyncImpHistoryNo() const { return FLastSyncImpHistoryNo; }
  int LastSuccessfulSyncOutNo() const { return FLastSuccessfulSyncOutNo; }
  void SetLastSuccessfulSyncOutNo(int value) { FLastSuccessfulSyncOutNo = value; }

private:
  int FNextSyncInNo = 0;
  int FNextSyncOutNo = 0;
  QDateTime FLastSyncOutDate;
  QDateTime FLastSyncInDate;
  int FLastSyncExpHistoryNo;
  int FLastSyncImpHistoryNo;
  int FLastSuccessfulSyncOutNo = 0;
};

// One database identity of the synchronization group. Built by setting its properties, then
// locked (normally by TSyncGUIDList::AddGuidItem); afterwards only LastKnownUpLogFromDB and
// LastSyncedInfo change, every other setter raises EDeveloperException
// "Property is no longer writable.".
class TSyncGuidItem {
public:
  TSyncGuidItem() = default;
  TSyncGuidItem(const TSyncGuidItem&) = delete;
  TSyncGuidItem& operator=(const TSyncGuidItem&) = delete;

  int GuidNo() const { return FGuidNo; }  // -1 when new
  // Raises Exception "GUID No cannot be less than 1" for values below 1.
  void SetGuidNo(int value);
  bool IsPrimary() const { return FIsPrimary; }
  void SetIsPrimary(bool value);
  const QString& Alias() const { return FAlias; }
  void SetAlias(const QString& value);  // trimmed
  bool IsActive() const { return FIsActive; }
  void SetIsActive(bool value);
  const QString& Guid() const { return FGuid; }
  // Stored trimmed; raises Exception "GUID cannot be blank" for a blank value.
  void SetGuid(const QString& value);
  int LastKnownUpLogFromDB() const { return FLastKnownUpLogFromDB; }  // -1 when new
  void SetLastKnownUpLogFromDB(int value) { FLastKnownUpLogFromDB = value; }
  // Owned; may be null. Assigning frees the previous one.
  TSyncLastSyncedInfo* LastSyncedInfo() const { return FLastSyncedInfo.get(); }
  void SetLastSyncedInfo(std::unique_ptr<TSyncLastSyncedInfo> value) {
    FLastSyncedInfo = std::move(value);
  }
  bool AllowCC() const { return FAllowCC; }
  void SetAllowCC(bool value);
  // The identity is an online-edition copy.
  bool IsQVO() const { return FIsQVO; }
  void SetIsQVO(bool value);
  const QString& ContactEmail() const { return FContactEmail; }
  void SetContactEmail(const QString& value);  // trimmed
  const QString& ContactName() const { return FContactName; }
  void SetContactName(const QString& value);  // trimmed

  bool IsPrimaryKnown() const { return FIsPrimaryKnown; }
  bool IsActiveKnown() const { return FIsActiveKnown; }
  bool AllowCCKnown() const { return FAllowCCKnown; }
  bool IsQVOKnown() const { return FIsQVOKnown; }
  bool IsLocked() const { return FLocked; }

  // Raises, in this order: Exception "GUID No cannot be less than 1", Exception
  // "GUID cannot be blank", EDeveloperException "%1 is not set." for the first of IsPrimary,
  // IsActive, AllowCC, IsQVO that was never written.
  void Validate() const;
  // Validate, then lock. Locking twice is harmless.
  void Lock();

private:
  void CheckWritable() const;

  int FGuidNo = -1;
  bool FIsPrimary = false;
  QString FAlias;
  bool FIsActive = false;
  QString FGuid;
  int FLastKnownUpLogFromDB = -1;
  std::unique_ptr<TSyncLastSyncedInfo> FLastSyncedInfo;
  bool FAllowCC = false;
  bool FIsQVO = false;
  QString FContactEmail;
  QString FContactName;
  bool FIsPrimaryKnown = false;
  bool FIsActiveKnown = false;
  bool FAllowCCKnown = false;
  bool FIsQVOKnown = false;
  bool FLocked = false;
};

// The identities of a synchronization group; owns its items.
class TSyncGUIDList {
public:
  TSyncGUIDList() = default;
  TSyncGUIDList(const TSyncGUIDList&) = delete;
  TSyncGUIDList& operator=(const TSyncGUIDList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Requires: 0 <= index < Count().
  TSyncGuidItem& Guids(int index) const;
  int ActiveCount() const;

  // Validates the item, refuses a second primary ("Primary GUID Already Exists"), then locks and
  // appends it and returns it. On failure the item is not taken and stays unlocked: item still
  // owns it.
  TSyncGuidItem& AddGuidItem(std::unique_ptr<TSyncGuidItem>&& item);
  // Compared upper-cased and trimmed on both sides; -1 when absent.
  int IndexOfGuid(const QString& guid) const;
  int IndexOfGuidNo(int guidNo) const;
  // -1 for an empty or unknown GUID.
  int GetGuidNoFromGuid(const QString& guid) const;
  // Empty for a negative or unknown number.
  QString GetGuidFromGuidNo(int guidNo) const;
  void Clear() { FItems.clear(); }

private:
  std::vector<std::unique_ptr<TSyncGuidItem>> FItems;
};

}  // namespace qvpsync
