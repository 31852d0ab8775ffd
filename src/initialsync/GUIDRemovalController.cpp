/*
 * Runs GUID removal in three phases. PreProcess connects as SYSDBA, refreshes the database info
 * and validates it, then decides whether the number names an active copy to deactivate or an
 * inactive one with bookkeeping left (FFinishing). Its transaction stays open, and Process commits
 * it on either path: Process either finishes the bookkeeping or deactivates the identity and
 * adjusts the online-edition marks in one transaction. ClearVerSchedule and RenewCheckValWhenAlone
 * each reconnect as SYNCUSER in a transaction of their own. Each failure marks the transaction
 * failed before it is rolled back or the connection closed.
 */
#include "initialsync/GUIDRemovalController.h"

#include <QDateTime>
#include <algorithm>

#include "Databases/DatabaseInfo.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/SyncLists.h"
#include "framework/ProcessParams.h"
#include "log/BaseLog.h"
#include "platform/Clock.h"
#include "schema/dmMaintenance.h"
#include "schema/dmSyncLogging.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

const QString ConnectingStatus = u"Connecting to Database"_s;
const QString ValidatingStatus = u"Validating Database"_s;
const QString FinishingStatus = u"Finishing Process"_s;
const QString BelowOne = u"GUID No must be greater than 1"_s;
const QString IsPrimary = u"GUID No cannot be the primary (1)."_s;

// The synchronized-table number of AGENCY_VERSCHEDULE.
constexpr int AgencyVerScheduleTableIdNo = 148;

}  // namespace

QString TGUIDRemovalParams::GetActionName() const {
  return u"GUID REMOVER"_s;
}

// Checked at assignment: 0 or -3 give the first message, 1 gives the second.
void TGUIDRemovalParams::SetGUIDNoToRemove(int value) {
  if (value < 1)
    throw Exception(BelowOne);
  if (value == 1)
    throw Exception(IsPrimary);
  FGUIDNoToRemove = value;
}

bool TGUIDRemovalParams::SettingsAreValid(QStringList& errors) {
  // Validity depends only on what this call appends, so errors already in the list do not make the
  // result false.
  const qsizetype before = errors.size();
  TSyncBaseParams::SettingsAreValid(errors);
  if (FGUIDNoToRemove < 1)
    errors.append(BelowOne);
  else if (FGUIDNoToRemove == 1)
    errors.append(IsPrimary);
  return errors.size() == before;
}

TGUIDRemovalController::TGUIDRemovalController(TCustomSync* aParent)
    : TSyncBaseDBController(aParent) {}

TGUIDRemovalController::~TGUIDRemovalController() = default;

QString TGUIDRemovalController::GetActionName() const {
  return u"GUID REMOVER"_s;
}

void TGUIDRemovalController::AddOverallProgressIndicators(QStringList& list) {
  TSyncBaseDBController::AddOverallProgressIndicators(list);
  list << ConnectingStatus << ValidatingStatus << FinishingStatus;
}

TGUIDRemovalParams& TGUIDRemovalController::RemovalParams() {
  // Throws when the controller was given a parameter object of another class.
  auto* params = dynamic_cast<TGUIDRemovalParams*>(ControllerParams().SyncParams());
  if (!params)
    throw EDeveloperException(u"TGUIDRemovalController needs TGUIDRemovalParams"_s);
  return *params;
}

