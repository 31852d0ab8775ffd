#pragma once

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/Exception.h"
#include "syncfile/SyncStreamWriter.h"
#include "syncfile/SyncTableStreamWriter.h"
#include "syncout/VPKCacheList.h"

namespace qvpsync {

class TdmSyncOut;

// A failure of Sync Out that carries the message number the run logs it with.
class ESyncOutError : public Exception {
public:
  ESyncOutError(QString message, int msgNo) : Exception(std::move(message)), FMsgNo(msgNo) {}
  int MsgNo() const noexcept { return FMsgNo; }

private:
  int FMsgNo;
};

// Message numbers of the record extraction.
namespace SyncOutMsgNo {
inline constexpr int AgencyLink = 29;
inline constexpr int UnknownFieldType = 32;
inline constexpr int CardDataNotAllowed = 38;
inline constexpr int InvalidGuidNo = 71;
inline constexpr int InvalidChangeLogRow = 124;
}  // namespace SyncOutMsgNo

// One receiver of the run as the record extraction sees it: its identity number, the first
// change-log number it still needs, its temporary table streams of inserts, updates and deletes
// (one temporary file per table, created on first need), and how many records each received
// (deletes with the delete-refresh records).
struct TSyncOutReceiverStreams {
  std::int32_t GuidNo = 0;
  std::int32_t StartLogNo = 0;
  TSyncTablesStreamWriterList InsertStreams;
  TSyncTablesStreamWriterList UpdateStreams;
  TSyncTablesStreamWriterList DeleteStreams;
  qint64 InsertCount = 0;
  qint64 UpdateCount = 0;
  qint64 DeleteCount = 0;
};

// What the database tells the record extraction.
struct TSyncOutDatabaseFacts {
  std::int32_t AgencyNo = 0;
  bool IsMultiAgency = false;
  // The own identity allows exporting the card-data columns (IGNOREENCRYPTFIELDS).
  bool MayExportCardData = true;
  // Every identity number of the group, and those of the online editions.
  QSet<std::int32_t> GuidNos;
  QSet<std::int32_t> OnlineEditionGuidNos;
  // The back-office and CRM versions of the database.
  QString ZNWVersion;
  QString QVPVersionNo;
};

// The state one Sync Out run shares between its tables: the database facts, the temporary
// directory and files, the table-definition streams, the receivers' streams under one memory
// budget, the reference caches (read on first use) and the highest change-log number met.
class TSyncOutRun {
public:
  static constexpr int TempFileAttempts = 100;

  // Negative buffer sizes count as 0. The receivers are not owned and must outlive the run.
  TSyncOutRun(TSyncOutDatabaseFacts facts, TdmSyncOut* dmSyncOut, QString tempDir,
              qint64 bufferSize, std::vector<TSyncOutReceiverStreams*> receivers);
  TSyncOutRun(const TSyncOutRun&) = delete;
  TSyncOutRun& operator=(const TSyncOutRun&) = delete;

  const TSyncOutDatabaseFacts& Facts() const { return FFacts; }
  TdmSyncOut& dmSyncOut() const;
  const std::vector<TSyncOutReceiverStreams*>& Receivers() const { return FReceivers; }
  // Forgets a receiver (one that is dropped before its streams are freed).
  void RemoveReceiver(TSyncOutReceiverStreams* receiver);
  const QString& TempDir() const { return FTempDir; }

  // A new empty file named "SYN<unique>.tmp" in the temporary directory, open for reading and
  // writing. Throws Exception naming the directory after TempFileAttempts failed attempts.
  std::unique_ptr<QFile> CreateTempFile() const;

  // One table definition per table met in the run.
  TSyncTablesStreamWriterList& TableHeaderStreams() { return FTableHeaderStreams; }
  // The table stream of a receiver's list, created on first need.
  TSyncTableStreamWriter& StreamFor(TSyncTablesStreamWriterList& list, const QString& tableName);
  // Moves every buffer of the run into its file.
  void FlushAll();
  const TSyncBufferBudget& Budget() const { return FBudget; }

  std::int32_t EndLogNo() const { return FEndLogNo; }
  void RaiseEndLogNo(std::int32_t logNo) {
    if (logNo > FEndLogNo)
      FEndLogNo = logNo;
  }

  // Whether the number belongs to an identity of the group (accepted numbers are remembered).
  bool IsKnownGuidNo(std::int32_t guidNo);
  // Throws ESyncOutError "%1.CREATE_DBGUIDNO is not valid (Value="%2")." (71) when not.
  void CheckGuidNo(const QString& tableName, std::optional<std::int32_t> guidNo);
  static QString InvalidGuidNoText(const QString& tableName, std::optional<std::int32_t> guidNo);

  // The reference caches, read with their identity checks on first use.
  const TVPKCacheList& MarketingCategories();
  const TVPKCacheList& MarketingCodes();
  // tableName: MOREFIELDCAT or RESCARDMOREFIELDCAT.
  const TVPKCacheList& MoreFieldCategories(const QString& tableName);

  // The refresh list every receiver gets after its records, read once.
  const QStringList& RefreshList();

private:
  void CheckCache(const QString& tableName, const TVPKCacheList& cache, bool mustBeOne);

  TSyncOutDatabaseFacts FFacts;
  TdmSyncOut* FdmSyncOut;
  QString FTempDir;
  std::vector<TSyncOutReceiverStreams*> FReceivers;
  TSyncBufferBudget FBudget;
  TSyncTablesStreamWriterList FTableHeaderStreams;
  std::int32_t FEndLogNo = 0;
  QSet<std::int32_t> FUsedCreateDBGUIDNos;
  std::optional<std::int32_t> FLastUsedGUIDNo;
  TVPKCacheList FMarketingCategoryList;
  TVPKCacheList FMarketingCodeList;
  TVPKCacheList FMoreFieldCatList;
  TVPKCacheList FResCardMoreFieldCatList;
  std::optional<QStringList> FRefreshList;
};

}  // namespace qvpsync
