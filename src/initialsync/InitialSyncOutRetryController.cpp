/*
 * Runs the retry in three phases: PreProcess connects and validates, Process resends inside one
 * database transaction, and PostProcess disconnects. The validator loaded from the retry file in
 * ValidateDatabase is shared state. Resend later reads the target identity number and the last
 * change-log number from it, so ValidateDatabase must have run first.
 */
#include "initialsync/InitialSyncOutRetryController.h"

#include "Databases/DatabaseInfo.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/SyncLists.h"
#include "framework/BaseSyncTransfer.h"
#include "framework/ProcessParams.h"
#include "initialsync/InitialSyncDelivery.h"
#include "initialsync/InitialSyncInController.h"
#include "initialsync/InitialSyncOutController.h"
#include "initialsync/InitialSyncOutExternalItem.h"
#include "initialsync/InitialSyncOutRetryParams.h"
#include "initialsync/SyncExportFileValidator.h"
#include "initialsync/dmSyncInitialOut.h"
#include "log/BaseLog.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// These four texts are the status shown in each phase, in this order, and also the overall
// progress indicators.
const QString ConnectingStatus = u"Connecting to Database"_s;
const QString ValidatingStatus = u"Validating Database"_s;
const QString ExportingStatus = u"Exporting Database"_s;
const QString FinishingStatus = u"Finishing Process"_s;

}  // namespace

TInitialSyncOutRetryController::TInitialSyncOutRetryController(TCustomSync* aParent)
    : TSyncBaseDBController(aParent), FValidator(std::make_unique<TSyncExportFileValidator>()) {}

TInitialSyncOutRetryController::~TInitialSyncOutRetryController() = default;

QString TInitialSyncOutRetryController::GetActionName() const {
  return u"INITIALSYNCOUTRETRY"_s;
}

void TInitialSyncOutRetryController::AddOverallProgressIndicators(QStringList& list) {
  TSyncBaseDBController::AddOverallProgressIndicators(list);
  list << ConnectingStatus << ValidatingStatus << ExportingStatus << FinishingStatus;
}

TInitialSyncOutRetryParams& TInitialSyncOutRetryController::RetryParams() {
  // The parameters are held as the base type; a run set up with any other kind is a programming
  // error and throws EDeveloperException.
  auto* params = dynamic_cast<TInitialSyncOutRetryParams*>(ControllerParams().SyncParams());
  if (!params)
    throw EDeveloperException(u"TInitialSyncOutRetryController needs TInitialSyncOutRetryParams"_s);
  return *params;
}

void TInitialSyncOutRetryController::PreProcess() {
  TSyncBaseDBController::PreProcess();
  if (!DBInfo())
    throw EDeveloperException(u"DBInfo must be assigned before Initial Sync Out Retry"_s);
  SetStatus(ConnectingStatus);
  // Validation runs inside the connect callback, so the transfer is marked connected only after
  // every check has passed; a raised error leaves it unconnected.
  ConnectRefreshAndCheck([this] {
    SetStatus(ValidatingStatus);
    ValidateDatabase();
    if (TBaseSyncTransfer* transfer = TransferMethod())
      transfer->SetConnected(true);
  });
}

void TInitialSyncOutRetryController::ValidateDatabase() {
  TSyncBaseDB& db = *DBInfo();
  if (!db.IsSyncEnabled())
    RaiseError(MsgNoSyncNotEnabled, u"Database is not sync enabled."_s);
  if (!db.IsSyncActivated())
    RaiseError(MsgNoSyncNotActivated, u"Database is not sync activated."_s);
  if (!db.MyGUIDInfo()->IsPrimary())
    RaiseError(ISONotPrimaryMsgNo, u"Database is not primary."_s);
  // The file is read on each run from FileNameDir; the checks compare its settings with this
  // database.
  FValidator->LoadFromFile(RetryParams().FileNameDir());
  QStringList reasons;
  // All reasons go into one error, joined with CR LF.
  if (!FValidator->ExportFileCommentValid(&db, reasons))
    RaiseError(ISIFileInvalidMsgNo, reasons.join(u"\r\n"_s));
}

bool TInitialSyncOutRetryController::Resend() {
  TSyncBaseDB& db = *DBInfo();
  const int guidNo = FValidator->ExportToGUIDInfo()->GuidNo();
  auto item = CreateSync<TInitialSyncOutRetryExternalItem>(this);
  try {
    item->SetDBInfo(&db);
    const int index = db.GuidList().IndexOfGuidNo(guidNo);
    item->SetToGUIDInfo(index < 0 ? nullptr : &db.GuidList().Guids(index));
    item->SetSyncFileName(RetryParams().FileNameDir());
    // The identity is reactivated before the send. If anything in this block throws, the catch
    // logs 103 and deactivates the identity again, returning false instead of raising.
    dmSyncInitialOut(GetdmFactory())
        ->UpdateSyncDBGUIDReactivate(AgencyNo(), guidNo, QString(), QString());
  } catch (const std::exception& e) {
    const QString reason = ExceptionMessage(e);
    if (Log())
      Log()->AddError(
          ActionName(),
          FormatMsg(u"Initial Sync Out Retry Failed.  Deactivating GUID.  Reason: %1"_s, reason),
          ISORetryFailedMsgNo);
    DeactivateSeededIdentity(*this, guidNo, reason, QString::fromUtf16(ISOErrorTitle));
    return false;
  }
  SetStatus(ExportingStatus);
  return DeliverInitialSyncFile(*this, *item, FValidator->LastSYNCLogNo());
}

void TInitialSyncOutRetryController::Process() {
  TSyncBaseDBController::Process();
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  try {
    const bool sent = Resend();
    // The transaction is committed even when the send failed, so a deactivation written on a
    // failure path is kept.
    connection.CommitTransaction();
    SetProcessSuccessful(sent);
  } catch (...) {
    // Only an exception escaping Resend rolls back; the transaction is marked failed first and the
    // exception is rethrown.
    connection.MarkTransactionFailed();
    connection.RollbackTransaction();
    throw;
  }
}

void TInitialSyncOutRetryController::PostProcess() {
  TSyncBaseDBController::PostProcess();
  SetStatus(FinishingStatus);
  if (TBaseSyncTransfer* transfer = TransferMethod())
    transfer->SetConnected(false);
  // The disconnect needs DBInfo, which may be unset at this point.
  if (DBInfo())
    GetdmFactory().ConnectionDM().Disconnect();
}

}  // namespace qvpsync
