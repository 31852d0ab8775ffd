#pragma once

#include <memory>

#include "framework/SyncBaseDBController.h"

namespace qvpsync {

class TSyncInApplier;

// What Sync In shares with the operations that retry unresolved records: the record engine of the
// run (table objects, identity cache, counters of the current file), made on first use while the
// database is connected with an open transaction.
class TSyncBaseInController : public TBaseSyncInOutController {
public:
  explicit TSyncBaseInController(TCustomSync* aParent);
  ~TSyncBaseInController() override;

  TSyncInApplier& Applier();
  // Forgets the engine (its prepared statements belong to the connection it was made on).
  void FreeApplier();

  int TotalUnresCount() const { return FTotalUnresCount; }

protected:
  int FTotalUnresCount = 0;

private:
  std::unique_ptr<TSyncInApplier> FApplier;
};

}  // namespace qvpsync
