/*
 * Holds the shared state of one Sync Out run. That state covers the temporary table streams of
 * every receiver and the table header streams, plus lookup lists loaded on first use through the
 * Sync Out data module. Every stream reports its size changes to one shared budget, which is given
 * FlushAll as the action that writes all buffers out. Temporary files get random names in the
 * run's directory. Each lookup list is checked against the database's known GUID numbers as it is
 * loaded.
 */
#include "syncout/SyncOutRun.h"

#include <QDir>
#include <QRandomGenerator>
#include <algorithm>

#include "platform/TempFiles.h"
#include "syncout/dmSyncOut.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncOutRun::TSyncOutRun(TSyncOutDatabaseFacts facts, TdmSyncOut* dmSyncOut, QString tempDir,
                         qint64 bufferSize, std::vector<TSyncOutReceiverStreams*> receivers)
    : FFacts(std::move(facts)),
      FdmSyncOut(dmSyncOut),
      FTempDir(std::move(tempDir)),
      FReceivers(std::move(receivers)),
      FBudget(bufferSize, [this] { FlushAll(); }) {
  FTableHeaderStreams.SetOnSizeChange(FBudget.Handler());
  for (TSyncOutReceiverStreams* receiver : FReceivers) {
    receiver->InsertStreams.SetOnSizeChange(FBudget.Handler());
    receiver->UpdateStreams.SetOnSizeChange(FBudget.Handler());
    receiver->DeleteStreams.SetOnSizeChange(FBudget.Handler());
  }
}

// After removal, FlushAll no longer flushes this receiver's streams, though their size-change
// handlers still report to the budget.
void TSyncOutRun::RemoveReceiver(TSyncOutReceiverStreams* receiver) {
  FReceivers.erase(std::remove(FReceivers.begin(), FReceivers.end(), receiver), FReceivers.end());
}

TdmSyncOut& TSyncOutRun::dmSyncOut() const {
  if (!FdmSyncOut)
    throw EDeveloperException(u"TSyncOutRun has no Sync Out data module."_s);
  return *FdmSyncOut;
}

std::unique_ptr<QFile> TSyncOutRun::CreateTempFile() const {
  QString lastError;
  // Each attempt draws a new random name of 16 upper-case hex digits padded with zeros, e.g.
  // SYN00000000000ABCDE.tmp. A name that CreatePrivateFile cannot create, or a file that then
  // fails to open, moves on to the next attempt.
  for (int attempt = 0; attempt < TempFileAttempts; ++attempt) {
    const QString path = QDir(FTempDir).filePath(
        u"SYN%1.tmp"_s.arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'))
            .toUpper());
    QString error;
    if (CreatePrivateFile(path, &error) != TCreateFileResult::Created) {
      // Keeps the last non-empty error, so the final message still reports a cause when later
      // attempts give none.
      if (!error.isEmpty())
        lastError = error;
      continue;
    }
    auto file = std::make_unique<QFile>(path);
    if (file->open(QIODevice::ReadWrite | QIODevice::Truncate))
      return file;
    lastError = file->errorString();
    // Deletes the file this attempt created but could not open, so it does not stay behind.
    QFile::remove(path);
  }
  QString message = u"Unable to create a temporary file in \"%1\" after %2 retries."_s.arg(
      QDir::toNativeSeparators(FTempDir), QString::number(TempFileAttempts));
  if (!lastError.isEmpty())
    message += u"\r\nLast known error: "_s + lastError;
  throw Exception(message);
}

TSyncTableStreamWriter& TSyncOutRun::StreamFor(TSyncTablesStreamWriterList& list,
                                               const QString& tableName) {
  if (TSyncTableStreamWriter* stream = list.GetStreamByTablename(tableName))
    return *stream;
  // A table gets its temporary file on the first request; later requests reuse that stream, found
  // by table name.
  return list.Add(CreateTempFile(), tableName);
}

