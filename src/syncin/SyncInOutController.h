#pragma once

#include <memory>

#include "framework/SyncBaseDBController.h"
#include "framework/SyncBaseParams.h"

namespace qvpsync {

class TSyncInParams;
class TSyncOutParams;

// Settings of Sync In followed by Sync Out in one run: one object for each part, owned here.
class TSyncInOutParams : public TSyncBaseParams {
public:
  explicit TSyncInOutParams(TCustomSync* aParent);
  ~TSyncInOutParams() override;
  QString GetActionName() const override;

  TSyncOutParams& SyncOutParams() { return *FSyncOutParams; }
  TSyncInParams& SyncInParams() { return *FSyncInParams; }
  const TSyncOutParams& SyncOutParams() const { return *FSyncOutParams; }
  const TSyncInParams& SyncInParams() const { return *FSyncInParams; }

  // Passed on to both parts.
  void SetSyncCheckValEnabled(bool value) override;
  // The base checks, then Sync Out's; Sync In's only when Sync Out's passed.
  bool SettingsAreValid(QStringList& errors) override;

private:
  std::unique_ptr<TSyncOutParams> FSyncOutParams;
  std::unique_ptr<TSyncInParams> FSyncInParams;
};

// Sync In, then Sync Out, as children on this controller's one connection. A Sync In that fails
// stops the run before anything is sent.
class TSyncInOutController : public TBaseSyncInOutController {
public:
  using TBaseSyncInOutController::TBaseSyncInOutController;
  QString GetActionName() const override;

protected:
  void Process() override;
};

}  // namespace qvpsync
