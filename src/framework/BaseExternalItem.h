#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "base/SyncBase.h"

class QIODevice;

namespace qvpsync {

class TSyncBaseDB;
class TSyncBaseParams;
class TSyncGuidItem;
struct TSyncHeaderInfo;

// Which side of an external item is the own database; fixed for each item class.
enum class TWhichSyncGUIDIsMyGUID { wsgNone, wsgFrom, wsgTo };

// One sync file of an operation: written and sent, or received and read. Carries the sending and
// receiving identities, the database it belongs to and the stream of its data.
class TBaseExternalItem : public TCustomSync {
public:
  explicit TBaseExternalItem(TCustomSync* aParent);
  // Frees ToGUIDInfo when OwnsToGUIDInfo.
  ~TBaseExternalItem() override;

  // Number of the download on the transfer side; 0 when the item was not downloaded.
  int DownloadNo() const { return FDownloadNo; }
  void SetDownloadNo(int value) { FDownloadNo = value; }
  // Not owned. Setting calls BeforeSetDataStream first.
  QIODevice* DataStream() const { return FDataStream; }
  void SetDataStream(QIODevice* stream);
  // Stored trimmed.
  const QString& SyncFileName() const { return FSyncFileName; }
  void SetSyncFileName(const QString& value) { FSyncFileName = value.trimmed(); }

  // The header of the item's sync stream; owned, created on first use.
  TSyncHeaderInfo& Header();
  const TSyncHeaderInfo& Header() const;
  // The change-log numbers the item covers, kept in the header.
  int StartLogNo() const;
  void SetStartLogNo(int value);
  int EndLogNo() const;
  void SetEndLogNo(int value);

  // The database the item belongs to (not owned). Raises EDeveloperException
  // "Assign DBInfo first!" while none is assigned.
  TSyncBaseDB& DBInfo() const;
  TSyncBaseDB* FindDBInfo() const { return FDBInfo; }
  // Copies the database's versions and cipher test value into the header and fills the own side
  // of the header from the database's own identity; nullptr clears them (SyncDBVerNo 0).
  void SetDBInfo(TSyncBaseDB* value);

  // The sending identity. Not owned. For an item whose "from" side is the own database it is the
  // database's own identity and cannot be set: setting raises EDeveloperException
  // "<class>.FromGUIDInfo cannot be set because FromGUIDInfo is MyGUIDInfo.". Otherwise setting
  // calls BeforeSetFromGUIDInfo, stores the item and fills the header's FromGuidNo, FromGuid,
  // FromGuidDesc (the alias) and IsPrimary from it (cleared, number 0, for null).
  TSyncGuidItem* FromGUIDInfo() const;
  void SetFromGUIDInfo(TSyncGuidItem* item);
  // The receiving identity; owned when OwnsToGUIDInfo. Same rules for the "to" side
  // ("<class>.ToGUIDInfo cannot be set because ToGUIDInfo is MyGUIDInfo."; header fields ToGuidNo,
  // ToGuid, ToGuidDesc). Replacing an owned identity frees it.
  TSyncGuidItem* ToGUIDInfo() const;
  void SetToGUIDInfo(TSyncGuidItem* item);
  bool OwnsToGUIDInfo() const { return FOwnsToGUIDInfo; }
  // Always false when the "to" side is the own database.
  void SetOwnsToGUIDInfo(bool value);

  TWhichSyncGUIDIsMyGUID WhichSyncGUIDIsMyGUID() const { return GetWhichSyncGUIDIsMyGUID(); }
  // A negative value is stored as -1.
  qint64 StreamBufferSize() const { return FStreamBufferSize; }
  void SetStreamBufferSize(qint64 value) { FStreamBufferSize = value < 0 ? -1 : value; }

  // Number, GUID and alias of each identity; 0 and empty without one.
  int FromGUIDNo() const;
  QString FromGUID() const;
  QString FromGUIDAlias() const;
  int ToGUIDNo() const;
  QString ToGUID() const;
  QString ToGUIDAlias() const;

protected:
  // Hooks called before the field changes. Base: nothing.
  virtual void BeforeSetDataStream(QIODevice* stream);
  virtual void BeforeSetFromGUIDInfo(TSyncGuidItem* item);
  virtual void BeforeSetToGUIDInfo(TSyncGuidItem* item);
  // Base: wsgNone.
  virtual TWhichSyncGUIDIsMyGUID GetWhichSyncGUIDIsMyGUID() const;

private:
  // The own database's identity, for the side that is the own database.
  TSyncGuidItem* MyGUIDInfo() const;
  void FreeOwnedToGUIDInfo();

  std::unique_ptr<TSyncHeaderInfo> FSyncHeaderInfo;

  int FDownloadNo = 0;
  QIODevice* FDataStream = nullptr;
  QString FSyncFileName;
  TSyncGuidItem* FFromGUIDInfo = nullptr;
  TSyncGuidItem* FToGUIDInfo = nullptr;
  TSyncBaseDB* FDBInfo = nullptr;
  qint64 FStreamBufferSize = -1;
  bool FOwnsToGUIDInfo = false;
};

// The external items of a parameter object; owns them.
class TExternalItemList {
public:
  TExternalItemList() = default;
  TExternalItemList(const TExternalItemList&) = delete;
  TExternalItemList& operator=(const TExternalItemList&) = delete;
  virtual ~TExternalItemList() = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Appends the item and returns it.
  TBaseExternalItem& Add(std::unique_ptr<TBaseExternalItem> item);
  // Requires: 0 <= index < Count().
  TBaseExternalItem& Items(int index) const;
  // Replaces (and frees) the item at index.
  void SetItems(int index, std::unique_ptr<TBaseExternalItem> item);
  // Frees the item at index and closes the gap.
  void Delete(int index);
  void Clear() { FItems.clear(); }

  TSyncBaseParams* Owner() const { return FOwner; }
  void SetOwner(TSyncBaseParams* owner) { FOwner = owner; }

private:
  std::vector<std::unique_ptr<TBaseExternalItem>> FItems;
  TSyncBaseParams* FOwner = nullptr;
};

}  // namespace qvpsync
