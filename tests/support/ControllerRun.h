#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "framework/BaseSyncTransfer.h"
#include "framework/SyncBaseController.h"
#include "log/SyncLog.h"
#include "support/Fakes.h"

namespace qvpsync::test {

// What one controller run left in its run log.
struct TControllerRun {
  int ErrorCode = 0;  // the last numbered error (0: none)
  int InfoCode = 0;   // the last numbered notice or warning
  QStringList Messages;
  bool Contains(const QString& text) const { return Messages.filter(text).size() > 0; }
};

// Runs a controller of class TController over params, db and transfer under a fresh run log of
// env (the transfer writes to it too), and frees the controller before it returns.
template <class TController>
TControllerRun RunController(TLogTestEnvironment& env, TSyncBaseParams& params, TSyncBaseDB& db,
                             TBaseSyncTransfer* transfer = nullptr) {
  TControllerRun run;
  std::unique_ptr<TSyncLog> log = env.MakeLog();
  log->SetOnLogChange([&run](TEventLevel, const QString& text) { run.Messages << text; });
  if (transfer)
    transfer->SetLog(log.get());
  auto controller = CreateSync<TController>(nullptr);
  controller->SetLog(log.get());
  controller->SetControllerParams(&params, &db, transfer);
  controller->Execute();
  controller.reset();
  if (transfer)
    transfer->SetLog(nullptr);
  run.ErrorCode = log->ErrorCode();
  run.InfoCode = log->InfoCode();
  return run;
}

}  // namespace qvpsync::test
