/*
 * Builds and runs the Sync Activate statements, taking their text from the SQL library's helpers
 * and running it through wrappers from the data set factory. Two wrappers are members and live
 * across calls: the identity insert, built on first use, and the table activation, whose text
 * PrepareTable replaces before ActivatePreparedTable binds and runs it. The other statements get a
 * fresh wrapper per call. Every helper lookup passes through Supported, so a library without the
 * helper raises an Exception before any statement is built.
 */
#include "initialsync/dmSyncActivate.h"

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/SqlHelpers/InitialSyncOutSQLHelper.h"
#include "Databases/SqlHelpers/SyncActivateSQLHelper.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncSQLLibrary.h"
#include "base/Exception.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The Oracle SQL library has no activation statements.
template <class THelper>
THelper& Supported(THelper* helper) {
  // Raising here comes before any wrapper is made, so a member wrapper stays unset and the next
  // call tries again.
  if (!helper)
    throw Exception(u"This database type does not support Sync Activation."_s);
  return *helper;
}

QString YesNo(bool value) {
  return value ? u"Y"_s : u"N"_s;
}

}  // namespace

TdmSyncActivate::TdmSyncActivate(TCustomSync* aParent) : TdmSyncBaseData(aParent) {}

TdmSyncActivate::~TdmSyncActivate() = default;

QString TdmSyncActivate::GetActionName() const {
  return u"SYNCACTIVATE"_s;
}

void TdmSyncActivate::InsertIntoSyncDBGUID(int agencyNo, int guidNo, const QString& guid,
                                           const QString& dbTitle, const QString& initCheckSum,
                                           bool isActive, bool isPrimary, bool kordoCipherActive,
                                           bool allowCC) {
  // The insert's text comes from the Initial Sync Out helper, not the activation one, and is set
  // only once; later calls just rebind the parameters on the same wrapper.
  if (!FInsertSyncDBGUID) {
    QStringList sql;
    Supported(SQLLibrary()->InitialSyncOutSQLs()).GetInsertSyncDBGUIDSQL(sql);
    FInsertSyncDBGUID = DataSetFactory()->MakeDataSetWrapper(dstExec);
    FInsertSyncDBGUID->SetSQL(sql);
  }
  TDataSetWrapper& insert = *FInsertSyncDBGUID;
  insert.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  insert.ParamByName(u"SYNCDBGUIDNO"_s).SetAsInteger(guidNo);
  insert.ParamByName(u"DBGUID"_s).SetAsString(guid);
  insert.ParamByName(u"DBTITLE"_s).SetAsString(dbTitle);
  TDSWParam& checkSum = insert.ParamByName(u"INITCHECKSUM"_s);
  // The type is set first so that a cleared parameter is still bound as a string null.
  checkSum.SetDataType(TFieldType::ftString);
  if (initCheckSum.isEmpty())
    checkSum.Clear();
  else
    checkSum.SetAsString(initCheckSum);
  insert.ParamByName(u"CCENCRYPTKEYOK"_s).SetAsString(YesNo(kordoCipherActive));
  insert.ParamByName(u"ISACTIVE"_s).SetAsString(YesNo(isActive));
  insert.ParamByName(u"ISPRIMARY"_s).SetAsString(YesNo(isPrimary));
  insert.ParamByName(u"ALLOWSYNCCC"_s).SetAsString(YesNo(allowCC));
  insert.ExecSQL();
}

void TdmSyncActivate::PrepareTable(const QString& tableName, const QString& recNo1,
                                   const QString& recNo2, const QString& recNo3) {
  QStringList sql;
  Supported(SQLLibrary()->SyncActivateSQLs())
      .GetSyncActivateTableSQL(sql, tableName, recNo3, recNo2, recNo1);
  // One wrapper serves every table: only its SQL text is replaced, so preparing a second table
  // discards the first table's statement.
  if (!FActivateTable)
    FActivateTable = DataSetFactory()->MakeDataSetWrapper(dstExec);
  FActivateTable->SetSQL(sql);
  // Set only after SetSQL has run, so a first PrepareTable that throws leaves the flag false.
  FTablePrepared = true;
}

std::int64_t TdmSyncActivate::ActivatePreparedTable(int agencyNo, const QDate& syncModDate) {
  if (!FTablePrepared)
    throw EDeveloperException(u"PrepareTable must be called before ActivatePreparedTable"_s);
  TDataSetWrapper& update = *FActivateTable;
  TDSWParam& modDate = update.ParamByName(u"SYNCMODDATETIME"_s);
  modDate.SetDataType(TFieldType::ftDateTime);
  // Otherwise the date is sent as the date-time at the start of that day in local time.
  if (syncModDate.isNull())
    modDate.Clear();
  else
    modDate.SetAsDateTime(syncModDate.startOfDay());
  update.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  return update.ExecSQL();
}

QDate TdmSyncActivate::ServerToday() {
  QStringList sql;
  Supported(SQLLibrary()->SyncActivateSQLs()).GetServerTodaySQL(sql);
  // A fresh wrapper per call, freed on return; nothing is kept between calls, unlike the insert
  // and the activation statement.
  std::unique_ptr<TDataSetWrapper> query = DataSetFactory()->MakeDataSetWrapper(dstQuery);
  query->SetSQL(sql);
  query->Open();
  // Only the first column of the first row is read, and its time part is dropped.
  return query->Fields(0).AsDateTime().date();
}

void TdmSyncActivate::SetInitialINVENTORYINSTANCE_SYNCGUIDNO(int agencyNo, int guidNo) {
  QStringList sql;
  Supported(SQLLibrary()->SyncActivateSQLs()).GetInitializeInventoryInstanceSQL(sql);
  std::unique_ptr<TDataSetWrapper> update = DataSetFactory()->MakeDataSetWrapper(dstExec);
  update->SetSQL(sql);
  update->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  update->ParamByName(u"SYNCDBGUID_LINKNO"_s).SetAsInteger(guidNo);
  update->ExecSQL();
}

std::int64_t TdmSyncActivate::RemoveChangeLogWithoutIdentity(int agencyNo) {
  QStringList sql;
  Supported(SQLLibrary()->SyncActivateSQLs()).GetRemoveChangeLogWithoutIdentitySQL(sql);
  std::unique_ptr<TDataSetWrapper> remove = DataSetFactory()->MakeDataSetWrapper(dstExec);
  remove->SetSQL(sql);
  remove->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
  return remove->ExecSQL();
}

TdmSyncActivate* dmSyncActivate(TSyncDMFactoryBase& factory) {
  // Looks the module up in the factory by the SyncActivate kind.
  return DataModuleOfKind<TdmSyncActivate, TdmSyncActivate, void>(factory,
                                                                  TDataModuleKind::SyncActivate);
}

}  // namespace qvpsync
