#pragma once

#include <QString>
#include <memory>

#include "framework/SyncBaseDBController.h"
#include "framework/SyncBaseParams.h"

namespace qvpsync {

class TInitialSyncOutParams;
class TSyncActivateParams;

// Settings of activation followed by Initial Sync Out: the two parts, created with the same
// parent as the composite and owned by it.
class TSyncActISOParams : public TSyncBaseParams {
public:
  explicit TSyncActISOParams(TCustomSync* aParent);
  ~TSyncActISOParams() override;
  QString GetActionName() const override;

  TInitialSyncOutParams& InitialSyncOutParams() const { return *FInitialSyncOutParams; }
  TSyncActivateParams& SyncActivateParams() const { return *FSyncActivateParams; }
  // Sets it on both parts as well.
  void SetSyncCheckValEnabled(bool value) override;

  // The Initial Sync Out settings, and only when they are valid the activation settings; then
  // "Destination Database Name is My Database Name" for every new database named like the title.
  bool SettingsAreValid(QStringList& errors) override;

private:
  std::unique_ptr<TInitialSyncOutParams> FInitialSyncOutParams;
  std::unique_ptr<TSyncActivateParams> FSyncActivateParams;
};

// Activates a database and seeds its first copies in one run: the activation controller, then
// the Initial Sync Out controller, both children of this one (one connection, one metadata). A
// failed activation raises out of its run, so no copy is seeded. Started by the desktop mode.
class TSyncActISOController : public TSyncBaseDBController {
public:
  using TSyncBaseDBController::TSyncBaseDBController;
  QString GetActionName() const override;

protected:
  void Process() override;
  // The activation's four indicators, then Initial Sync Out's five.
  void AddOverallProgressIndicators(QStringList& list) override;

private:
  TSyncActISOParams& Params();
};

}  // namespace qvpsync
