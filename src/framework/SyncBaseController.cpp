#include "framework/SyncBaseController.h"

#include <exception>

#include "base/Exception.h"
#include "log/BaseLog.h"
#include "platform/Clock.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

constexpr int UnexpectedFailureMsgNo = 10;

}  // namespace

TSyncBaseController::~TSyncBaseController() = default;

void TSyncBaseController::AfterCreated() {
  TCustomSync::AfterCreated();
  auto* parentController = dynamic_cast<TSyncBaseController*>(Parent());
  if (!parentController)
    return;
  if (!FClock)
    FClock = parentController->FClock;
  if (const TProcessParams* parentParams = parentController->FindControllerParams()) {
    TProcessParams& own = ControllerParams();
    own.SetDBInfo(parentParams->DBInfo());
    own.SetSyncParams(parentParams->SyncParams());
    own.SetTransferMethod(parentParams->TransferMethod());
  }
}

IClock& TSyncBaseController::Clock() const {
  return FClock ? *FClock : SystemClock();
}

TProcessParams& TSyncBaseController::ControllerParams() {
  if (!FControllerParams)
    FControllerParams = CreateSync<TProcessParams>(this);
  return *FControllerParams;
}

void TSyncBaseController::SetControllerParams(TSyncBaseParams* syncParams, TSyncBaseDB* dbInfo,
                                              TBaseSyncTransfer* transferMethod) {
  TProcessParams& params = ControllerParams();
  params.SetSyncParams(syncParams);
  params.SetDBInfo(dbInfo);
  params.SetTransferMethod(transferMethod);
}

void TSyncBaseController::SetLog(TBaseLog* log) {
  TCustomSync::SetLog(log);
  ControllerParams().SetLog(log);
}

void TSyncBaseController::GetOverallProgressIndicators(QStringList& list) {
  list.clear();
  AddOverallProgressIndicators(list);
}

void TSyncBaseController::PreProcess() {}

void TSyncBaseController::Process() {
  SetProcessSuccessful(false);
}

void TSyncBaseController::PostProcess() {}

void TSyncBaseController::AddOverallProgressIndicators(QStringList& list) {
  Q_UNUSED(list);
}

void TSyncBaseController::LogPhase(const QString& text) {
  if (TBaseLog* log = Log())
    log->AddInformation(ActionName(), text, 0);
}

void TSyncBaseController::LogUnexpectedFailure(const std::exception& failure) {
  TBaseLog* log = Log();
  if (!log)
    return;
  const auto* own = dynamic_cast<const Exception*>(&failure);
  const QString message = own ? own->Message() : QString::fromLocal8Bit(failure.what());
  try {
    log->AddError(ClassName(), message, UnexpectedFailureMsgNo);
  } catch (const EInOutError&) {
    // The log has set the error code and written the reason to the error output; the run still
    // ends with this failure's number.
  }
}

void TSyncBaseController::Execute() {
  std::exception_ptr failure;
  try {
    LogPhase(u"PreProcess Start"_s);
    PreProcess();
    LogPhase(u"PreProcess End"_s);
    LogPhase(u"Process Start"_s);
    Process();
    LogPhase(u"Process End"_s);
  } catch (...) {
    failure = std::current_exception();
  }
  // Deviation: an entry of the PostProcess phase that cannot be written (the reason is already on
  // the error output) neither skips PostProcess nor replaces an earlier failure, so what the
  // operation opened is still released and the run ends with the failure's own number.
  try {
    LogPhase(u"PostProcess Start"_s);
  } catch (const EInOutError&) {
    if (!failure)
      failure = std::current_exception();
  }
  bool postProcessed = false;
  try {
    PostProcess();
    postProcessed = true;
  } catch (...) {
    failure = std::current_exception();  // a failure of PostProcess replaces the earlier one
  }
  if (postProcessed) {
    try {
      LogPhase(u"PostProcess End"_s);
    } catch (const EInOutError&) {
      if (!failure)
        failure = std::current_exception();
    }
  }
  if (!failure)
    return;
  try {
    std::rethrow_exception(failure);
  } catch (const ELogExceptionError&) {
    // Logged with its own number when it was raised.
  } catch (const std::exception& e) {
    LogUnexpectedFailure(e);
  }
  // Anything that is not a std::exception left the catch clauses above unchanged.
  if (FRaiseOnError)
    std::rethrow_exception(failure);
}

}  // namespace qvpsync
