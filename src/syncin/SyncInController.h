#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "syncin/SyncBaseInController.h"

namespace qvpsync {

class TSyncInRecordIntake;
struct TRunFile;

class TSyncInExternalItem;
class TSyncInParams;
class TSyncStreamReader;
struct TSyncInSender;

// Message numbers of Sync In (the database checks 17, 18 and 111 as their own units define; the
// header checks in SyncInExternalItem.h).
inline constexpr int SyncInNoNewDataMsgNo = 1;
inline constexpr int SyncInOutOfSequenceMsgNo = 2;
inline constexpr int SyncInFileErrorMsgNo = 91;
inline constexpr int SyncInBadOperationMsgNo = 92;
inline constexpr int SyncInTerminatorMsgNo = 90;

// What became of one sync file.
enum class TSyncInFileResult {
  Applied,         // committed
  AlreadyApplied,  // every record was applied before (nothing new): left as it is, no success
  Refused,         // header or sequence check failed: left for a later run or a person
  Failed           // an error while applying; rolled back
};

// One Sync In: applies the sync files waiting for this database, each in its own transaction,
// strictly in the order of each sender's change-log numbers, and records each file in the import
// history in the same transaction, so a file is applied exactly once whatever happens to the run.
class TSyncInController : public TSyncBaseInController {
public:
  // Reads and applies one record whose change-log number, table and operation were read; the
  // reader stands at the record's block.
  using TRecordStep = std::function<void(TSyncInController& controller, TSyncInSender& sender,
                                         TSyncStreamReader& reader, const QString& tableName,
                                         int logNo, std::uint8_t opByte)>;

  explicit TSyncInController(TCustomSync* aParent);
  ~TSyncInController() override;
  QString GetActionName() const override;

  // The run's record intake (made on first use over the run's record engine): reads each record,
  // applies it and keeps what cannot be applied as an unresolved entry.
  TSyncInRecordIntake& Intake();

  // Replaces the record step (default: ApplyStreamRecord).
  void SetRecordStep(TRecordStep step) { FRecordStep = std::move(step); }

  // Results of the files of this run, in processing order.
  const QList<TSyncInFileResult>& FileResults() const { return FFileResults; }

  // The processing of the unresolved log that follows the files when at least one was applied:
  // called with the controller (its record engine already released) and the last import-history
  // number written. The operation lives on a floor above Sync In, so the program's startup
  // registers it; a Sync In that applied a file without one registered fails (error 10) rather
  // than leave the log unprocessed unnoticed.
  using TUnresolvedStep = void (*)(TSyncInController& controller, int lastImportNo);
  static void SetUnresolvedStep(TUnresolvedStep step);
  static TUnresolvedStep UnresolvedStep();

protected:
  void AddOverallProgressIndicators(QStringList& list) override;
  void PreProcess() override;
  void Process() override;
  void PostProcess() override;

private:
  TSyncInParams& InParams();
  // Applies one file; what the run report shows of it goes to `reported` as it becomes known
  // (all but its result and time).
  TSyncInFileResult ProcessFile(const QString& fileName, int& importNo, int& endLogNo,
                                TRunFile& reported);
  // Whether the file's numbers follow the last import from its sender; logs why not.
  TSyncInFileResult CheckStartEnd(TSyncInExternalItem& item);
  int ApplyFileBody(TSyncInExternalItem& item, TSyncStreamReader& reader);
  void ReadRecords(TSyncInExternalItem& item, TSyncInSender& sender, TSyncStreamReader& reader);
  void HandleRefreshList(TSyncStreamReader& reader);
  void AfterSyncIn(const QString& fileName);
  void ProcessUnresolvedLog(int lastImportNo);
  // A warning for each synchronized table with a key generator that has no index on its identity.
  void WarnOfUnindexedIdentities();

  TRecordStep FRecordStep;
  std::unique_ptr<TSyncInRecordIntake> FIntake;
  QList<TSyncInFileResult> FFileResults;
};

// Reads the record's block from the stream and applies it through the run's record intake; a
// record that cannot be applied becomes an unresolved entry.
void ApplyStreamRecord(TSyncInController& controller, TSyncInSender& sender,
                       TSyncStreamReader& reader, const QString& tableName, int logNo,
                       std::uint8_t opByte);

}  // namespace qvpsync
