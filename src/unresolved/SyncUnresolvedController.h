#pragma once

#include <QString>
#include <functional>

#include "syncin/SyncBaseInController.h"
#include "syncin/SyncInParams.h"
#include "syncin/SyncInTable.h"
#include "unresolved/SyncUnresolvedProcessor.h"

namespace qvpsync {

class TSyncInController;

// A failure while the entries were processed (logged, rolled back, not raised).
inline constexpr int UnresolvedProcessingMsgNo = 112;

// Settings of one processing of the unresolved log.
class TSyncUnresolvedParams : public TSyncBaseInParams {
public:
  using TSyncBaseInParams::TSyncBaseInParams;
  QString GetActionName() const override;

  // The import-history row whose LOCAL_RESOLVES receives the number of entries resolved; below 0:
  // none (and nothing is reported to the transfer method).
  int ImportHistoryRecNo() const { return FImportHistoryRecNo; }
  void SetImportHistoryRecNo(int value) { FImportHistoryRecNo = value; }
  // The one entry to process; below 0: every active entry. Values below -1 are stored as -1.
  int ProcessLogNo() const { return FProcessLogNo; }
  void SetProcessLogNo(int value) { FProcessLogNo = value < -1 ? -1 : value; }
  bool ProcessAll() const { return FProcessLogNo < 0; }
  // true: ProcessLogNo -1. false: ProcessLogNo 0 when it was below 0, else unchanged.
  void SetProcessAll(bool value);
  // The number of entries the calling Sync In added in its run (reported to the transfer method).
  int TotalSyncInUnresCount() const { return FTotalSyncInUnresCount; }
  void SetTotalSyncInUnresCount(int value) { FTotalSyncInUnresCount = value; }

private:
  int FImportHistoryRecNo = -1;
  int FProcessLogNo = 0;
  int FTotalSyncInUnresCount = 0;
};

// Processes the unresolved log, every active entry (after the files of each Sync In, and on a
// person's demand) or one entry, through TSyncUnresolvedProcessor in one transaction that is
// committed after the passes. Runs on its own or as the child of a Sync In, on the Sync In's
// connection and metadata.
//
// PreProcess connects as the synchronization user and refuses a database that is not sync enabled
// (17), not activated (18) or whose check value does not match (111): those are raised. A failure
// while processing is logged as error 112, rolled back and not raised, so the files a calling
// Sync In committed stay applied and the Sync In goes on. With an import-history row, its
// LOCAL_RESOLVES becomes the number resolved and the transfer method gets the counts
// (ReportUnresolved).
class TSyncUnresolvedController : public TSyncBaseInController {
public:
  explicit TSyncUnresolvedController(TCustomSync* aParent);
  ~TSyncUnresolvedController() override;
  QString GetActionName() const override;

  // What the last Process did (all zero before, and after a failure).
  const TUnresolvedRunResult& Result() const { return FResult; }

  // The record of one entry as it came in, for showing it: the insert cache (inserts and
  // updates) or the delete cache (deletes) of its table. When it cannot be read, a one-row cache
  // whose column ERROR says why ("Unresolved record does not exist.", ... does not have any
  // record data., ... database versions do not match database's versions, ... From GUID is not
  // active or does not exist, or the reading failure). Works in a transaction of its own and
  // disconnects; a database failure is rolled back and raised. Not during Execute.
  TSyncInCache GetUnresolvedLogRecordDataSet(int unResNo);

  // Marks every active entry of the agency deleted, committed in a transaction of its own, and
  // disconnects; the number marked. A failure is rolled back and raised. Not during Execute.
  int MarkAllActiveDeleted();

protected:
  void PreProcess() override;
  void Process() override;
  void PostProcess() override;

private:
  TSyncUnresolvedParams& UnresParams();
  // Connected as the synchronization user with an open transaction and the database information
  // read (unless a parent read it already).
  void OpenDatabase();
  // Opens the database, runs work on a processor over a fresh record engine, commits and
  // disconnects; on failure rolls back, disconnects and re-raises.
  void InOwnTransaction(const std::function<void(TSyncUnresolvedProcessor&)>& work);
  void ReportCounts();

  TUnresolvedRunResult FResult;
  bool FDisconnectTransOnComplete = false;
};

// The processing of the unresolved log after the files of a Sync In: a TSyncUnresolvedController
// as the Sync In's child over every active entry, with the Sync In's last import-history number,
// its count of entries added, its check-value setting and its buffer and cache sizes, raising on
// errors. Startup registers it as the Sync In's unresolved step.
void ProcessUnresolvedAfterSyncIn(TSyncInController& syncIn, int lastImportNo);

}  // namespace qvpsync
