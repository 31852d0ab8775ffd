#include "initialsync/SyncActivateController.h"

#include <QDate>

#include "Databases/DatabaseInfo.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "framework/ProcessParams.h"
#include "initialsync/NewDatabaseGUID.h"
#include "initialsync/SyncActivateParams.h"
#include "initialsync/dmSyncActivate.h"
#include "log/BaseLog.h"
#include "platform/DatabaseRunLock.h"
#include "schema/SyncMetadata.h"
#include "schema/dmGenerators.h"
#include "schema/dmMaintenance.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

const QString ConnectingStatus = u"Connecting to Database"_s;
const QString ValidatingStatus = u"Validating Database"_s;
const QString ActivatingStatus = u"Sync Activating Tables..."_s;
const QString FinishingStatus = u"Finishing Process"_s;

// The identity number of the primary of a new group.
constexpr int PrimaryGuidNo = 1;
// Synchronized tables from this number on get today's date as their modification time.
constexpr int FirstDatedTableIDNo = 110;

}  // namespace

TSyncActivateController::TSyncActivateController(TCustomSync* aParent)
    : TSyncBaseDBController(aParent) {}

TSyncActivateController::~TSyncActivateController() = default;

QString TSyncActivateController::GetActionName() const {
  return u"SYNCACTIVATE"_s;
}

void TSyncActivateController::AddOverallProgressIndicators(QStringList& list) {
  TSyncBaseDBController::AddOverallProgressIndicators(list);
  list << ConnectingStatus << ValidatingStatus << ActivatingStatus << FinishingStatus;
}

TSyncActivateParams& TSyncActivateController::ActivateParams() {
  auto* params = dynamic_cast<TSyncActivateParams*>(ControllerParams().SyncParams());
  if (!params)
    throw EDeveloperException(u"TSyncActivateController needs TSyncActivateParams"_s);
  return *params;
}

TdmSyncActivate& TSyncActivateController::ActivateDM() {
  TdmSyncActivate* dataModule = dmSyncActivate(GetdmFactory());
  if (!dataModule)
    throw Exception(FormatMsg(u"Sync Activation is not available for %1 databases."_s,
                              DBInfo()->DatabaseTypeName()));
  return *dataModule;
}

void TSyncActivateController::PreProcess() {
  TSyncBaseDBController::PreProcess();
  if (!DBInfo())
    throw EDeveloperException(u"DBInfo must be assigned before Sync Activation"_s);
  SetStatus(ConnectingStatus);
  ConnectRefreshAndCheck([this] {
    SetStatus(ValidatingStatus);
    ValidateDatabase();
  });
}

void TSyncActivateController::ValidateDatabase() {
  TSyncBaseDB& db = *DBInfo();
  if (!db.IsSyncEnabled())
    RaiseError(MsgNoSyncNotEnabled, u"Database is not sync enabled."_s);
  if (db.IsSyncActivated())
    RaiseError(ActivateAlreadyActivatedMsgNo, u"Database is sync activated already."_s);
  // Deviation: a centralized database opened without MYGUID reads as agency 0 and would pass an
  // agency test; AGENCY_GLOBAL tells whether the database is centralized.
  if (db.IsMultiAgencyDB() || GetdmFactory().ConnectionDM().IsMultiAgencyDatabase())
    RaiseError(ActivateCentralizedMsgNo, u"Sync-Activating a centralized database not allowed."_s);
  if (!db.InterfaceIDDefaultValid())
    RaiseError(ActivateInterfaceIDDefaultMsgNo, InterfaceIDDefaultMessage());
  if (ActivateParams().DBTitle().isEmpty())
    RaiseError(ActivateInvalidDatabaseNameMsgNo, u"Invalid Database Name"_s);
}

void TSyncActivateController::Process() {
  TSyncBaseDBController::Process();
  SetStatus(ActivatingStatus);
  // Deviation: the new identity gets its check value in the same transaction, so the database
  // and this machine agree from the first run on.
  CommitWithNewSyncCheckVal([&](TdmMaintenance& maintenance) {
    const QString newGuid = ActivateTables();
    return maintenance.InsertNewSyncCheckVal(AgencyNo(), DBInfo()->DBPath(), newGuid);
  });
}

