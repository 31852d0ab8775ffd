/*
 * Gives every transfer method its base behaviour. It owns the lists of uploads and downloads and
 * keeps a connection flag that switches through the open and close hooks. It also keeps a list of
 * the partner identities a file is still expected from. GetDownloadInfo rebuilds that list,
 * RemoveFromNotDownloaded drops an identity once its file arrives, and
 * PostFutureRequestsForNotDownloaded turns whatever is left into PostFutureRequest calls and
 * empties the list. Most virtual defaults do nothing or report success. SetUpTransferForCmdLine
 * prepares a transfer for unattended runs.
 */
#include "framework/BaseSyncTransfer.h"

#include <algorithm>

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "base/SyncLists.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TUploadItem& TUploadList::Add(std::unique_ptr<TUploadItem> item) {
  FItems.push_back(std::move(item));
  return *FItems.back();
}

TDownloadItem& TDownloadList::Add(std::unique_ptr<TDownloadItem> item) {
  FItems.push_back(std::move(item));
  return *FItems.back();
}

std::unique_ptr<TDownloadItem> TDownloadList::TakeFirst() {
  if (FItems.empty())
    return nullptr;
  std::unique_ptr<TDownloadItem> first = std::move(FItems.front());
  // Erasing the front shifts the remaining items down, so the next call returns the following file
  // in order.
  FItems.erase(FItems.begin());
  return first;
}

TBaseSyncTransfer::TBaseSyncTransfer(TCustomSync* aParent) : TCustomSync(aParent) {}

TBaseSyncTransfer::~TBaseSyncTransfer() = default;

void TBaseSyncTransfer::SetConnected(bool value) {
  // Repeating the current value calls neither hook.
  if (value == FConnected)
    return;
  if (value)
    OpenConnection();
  else
    CloseConnection();
  // The flag is stored only after the hook returns, so a throwing hook leaves the previous state
  // in place.
  FConnected = value;
}

void TBaseSyncTransfer::PostFutureRequestsForNotDownloaded(TSyncBaseDB* dbInfo) {
  // Copied first: an override of PostFutureRequest must not see the list change under it.
  const std::vector<TSyncGuidItem*> pending = FGUIDsNotDownloaded;
  for (TSyncGuidItem* item : pending)
    PostFutureRequest(dbInfo, item, item->LastKnownUpLogFromDB());
  // The list is cleared after the loop, so a second call posts nothing again.
  FGUIDsNotDownloaded.clear();
}

void TBaseSyncTransfer::RemoveFromNotDownloaded(const QString& guid) {
  // The comparison is exact and case-sensitive, and only the first match is removed.
  const auto found = std::find_if(FGUIDsNotDownloaded.begin(), FGUIDsNotDownloaded.end(),
                                  [&](const TSyncGuidItem* item) { return item->Guid() == guid; });
  if (found != FGUIDsNotDownloaded.end())
    FGUIDsNotDownloaded.erase(found);
}

bool TBaseSyncTransfer::GetSendUsesSyncFileName() const {
  return true;
}

int TBaseSyncTransfer::GetDownloadListSize() const {
  return FDownloadList.Count();
}

void TBaseSyncTransfer::OpenConnection() {}

void TBaseSyncTransfer::CloseConnection() {}

bool TBaseSyncTransfer::GetDeleteFileAfterSuccessfulSend() const {
  return FDeleteFileAfterSuccessfulSend;
}

void TBaseSyncTransfer::DoSetDeleteFileAfterSuccessfulSend(bool value) {
  FDeleteFileAfterSuccessfulSend = value;
}

bool TBaseSyncTransfer::TestExport(int& errorCode) {
  errorCode = 0;
  return true;
}

void TBaseSyncTransfer::GetRequestInfo(TSyncBaseDB* /*dbInfo*/, TUploadList& /*uploadList*/) {}

void TBaseSyncTransfer::GetDownloadInfo(TSyncBaseDB* dbInfo, TSyncBaseParams* /*params*/) {
  // The list is cleared first, so identities from an earlier run never carry over.
  FGUIDsNotDownloaded.clear();
  // Deviation: a database without an own identity (not activated) expects nothing, instead of
  // reading the primary flag of an identity that is not there.
  const TSyncGuidItem* mine = dbInfo ? dbInfo->MyGUIDInfo() : nullptr;
  if (mine) {
    for (TSyncGuidItem* item : dbInfo->ActiveGUIDList())
      if (item->IsPrimary() != mine->IsPrimary())
        FGUIDsNotDownloaded.push_back(item);
  }
  // The base leaves the download list empty; a subclass that fetches files fills it after this
  // call.
  FDownloadList.Clear();
}

std::unique_ptr<TDownloadItem> TBaseSyncTransfer::GetNextDownloadItem(TSyncBaseDB* /*dbInfo*/) {
  return FDownloadList.TakeFirst();
}

void TBaseSyncTransfer::ReportErrorMessage(TSyncBaseDB* /*dbInfo*/, const QString& /*errorMsg*/,
                                           int /*msgNo*/) {}

bool TBaseSyncTransfer::ReportProcessingComplete(TSyncBaseDB* /*dbInfo*/,
                                                 TSyncGuidItem* /*fromGuid*/) {
  return true;
}

void TBaseSyncTransfer::ReportUnresolved(TSyncBaseDB* /*dbInfo*/, int /*unresolvedAdded*/,
                                         int /*unresolvedRemoved*/,
                                         int /*totalCurrentUnresolved*/) {}

void TBaseSyncTransfer::PostFutureRequest(TSyncBaseDB* /*dbInfo*/, TSyncGuidItem* /*fromGuid*/,
                                          int /*newLastKnownUpLogFromDB*/) {}

void SetUpTransferForCmdLine(TCustomSync& object) {
  auto* transfer = dynamic_cast<TBaseSyncTransfer*>(&object);
  // A non-transfer object raises with its class name in the message.
  if (!transfer)
    throw EDeveloperException(object.ClassName() + u" is not a transfer method."_s);
  // The value goes through the virtual DoSetDeleteFileAfterSuccessfulSend, so a subclass override
  // receives it.
  transfer->SetDeleteFileAfterSuccessfulSend(true);
}

}  // namespace qvpsync
