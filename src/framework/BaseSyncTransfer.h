#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "base/SyncBase.h"

namespace qvpsync {

class TBaseExternalItem;
class TSyncBaseDB;
class TSyncBaseParams;
class TSyncGuidItem;

// One remote copy Sync Out is to send to.
class TUploadItem {
public:
  explicit TUploadItem(TSyncGuidItem* guidInfo = nullptr) : GUIDInfo(guidInfo) {}

  TSyncGuidItem* GUIDInfo = nullptr;  // not owned
  int StartLogNo = -1;                // the first change-log number asked for; -1: none
  int DownloadNo = -1;                // the service's number of the request; -1: none
};

// The remote copies to send to, in order; owns its items.
class TUploadList {
public:
  TUploadItem& Add(std::unique_ptr<TUploadItem> item);
  int Count() const { return static_cast<int>(FItems.size()); }
  // Requires: 0 <= index < Count().
  TUploadItem& Items(int index) const { return *FItems.at(static_cast<size_t>(index)); }
  void Clear() { FItems.clear(); }

private:
  std::vector<std::unique_ptr<TUploadItem>> FItems;
};

// One sync file waiting to be read. Transfer methods that fetch files add what they need to
// find it again.
class TDownloadItem {
public:
  explicit TDownloadItem(QString syncFileName = {}) : SyncFileName(std::move(syncFileName)) {}
  virtual ~TDownloadItem() = default;

  QString SyncFileName;  // the file to read
};

// The sync files waiting for this database, in the order they are to be read; owns its items.
class TDownloadList {
public:
  TDownloadItem& Add(std::unique_ptr<TDownloadItem> item);
  int Count() const { return static_cast<int>(FItems.size()); }
  // Requires: 0 <= index < Count().
  TDownloadItem& Items(int index) const { return *FItems.at(static_cast<size_t>(index)); }
  // Removes the first item and hands it over; nullptr when the list is empty.
  std::unique_ptr<TDownloadItem> TakeFirst();
  void Clear() { FItems.clear(); }

private:
  std::vector<std::unique_ptr<TDownloadItem>> FItems;
};

// How sync files travel between the databases of a group. Sync Out asks the transfer whom to send
// to (GetRequestInfo) and hands it each finished file (Send); Sync In asks it for the files
// waiting (GetDownloadInfo, then GetNextDownloadItem until nullptr) and reports back
// (ReportProcessingComplete, PostFutureRequestsForNotDownloaded, ReportUnresolved); Initial Sync
// Out calls TestExport, then SendExport. Used by the thread that runs the operation.
class TBaseSyncTransfer : public TCustomSync {
public:
  explicit TBaseSyncTransfer(TCustomSync* aParent);
  ~TBaseSyncTransfer() override;

  // Setting the current value does nothing; true calls OpenConnection, false CloseConnection,
  // then the value is stored (not when they throw).
  bool Connected() const { return FConnected; }
  void SetConnected(bool value);
  // Whether the sender may delete its temporary file after a successful send.
  bool DeleteFileAfterSuccessfulSend() const { return GetDeleteFileAfterSuccessfulSend(); }
  void SetDeleteFileAfterSuccessfulSend(bool value) { DoSetDeleteFileAfterSuccessfulSend(value); }
  int DownloadListSize() const { return GetDownloadListSize(); }
  // The method's name as shown to the user.
  QString DeliveryCaption() const { return GetDeliveryCaption(); }
  bool SendUsesSyncFileName() const { return GetSendUsesSyncFileName(); }

  // The partner identities nothing has been received from yet in this run, in the order of the
  // database's active identities (not owned: items of the database's identity list).
  const std::vector<TSyncGuidItem*>& GUIDsNotDownloaded() const { return FGUIDsNotDownloaded; }

  // PostFutureRequest for each identity still in the not-downloaded list, in list order, with its
  // LastKnownUpLogFromDB; then empties the list. Sync In calls it once after its last file.
  void PostFutureRequestsForNotDownloaded(TSyncBaseDB* dbInfo);

  // --- virtual slots, in order
  // Base: true (Send delivers the file under the item's SyncFileName).
  virtual bool GetSendUsesSyncFileName() const;
  // Base: the number of items in the download list.
  virtual int GetDownloadListSize() const;
  virtual QString GetDeliveryCaption() const = 0;
  // (OpenConnection and CloseConnection come here; they are protected, below.)
  // Base: the stored value.
  virtual bool GetDeleteFileAfterSuccessfulSend() const;
  virtual void DoSetDeleteFileAfterSuccessfulSend(bool value);
  // Delivers the finished file syncFile for the external item param. True: delivered.
  virtual bool Send(TSyncBaseDB* dbInfo, TBaseExternalItem& param, const QString& syncFile) = 0;
  // Delivers an initial sync file.
  virtual bool SendExport(TSyncBaseDB* dbInfo, TBaseExternalItem& param) = 0;
  // Whether SendExport can work. Base: errorCode 0, true.
  virtual bool TestExport(int& errorCode);
  // Completes uploadList with whom to send to. Base: leaves the list as the caller built it.
  virtual void GetRequestInfo(TSyncBaseDB* dbInfo, TUploadList& uploadList);
  // Base: rebuilds the not-downloaded list from the database's active identities (a primary
  // expects files from every non-primary copy, a copy from the primary only; nothing without an
  // own identity) and empties the download list.
  virtual void GetDownloadInfo(TSyncBaseDB* dbInfo, TSyncBaseParams* params);
  // Removes the first item of the download list and hands it over; nullptr when empty.
  virtual std::unique_ptr<TDownloadItem> GetNextDownloadItem(TSyncBaseDB* dbInfo);
  // Base: nothing.
  virtual void ReportErrorMessage(TSyncBaseDB* dbInfo, const QString& errorMsg, int msgNo);
  // The file from fromGuid was applied. Base: true.
  virtual bool ReportProcessingComplete(TSyncBaseDB* dbInfo, TSyncGuidItem* fromGuid);
  // Base: nothing.
  virtual void ReportUnresolved(TSyncBaseDB* dbInfo, int unresolvedAdded, int unresolvedRemoved,
                                int totalCurrentUnresolved);
  // Asks fromGuid to send from newLastKnownUpLogFromDB on. Base: nothing.
  virtual void PostFutureRequest(TSyncBaseDB* dbInfo, TSyncGuidItem* fromGuid,
                                 int newLastKnownUpLogFromDB);

protected:
  // Called by SetConnected. Base: nothing.
  virtual void OpenConnection();
  virtual void CloseConnection();

  // Takes the first identity whose GUID equals guid exactly out of the not-downloaded list (a
  // file from it has arrived); nothing when there is none.
  void RemoveFromNotDownloaded(const QString& guid);

  TDownloadList& DownloadList() { return FDownloadList; }
  const TDownloadList& DownloadList() const { return FDownloadList; }

private:
  bool FConnected = false;
  bool FDeleteFileAfterSuccessfulSend = false;
  TDownloadList FDownloadList;
  std::vector<TSyncGuidItem*> FGUIDsNotDownloaded;
};

// The command line's set-up of a new transfer object (the SetUpForCmdLine hook of its factory
// row): an unattended run deletes each file after a successful send.
// Requires: object is a TBaseSyncTransfer.
void SetUpTransferForCmdLine(TCustomSync& object);

}  // namespace qvpsync
