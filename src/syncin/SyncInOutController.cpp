/*
 * Holds the settings of a combined Sync In and Sync Out run and runs the two as child controllers.
 * The params object owns one settings object for each part, and the controller hands each child
 * its own settings together with this controller's database info and transfer method.
 */
#include "syncin/SyncInOutController.h"

#include "framework/ProcessParams.h"
#include "syncin/SyncInController.h"
#include "syncin/SyncInParams.h"
#include "syncout/SyncOutController.h"
#include "syncout/SyncOutParams.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

// Both part settings are created with the same parent as this object.
TSyncInOutParams::TSyncInOutParams(TCustomSync* aParent)
    : TSyncBaseParams(aParent),
      FSyncOutParams(CreateSync<TSyncOutParams>(aParent)),
      FSyncInParams(CreateSync<TSyncInParams>(aParent)) {}

TSyncInOutParams::~TSyncInOutParams() = default;

QString TSyncInOutParams::GetActionName() const {
  return u"SYNCINOUT"_s;
}

void TSyncInOutParams::SetSyncCheckValEnabled(bool value) {
  TSyncBaseParams::SetSyncCheckValEnabled(value);
  FSyncOutParams->SetSyncCheckValEnabled(value);
  FSyncInParams->SetSyncCheckValEnabled(value);
}

// Counting the list before and after lets the result reflect only the errors added by these
// checks, so the caller may pass a list that already holds other errors.
bool TSyncInOutParams::SettingsAreValid(QStringList& errors) {
  const qsizetype before = errors.size();
  TSyncBaseParams::SettingsAreValid(errors);
  if (FSyncOutParams->SettingsAreValid(errors))
    FSyncInParams->SettingsAreValid(errors);
  return errors.size() == before;
}

QString TSyncInOutController::GetActionName() const {
  return u"SYNCINOUT"_s;
}

void TSyncInOutController::Process() {
  TBaseSyncInOutController::Process();
  // The reference form of dynamic_cast throws std::bad_cast when the settings are not a
  // TSyncInOutParams.
  auto& params = dynamic_cast<TSyncInOutParams&>(*ControllerParams().SyncParams());
  {
    auto syncIn = CreateSync<TSyncInController>(this);
    syncIn->SetControllerParams(&params.SyncInParams(), DBInfo(), TransferMethod());
    // With raise-on-error set, a failing child throws out of Process rather than only reporting
    // failure.
    syncIn->SetRaiseOnError(true);
    syncIn->Execute();
    SetProcessSuccessful(syncIn->ProcessSuccessful());
  }
  auto syncOut = CreateSync<TSyncOutController>(this);
  syncOut->SetControllerParams(&params.SyncOutParams(), DBInfo(), TransferMethod());
  syncOut->SetRaiseOnError(true);
  syncOut->Execute();
  // The run counts as successful when either part succeeded: Sync In's result, stored above, is
  // combined with Sync Out's by a logical or.
  SetProcessSuccessful(ProcessSuccessful() || syncOut->ProcessSuccessful());
}

}  // namespace qvpsync
