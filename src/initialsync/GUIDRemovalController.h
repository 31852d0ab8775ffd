#pragma once

#include <QString>

#include "framework/SyncBaseDBController.h"
#include "framework/SyncBaseParams.h"

namespace qvpsync {

class TSyncGuidItem;

// Message numbers of GUID removal.
inline constexpr int GUIDRemovalNotPrimaryMsgNo = 67;
inline constexpr int GUIDRemovalQVOUpdateMsgNo = 114;
inline constexpr int GUIDRemovalNotActiveMsgNo = 115;
inline constexpr int GUIDRemovalSettingsMsgNo = 116;

// Settings of GUID removal: the number of the copy to take out of the group.
class TGUIDRemovalParams : public TSyncBaseParams {
public:
  using TSyncBaseParams::TSyncBaseParams;
  QString GetActionName() const override;

  int GUIDNoToRemove() const { return FGUIDNoToRemove; }
  // Throws Exception "GUID No must be greater than 1" below 1 and "GUID No cannot be the
  // primary (1)." for 1.
  void SetGUIDNoToRemove(int value);
  bool SettingsAreValid(QStringList& errors) override;

private:
  int FGUIDNoToRemove = 0;
};

// GUID removal, run on the primary: the copy's identity becomes inactive and its unresolved
// items retired; when the removed copy was the group's only online-edition copy of a
// single-agency primary, every remaining copy must confirm its status again, AGENCY_VERSCHEDULE
// is emptied and the clearing is logged for the copies; with no active copy left the primary
// gets a new check value.
//
// The deactivation is committed first. Deviation: the removed copy's online-edition mark (ISQVO)
// is cleared once its bookkeeping is complete, in the transaction of its last step, so that a run
// that failed part-way can be told from the database: a run for an inactive identity that still
// carries the mark (and no other active online-edition copy) finishes that bookkeeping, without
// deactivating, resetting or retiring anything again; any other inactive or unknown number is
// refused with 115.
class TGUIDRemovalController : public TSyncBaseDBController {
public:
  explicit TGUIDRemovalController(TCustomSync* aParent);
  ~TGUIDRemovalController() override;
  QString GetActionName() const override;

protected:
  void PreProcess() override;
  void Process() override;
  void PostProcess() override;
  void AddOverallProgressIndicators(QStringList& list) override;

private:
  TGUIDRemovalParams& RemovalParams();
  // Whether an inactive identity still has the bookkeeping of a failed removal left: it carries
  // the online-edition mark of a single-agency group in which no other active copy does.
  bool BookkeepingLeft(const TSyncGuidItem& target);
  void ClearVerSchedule();
  void RenewCheckValWhenAlone();

  bool FRemoveGUIDIsQVO = false;
  bool FIsQVOActive = false;
  // The identity is inactive already and only the bookkeeping of a failed run is left.
  bool FFinishing = false;
};

}  // namespace qvpsync
