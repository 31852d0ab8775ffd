/*
 * Keeps one record engine per controller, made on the first request from the controller's factory,
 * metadata, database and log, and dropped by FreeApplier so that the next request builds a fresh
 * one.
 */
#include "syncin/SyncBaseInController.h"

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "framework/ProcessParams.h"
#include "syncin/SyncInApplier.h"
#include "syncin/SyncInParams.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncBaseInController::TSyncBaseInController(TCustomSync* aParent)
    : TBaseSyncInOutController(aParent) {}

TSyncBaseInController::~TSyncBaseInController() = default;

TSyncInApplier& TSyncBaseInController::Applier() {
  if (!FApplier) {
    if (!DBInfo())
      throw EDeveloperException(u"DBInfo must be assigned before records are applied"_s);
    // Without Sync In parameters the engine's identity cache gets 100000 entries.
    const auto* params = dynamic_cast<const TSyncBaseInParams*>(ControllerParams().SyncParams());
    FApplier = std::make_unique<TSyncInApplier>(GetdmFactory(), GetMetaData(), *DBInfo(), Log(),
                                                params ? params->VPKCacheSize() : 100000);
  }
  return *FApplier;
}

void TSyncBaseInController::FreeApplier() {
  FApplier.reset();
}

}  // namespace qvpsync
