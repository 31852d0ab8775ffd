#pragma once

#include <QDateTime>
#include <array>
#include <cstdint>
#include <optional>

namespace qvpsync {

class TSyncTableDef;

// One key of the current record: its local value and, for a key that links to a table with a
// generator, the linked row's identity (-1, -1 while unknown or missing).
struct TSyncKeyRec {
  std::optional<std::int32_t> Key;
  std::int32_t CreateDBGuidNo = -1;
  std::int32_t CreateRecNo1 = -1;
  bool operator==(const TSyncKeyRec&) const = default;
};

// What Sync Out knows of the record whose change-log rows it is walking: its keys (global and
// local), the log numbers of the insert-or-update and delete it will write, and whether the
// insert-or-update block carries data. The keys are set once per record; reading any of them
// before all were set is a developer error.
//
// A record uses global identity when its table has a generator; MOREFIELDCAT and
// RESCARDMOREFIELDCAT have none but their rows carry a global identity too.
class TCurrentSyncRecordSummary {
public:
  static constexpr int MaxKeys = 3;

  // Throws EDeveloperException "Index Value of "%1" is not valid." for a table with more than
  // three keys.
  explicit TCurrentSyncRecordSummary(const TSyncTableDef& tableDef);

  const TSyncTableDef& TableDef() const { return *FTableDef; }
  int KeyCount() const { return FKeyCount; }
  bool UsesGlobalIdentity() const { return FUsesGlobalIdentity; }
  // The table carries a global identity without a generator (the two category tables).
  bool IsCategoryTable() const { return FIsCategoryTable; }

  // --- keys. Setters check the table kind (EDeveloperException otherwise).
  void SetCreateDBGUIDNo(std::int32_t value);                           // identity tables
  void SetCreateRecNo(int keyIndex, std::int32_t value);                // identity tables
  void SetLocalRecNo(int keyIndex, std::optional<std::int32_t> value);  // every table
  // A key of a table without generator that links to a table with one.
  void SetLinkIdentity(int keyIndex, std::int32_t createDbGuidNo, std::int32_t createRecNo1);
  // The linked row's identity cannot be found: -1, -1, and the record lacks a key.
  void SetLinkMissing(int keyIndex);

  // Throw EDeveloperException until every key was set.
  std::int32_t CreateDBGUIDNo() const;
  std::int32_t CreateRecNo(int keyIndex) const;
  const TSyncKeyRec& LocalRec(int keyIndex) const;
  bool HasAllKeys() const;
  bool LocalRecArrayHasNulls() const { return FLocalRecArrayHasNulls; }

  // --- what the merge captured
  std::optional<std::int32_t> InsUpdLogNo() const { return FInsUpdLogNo; }
  void SetInsUpdLogNo(std::int32_t value) { FInsUpdLogNo = value; }
  bool InsUpdHasData() const { return FInsUpdHasData; }
  void SetInsUpdHasData(bool value) { FInsUpdHasData = value; }
  std::optional<std::int32_t> DelLogNo() const { return FDelLogNo; }
  void SetDelLogNo(std::int32_t value) { FDelLogNo = value; }
  // The delete's SYNCMODDATETIME as read (local clock value); invalid for a null time.
  const std::optional<QDateTime>& DelSyncModDateTime() const { return FDelSyncModDateTime; }
  void SetDelSyncModDateTime(const QDateTime& value) { FDelSyncModDateTime = value; }

  // Starts the next record: clears log numbers, delete time and flags, and every key is unknown
  // again.
  void Reset();

private:
  int KeyBit(int keyIndex) const;
  void CheckAllFound(const char16_t* what) const;
  void CheckIdentityTable(const char16_t* what) const;

  const TSyncTableDef* FTableDef;
  int FKeyCount;
  bool FUsesGlobalIdentity;
  bool FIsCategoryTable;
  std::int32_t FCreateDBGUIDNo = 0;
  std::array<std::int32_t, MaxKeys> FCreateRecArray{};
  std::array<TSyncKeyRec, MaxKeys> FLocalRecArray{};
  bool FHasAllKeys = true;
  bool FLocalRecArrayHasNulls = false;
  std::optional<std::int32_t> FInsUpdLogNo;
  bool FInsUpdHasData = false;
  std::optional<std::int32_t> FDelLogNo;
  std::optional<QDateTime> FDelSyncModDateTime;
  // Bits of what is still to be set: 1 the creating GUID number, 2, 4, 8 keys 1 to 3.
  int FFound = 0;
  int FFoundReset = 0;
};

}  // namespace qvpsync