void TGUIDRemovalController::PreProcess() {
  TSyncBaseDBController::PreProcess();
  if (!DBInfo())
    throw EDeveloperException(u"DBInfo must be assigned before GUID removal"_s);
  SetStatus(ConnectingStatus);
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  // On success the transaction started here stays open for Process to commit.
  try {
    connection.ConnectAsSYSDBA();
    connection.StartTransaction();
    TSyncBaseDB& db = *DBInfo();
    db.RefreshInfo(GetdmFactory().dmSyncInfo(), connection.GetAgencyNo());
    SetStatus(ValidatingStatus);
    if (!db.IsSyncEnabled())
      RaiseError(MsgNoSyncNotEnabled, u"Database is not sync enabled."_s);
    if (!db.IsSyncActivated())
      RaiseError(MsgNoSyncNotActivated, u"Database is not sync activated."_s);
    if (!db.MyGUIDInfo()->IsPrimary())
      RaiseError(GUIDRemovalNotPrimaryMsgNo, u"Database is not primary."_s);
    QStringList reasons;
    if (!RemovalParams().SettingsAreValid(reasons))
      RaiseError(GUIDRemovalSettingsMsgNo, reasons.join(u"\r\n"_s));
    const int guidNo = RemovalParams().GUIDNoToRemove();
    const int index = db.GuidList().IndexOfGuidNo(guidNo);
    // Null when the number is not in the group's list. Membership of ActiveGUIDList is then tested
    // by pointer identity with this GuidList entry.
    const TSyncGuidItem* target = index >= 0 ? &db.GuidList().Guids(index) : nullptr;
    const bool active = std::any_of(db.ActiveGUIDList().begin(), db.ActiveGUIDList().end(),
                                    [&](const TSyncGuidItem* item) { return item == target; });
    // Finishing needs a known identity that is inactive, is not this database's own and has
    // bookkeeping left. E.g. number 4, inactive but still marked, with no other active
    // online-edition copy, gives true; an unknown number 9 gives false and the 115 error below.
    FFinishing = target && target != db.MyGUIDInfo() && !active && BookkeepingLeft(*target);
    // Only an active number (a normal removal) or a finishing run goes on; everything else is
    // refused.
    if (!active && !FFinishing)
      RaiseError(GUIDRemovalNotActiveMsgNo,
                 FormatMsg(u"An Active GUID with a GUID No of %1 does not exist."_s,
                           QString::number(guidNo)));
  } catch (...) {
    connection.MarkTransactionFailed();
    connection.Disconnect();
    throw;
  }
}

void TGUIDRemovalController::Process() {
  TSyncBaseDBController::Process();
  TSyncBaseDB& db = *DBInfo();
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  const int guidNo = RemovalParams().GUIDNoToRemove();
  // PreProcess already proved that the number is in GuidList, so the index is valid here.
  const TSyncGuidItem& removed = db.GuidList().Guids(db.GuidList().IndexOfGuidNo(guidNo));
  FRemoveGUIDIsQVO = removed.IsQVO();
  FIsQVOActive = false;
  // FIsQVOActive is true when any other active copy is an online-edition one.
  for (const TSyncGuidItem* item : db.ActiveGUIDList())
    if (item->IsQVO() && item->GuidNo() != guidNo)
      FIsQVOActive = true;
  // The reset happens only in a single-agency group where the removed copy is the last active
  // online-edition copy.
  const bool resetQVO = !db.IsMultiAgencyDB() && FRemoveGUIDIsQVO && !FIsQVOActive;

  TdmMaintenance& maintenance = *dmMaintenance(GetdmFactory());
  // The finishing path commits PreProcess's transaction and repeats only the last steps;
  // ClearVerSchedule clears the mark in its own transaction.
  if (FFinishing) {
    if (Log())
      Log()->AddInformation(ActionName(), FormatMsg(u"Finishing the removal of GUID No %1"_s,
                                                    QString::number(guidNo)));
    connection.CommitTransaction();
    ClearVerSchedule();
    RenewCheckValWhenAlone();
    SetProcessSuccessful(true);
    return;
  }
  if (Log())
    Log()->AddInformation(ActionName(),
                          FormatMsg(u"Deactivating GUID No %1"_s, QString::number(guidNo)));
  try {
    // The deactivation and any mark updates share one transaction, so a failure in any of them
    // undoes them all.
    maintenance.DeactivateGUID(AgencyNo(), guidNo);
    // Nothing else is left to do for a removed online-edition copy when another one stays.
    if (FRemoveGUIDIsQVO && !resetQVO && !db.IsMultiAgencyDB())
      maintenance.UpdateGUIDIsQVO(AgencyNo(), guidNo);
    if (resetQVO) {
      // A failed reset is raised as 114 with the data layer's message, and the outer handler then
      // rolls back the deactivation as well.
      try {
        maintenance.UpdateAllActiveIsQVOToUnknown(AgencyNo());
      } catch (const std::exception& e) {
        RaiseError(GUIDRemovalQVOUpdateMsgNo,
                   FormatMsg(u"Update to \"Is QVO\" flag on all active GUIDs failed.  Error "
                             u"Message: %1"_s,
                             ExceptionMessage(e)));
      }
    }
    connection.CommitTransaction();
  } catch (...) {
    connection.MarkTransactionFailed();
    connection.RollbackTransaction();
    throw;
  }
  // Runs only after the commit, so the deactivation stays even if clearing fails; the mark left on
  // the removed identity lets a later run finish through FFinishing.
  if (resetQVO)
    ClearVerSchedule();
  RenewCheckValWhenAlone();
  SetProcessSuccessful(true);
}