QString TSyncActivateController::CreatePrimaryGUIDRecord() {
  const QString title = ActivateParams().DBTitle();
  const QString guid = NewDatabaseGUID(PrimaryGuidNo, title);
  try {
    ActivateDM().InsertIntoSyncDBGUID(AgencyNo(), PrimaryGuidNo, guid, title, QString(), true, true,
                                      DBInfo()->KordoCipherActive(), true);
  } catch (const std::exception& e) {
    if (Log())
      Log()->AddInformation(ActionName(), QString::fromUtf8(e.what()));
    RaiseError(ActivatePrimaryGUIDRecordMsgNo,
               u"Error While Creating Primary GUID Record.  Database maybe Sync De-Activated."_s);
  }
  return guid;
}

QString TSyncActivateController::ActivateTables() {
  const QString guid = CreatePrimaryGUIDRecord();
  const TSyncTableDefList& tables = GetMetaData().SyncTables();
  const qsizetype count = tables.Count();
  for (qsizetype i = 0; i < count; ++i) {
    const TSyncTableDef& table = tables.Item(i);
    SetStatus(FormatMsg(u"Activating %1"_s, table.TableName()), i + 1, count);
    ActivateTable(table);
  }
  const int agencyNo = AgencyNo();
  // Changes logged while the database was sync enabled but not yet activated name their records
  // without an identity: no Sync Out can send them (it stops at the first one), and no copy needs
  // them, since every copy starts from a backup taken after this activation.
  const std::int64_t removed = ActivateDM().RemoveChangeLogWithoutIdentity(agencyNo);
  SetStatus(
      FormatMsg(u"%1 change-log row(s) without identity removed."_s, QString::number(removed)));
  ActivateDM().SetInitialINVENTORYINSTANCE_SYNCGUIDNO(agencyNo, PrimaryGuidNo);
  TdmGenerators& generators = *dmGenerators(GetdmFactory());
  generators.SetGeneratorValue(u"SYNCDBGUIDNO_PTR"_s, PrimaryGuidNo);
  generators.SetGeneratorValue(u"SYNCDBGUIDNO_GEN"_s, PrimaryGuidNo);
  return guid;
}

void TSyncActivateController::ActivateTable(const TSyncTableDef& table) {
  if (table.TableName() == u"AGENCY_VERSCHEDULE"_s)
    return;
  QString recNos[3];
  for (qsizetype i = 0; i < 3 && i < table.PrimaryKeyCount(); ++i)
    recNos[i] = table.PrimaryKey(i).FieldName();
  TdmSyncActivate& dataModule = ActivateDM();
  dataModule.PrepareTable(table.TableName(), recNos[0], recNos[1], recNos[2]);
  // Deviation: the date is the server's, not this machine's. The change triggers stamp rows with
  // the server's clock; a program whose time zone is ahead of the server's would otherwise date
  // every row after the changes users make for the rest of the server's day, and the copies would
  // ignore those changes as older.
  if (table.SyncTableIDNo() >= FirstDatedTableIDNo && FServerToday.isNull())
    FServerToday = dataModule.ServerToday();
  const QDate syncModDate = table.SyncTableIDNo() < FirstDatedTableIDNo ? QDate() : FServerToday;
  const std::int64_t changed = dataModule.ActivatePreparedTable(AgencyNo(), syncModDate);
  SetStatus(FormatMsg(u"%1 row(s) activated."_s, QString::number(changed)));
}

void TSyncActivateController::PostProcess() {
  // The debugging summary of the base class is not part of this operation's ending; the run
  // lock is released here instead.
  TSyncBaseController::PostProcess();
  SetStatus(FinishingStatus);
  if (DBInfo())
    GetdmFactory().ConnectionDM().Disconnect();
  ReleaseRunLock();
}

}  // namespace qvpsync