void TSyncOutRun::FlushAll() {
  FTableHeaderStreams.FlushBuffers();
  for (TSyncOutReceiverStreams* receiver : FReceivers) {
    receiver->InsertStreams.FlushBuffers();
    receiver->UpdateStreams.FlushBuffers();
    receiver->DeleteStreams.FlushBuffers();
  }
}

bool TSyncOutRun::IsKnownGuidNo(std::int32_t guidNo) {
  // FLastUsedGUIDNo and the set remember numbers already confirmed, so repeated rows skip the
  // facts lookup; numbers missing from the facts are never remembered and fail every time.
  if (FLastUsedGUIDNo == guidNo || FUsedCreateDBGUIDNos.contains(guidNo))
    return true;
  if (!FFacts.GuidNos.contains(guidNo))
    return false;
  FUsedCreateDBGUIDNos.insert(guidNo);
  FLastUsedGUIDNo = guidNo;
  return true;
}

QString TSyncOutRun::InvalidGuidNoText(const QString& tableName,
                                       std::optional<std::int32_t> guidNo) {
  return u"%1.CREATE_DBGUIDNO is not valid (Value=\"%2\")."_s.arg(
      tableName, guidNo ? QString::number(*guidNo) : u"null"_s);
}

void TSyncOutRun::CheckGuidNo(const QString& tableName, std::optional<std::int32_t> guidNo) {
  if (!guidNo || !IsKnownGuidNo(*guidNo))
    throw ESyncOutError(InvalidGuidNoText(tableName, guidNo), SyncOutMsgNo::InvalidGuidNo);
}

void TSyncOutRun::CheckCache(const QString& tableName, const TVPKCacheList& cache, bool mustBeOne) {
  for (qsizetype i = 0; i < cache.Count(); ++i) {
    const std::int32_t guidNo = cache.Item(i).FCreate_DBGUIDNo;
    CheckGuidNo(tableName, guidNo);
    // Only the more-field category lists pass true: after the validity check, any row created by a
    // database number other than 1 throws.
    if (mustBeOne && guidNo != 1)
      throw Exception(tableName + u" contains records where CREATE_DBGUIDNO does not equal 1"_s);
  }
}

const TVPKCacheList& TSyncOutRun::MarketingCategories() {
  // Loaded and checked on first use; later calls return the cached list without reading again.
  if (!FMarketingCategoryList.Loaded()) {
    dmSyncOut().LoadMarketingCategories(FFacts.AgencyNo, FMarketingCategoryList);
    CheckCache(u"MARKETINGCATEGORY"_s, FMarketingCategoryList, false);
  }
  return FMarketingCategoryList;
}

const TVPKCacheList& TSyncOutRun::MarketingCodes() {
  if (!FMarketingCodeList.Loaded()) {
    dmSyncOut().LoadMarketingCodes(FFacts.AgencyNo, FMarketingCodeList);
    CheckCache(u"MARKETINGCODE"_s, FMarketingCodeList, false);
  }
  return FMarketingCodeList;
}

const TVPKCacheList& TSyncOutRun::MoreFieldCategories(const QString& tableName) {
  // Any table name other than RESCARDMOREFIELDCAT, compared without case, uses the MOREFIELDCAT
  // list and cache.
  const bool resCard = tableName.compare(u"RESCARDMOREFIELDCAT"_s, Qt::CaseInsensitive) == 0;
  TVPKCacheList& cache = resCard ? FResCardMoreFieldCatList : FMoreFieldCatList;
  if (!cache.Loaded()) {
    const QString name = resCard ? u"RESCARDMOREFIELDCAT"_s : u"MOREFIELDCAT"_s;
    dmSyncOut().LoadMoreFieldCategories(name, FFacts.AgencyNo, cache);
    CheckCache(name, cache, true);
  }
  return cache;
}

const QStringList& TSyncOutRun::RefreshList() {
  // Read once per run, from the agency number and the two version values in the facts.
  if (!FRefreshList)
    FRefreshList =
        dmSyncOut().ReadRefreshList(FFacts.AgencyNo, FFacts.ZNWVersion, FFacts.QVPVersionNo);
  return *FRefreshList;
}

}  // namespace qvpsync
