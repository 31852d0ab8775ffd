#pragma once

#include <QString>
#include <memory>

#include "framework/SyncBaseDBController.h"

namespace qvpsync {

class TInitialSyncOutRetryParams;
class TSyncExportFileValidator;

// Message number of a failure before the retried file could be sent.
inline constexpr int ISORetryFailedMsgNo = 103;

// Sends an existing initial sync file again (after its delivery failed) and makes the identity it
// seeds active again. Started by the desktop mode.
//
// PreProcess connects, refreshes the database information and refuses, each with a logged error
// that raises: a database that is not sync enabled (17), not activated (18) or not the primary
// (67), and a file whose settings do not fit this database (81, the reasons one per line: another
// primary, an unknown or changed identity, one that failed other than in its delivery, or one
// that has already received sync data); then connects the transfer.
//
// Process reactivates the identity (contact columns emptied) and hands the file to the transfer:
// delivered, the export history ends at the file's LastSYNCLogNo; otherwise 74 or 75 and the
// identity inactive again with "ERROR during InitSyncOut Transfer". A failure before the send is
// 103 with the identity inactive ("ERROR during InitSyncOut"). Neither raises; one transaction,
// committed at the end.
class TInitialSyncOutRetryController : public TSyncBaseDBController {
public:
  explicit TInitialSyncOutRetryController(TCustomSync* aParent);
  ~TInitialSyncOutRetryController() override;
  QString GetActionName() const override;  // "INITIALSYNCOUTRETRY"

protected:
  void PreProcess() override;
  void Process() override;
  void PostProcess() override;
  void AddOverallProgressIndicators(QStringList& list) override;

private:
  TInitialSyncOutRetryParams& RetryParams();
  void ValidateDatabase();
  // Reactivates the identity and sends the file; returns whether it was delivered.
  bool Resend();

  std::unique_ptr<TSyncExportFileValidator> FValidator;
};

}  // namespace qvpsync
