#pragma once

#include <QString>
#include <functional>

#include "framework/SyncBaseDBController.h"

namespace qvpsync {

class TInitialSyncOutParams;
class TTaskParams;
class TdmSyncInitialOut;

// Message numbers of Initial Sync Out.
inline constexpr int ISOInterfaceIDDefaultMsgNo = 37;
inline constexpr int ISOExcludeCCNotEncryptedMsgNo = 38;
inline constexpr int ISONoNewDatabasesMsgNo = 64;
inline constexpr int ISOTypeNotSupportedMsgNo = 65;
inline constexpr int ISOServerPasswordMissingMsgNo = 66;
inline constexpr int ISONotPrimaryMsgNo = 67;
inline constexpr int ISOUnresolvedExistMsgNo = 68;
inline constexpr int ISOInvalidCreateDbGuidNoMsgNo = 71;
inline constexpr int ISOBackupFailedMsgNo = 72;
inline constexpr int ISOBackupMissingMsgNo = 73;
inline constexpr int ISOTransferFailedMsgNo = 74;
inline constexpr int ISOTransferUnknownMsgNo = 75;
inline constexpr int ISOItemFailedMsgNo = 76;
inline constexpr int ISOFailedMsgNo = 77;
inline constexpr int ISOQVOUnknownMsgNo = 118;
inline constexpr int ISOBackupUtilityMsgNo = 125;
inline constexpr int ISOCannotDeleteFileMsgNo = 1103;
inline constexpr int ISOCannotCreateFileMsgNo = 1104;

// Initial Sync Out: seeds new copies of a primary. For each new copy it reserves an identity in
// SYNCDBGUID (committed before the backup, so the copy finds its own row), then one backup of
// the whole database is packed per copy with its settings file into an initial sync file that
// the transfer delivers (TSyncExportIBDis). InterBase/Firebird single-agency databases only.
//
// PreProcess connects as SYSDBA and refuses, each with a logged error that raises: no new
// copies (64), an unsupported database (65), an unreachable service manager (125), a missing
// server password (66), a database that is not sync enabled (17), not activated (18), not the
// primary (67), active unresolved items (68), copies that have not confirmed their
// online-edition status (118), a bad interface-ID default (37), excluded card data from an
// unencrypted database (38), a check-value mismatch (111) and rows whose CREATE_DBGUIDNO names
// no identity (71); the failure is also reported to the transfer.
class TInitialSyncOutController : public TSyncBaseDBController {
public:
  explicit TInitialSyncOutController(TCustomSync* aParent);
  ~TInitialSyncOutController() override;
  QString GetActionName() const override;

  // Runs in every round of bringing skipped change-log rows forward, between re-logging and
  // deleting them (tests commit a late row at the worst moment).
  void SetAfterRelogForTest(std::function<void()> hook) { FAfterRelog = std::move(hook); }

protected:
  void PreProcess() override;
  void Process() override;
  void PostProcess() override;
  void AddOverallProgressIndicators(QStringList& list) override;

private:
  TInitialSyncOutParams& OutParams();
  TdmSyncInitialOut& InitialOutDM();
  void ValidateDatabase();
  void ValidateKeys();
  int StartLogNo();
  void AddNewGUIDs();

  std::function<void()> FAfterRelog;
};

// The Initial Sync Out of the desktop mode, which also keeps the settings of the scheduled task
// it offers to create afterwards; the operation itself is unchanged.
class TInitialSyncOutVellController : public TInitialSyncOutController {
public:
  using TInitialSyncOutController::TInitialSyncOutController;
  TTaskParams* TaskParams() const { return FTaskParams; }
  // Not owned.
  void SetTaskParams(TTaskParams* value) { FTaskParams = value; }

private:
  TTaskParams* FTaskParams = nullptr;
};

}  // namespace qvpsync
