/*
 * Combines two operations into one run. The params object owns one set of settings for each part
 * and forwards the shared check switch to both. The controller runs the activation controller and
 * then the Initial Sync Out controller, each with its own part of the settings and with the
 * composite's database and transfer.
 */
#include "initialsync/SyncActISOController.h"

#include "base/Exception.h"
#include "framework/ProcessParams.h"
#include "initialsync/InitialSyncOutController.h"
#include "initialsync/InitialSyncOutParams.h"
#include "initialsync/SyncActivateController.h"
#include "initialsync/SyncActivateParams.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncActISOParams::TSyncActISOParams(TCustomSync* aParent)
    : TSyncBaseParams(aParent),
      FInitialSyncOutParams(CreateSync<TInitialSyncOutParams>(aParent)),
      FSyncActivateParams(CreateSync<TSyncActivateParams>(aParent)) {}

TSyncActISOParams::~TSyncActISOParams() = default;

QString TSyncActISOParams::GetActionName() const {
  return u"SYNCACT_ISO"_s;
}

void TSyncActISOParams::SetSyncCheckValEnabled(bool value) {
  TSyncBaseParams::SetSyncCheckValEnabled(value);
  FInitialSyncOutParams->SetSyncCheckValEnabled(value);
  FSyncActivateParams->SetSyncCheckValEnabled(value);
}

bool TSyncActISOParams::SettingsAreValid(QStringList& errors) {
  const qsizetype before = errors.size();
  // Activation settings are checked only when Initial Sync Out's settings pass, but the name clash
  // check below runs either way.
  if (FInitialSyncOutParams->SettingsAreValid(errors))
    FSyncActivateParams->SettingsAreValid(errors);
  for (const auto& newDb : FInitialSyncOutParams->NewISODatabases())
    if (newDb->DatabaseName() == FSyncActivateParams->DBTitle())
      errors.append(u"Destination Database Name is My Database Name"_s);
  return errors.size() == before;
}

QString TSyncActISOController::GetActionName() const {
  return u"SYNCACT_ISO"_s;
}

TSyncActISOParams& TSyncActISOController::Params() {
  auto* params = dynamic_cast<TSyncActISOParams*>(ControllerParams().SyncParams());
  if (!params)
    throw EDeveloperException(u"TSyncActISOController needs TSyncActISOParams"_s);
  return *params;
}

void TSyncActISOController::AddOverallProgressIndicators(QStringList& list) {
  TSyncBaseDBController::AddOverallProgressIndicators(list);
  list << u"Connecting to Database"_s << u"Validating Database"_s << u"Sync Activating Tables..."_s
       << u"Finishing Process"_s << u"Connecting to Database"_s << u"Validating Database"_s
       << u"Adding New GUID"_s << u"Exporting Database"_s << u"Finishing Process"_s;
}

void TSyncActISOController::Process() {
  TSyncBaseDBController::Process();
  TSyncActISOParams& params = Params();
  TProcessParams& own = ControllerParams();
  {
    auto activate = CreateSync<TSyncActivateController>(this);
    activate->SetControllerParams(&params.SyncActivateParams(), own.DBInfo(), own.TransferMethod());
    // With RaiseOnError a failed activation throws out of Process, so the seeding below never runs
    // and success is not set.
    activate->SetRaiseOnError(true);
    activate->Execute();
  }
  {
    auto seed = CreateSync<TInitialSyncOutController>(this);
    seed->SetControllerParams(&params.InitialSyncOutParams(), own.DBInfo(), own.TransferMethod());
    seed->SetRaiseOnError(true);
    seed->Execute();
  }
  // Reached only when both children ran without raising.
  SetProcessSuccessful(true);
}

}  // namespace qvpsync