bool TGUIDRemovalController::BookkeepingLeft(const TSyncGuidItem& target) {
  TSyncBaseDB& db = *DBInfo();
  // A multi-agency group or an unmarked identity has nothing left; otherwise bookkeeping is left
  // only when no active copy carries the mark.
  if (db.IsMultiAgencyDB() || !target.IsQVO())
    return false;
  return std::none_of(db.ActiveGUIDList().begin(), db.ActiveGUIDList().end(),
                      [](const TSyncGuidItem* item) { return item->IsQVO(); });
}

// As SYNCUSER, empties AGENCY_VERSCHEDULE, logs a "D" change for AgencyVerScheduleTableIdNo with
// the removed number and clears the removed identity's mark, all in one transaction. Clearing the
// mark last is what tells a later run that the bookkeeping is done.
void TGUIDRemovalController::ClearVerSchedule() {
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  const int guidNo = RemovalParams().GUIDNoToRemove();
  try {
    connection.ConnectAsSYNCUSER();
    connection.StartTransaction();
    if (Log())
      Log()->AddInformation(ActionName(), u"Clearing AGENCY_VERSCHEDULE table..."_s);
    dmMaintenance(GetdmFactory())->ClearAGENCY_VERSCHEDULE(AgencyNo());
    dmSyncLogging(GetdmFactory())
        ->PushIntoSyncChangeLog(AgencyNo(), AgencyVerScheduleTableIdNo, {},
                                Clock().NowUtc().toLocalTime(), guidNo, {}, u"SYNCUSER"_s, u"D"_s,
                                guidNo);
    // The bookkeeping of the removed online-edition copy is complete.
    dmMaintenance(GetdmFactory())->UpdateGUIDIsQVO(AgencyNo(), guidNo);
    connection.CommitTransaction();
  } catch (...) {
    connection.MarkTransactionFailed();
    connection.Disconnect();
    throw;
  }
}

void TGUIDRemovalController::RenewCheckValWhenAlone() {
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  TSyncBaseDB& db = *DBInfo();
  bool alone = false;
  try {
    connection.ConnectAsSYNCUSER();
    connection.StartTransaction();
    db.RefreshInfo(GetdmFactory().dmSyncInfo(), connection.GetAgencyNo());
    // Uses the freshly refreshed state: alone means no active copy remains and this database's own
    // identity is known.
    alone = db.ActiveGUIDList().empty() && db.MyGUIDInfo();
    connection.CommitTransaction();
  } catch (...) {
    connection.MarkTransactionFailed();
    connection.Disconnect();
    throw;
  }
  if (alone) {
    const QString myGuid = db.MyGUIDInfo()->Guid();
    // The new check value is written outside the refresh transaction, which was committed above.
    CommitWithNewSyncCheckVal([&](TdmMaintenance& maintenance) {
      return maintenance.InsertNewSyncCheckVal(AgencyNo(), db.DBPath(), myGuid);
    });
  }
  // Disconnects whether or not a check value was renewed.
  connection.Disconnect();
}

void TGUIDRemovalController::PostProcess() {
  TSyncBaseDBController::PostProcess();
  SetStatus(FinishingStatus);
  // PreProcess throws before connecting when DBInfo is unassigned, so only an assigned DBInfo can
  // have a connection to close.
  if (DBInfo())
    GetdmFactory().ConnectionDM().Disconnect();
}

}  // namespace qvpsync
