/*
 * Runs the Initial Sync In statements for one agency at a time. Each public method asks SQLs() for
 * the statement text, builds a fresh wrapper through Statement, binds any extra parameters, and
 * then executes or opens it. No wrapper is kept between calls. The parameterless clears share Run,
 * which takes the helper getter as a member-function pointer, so each clear differs only in the
 * getter it names. SQLs() throws when the library has no Initial Sync In helper, before any
 * statement is built.
 */
#include "initialsync/dmSyncInitialIn.h"

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/SqlHelpers/InitialSyncInSQLHelper.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncSQLLibrary.h"
#include "base/Exception.h"
#include "initialsync/InitialSyncDataModule.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TdmSyncInitialIn::TdmSyncInitialIn(TCustomSync* aParent) : TdmSyncBaseData(aParent) {}

TdmSyncInitialIn::~TdmSyncInitialIn() = default;

QString TdmSyncInitialIn::GetActionName() const {
  return u"INITIALSYNCIN"_s;
}

// Looked up on every call rather than cached, so each statement checks the library again.
TInitialSyncInSQLHelper& TdmSyncInitialIn::SQLs() {
  TInitialSyncInSQLHelper* helper = SQLLibrary()->InitialSyncInSQLs();
  if (!helper)
    throw Exception(u"This database type is not supported for Initial Sync In."_s);
  return *helper;
}

std::unique_ptr<TDataSetWrapper> TdmSyncInitialIn::Statement(int dataSetType,
                                                             const QStringList& sql, int agencyNo) {
  // AgencyStatement builds the wrapper from this module's data set factory with the given type,
  // text and agency number.
  return AgencyStatement(*DataSetFactory(), dataSetType, sql, agencyNo);
}

void TdmSyncInitialIn::Run(int agencyNo, void (TInitialSyncInSQLHelper::*getter)(QStringList&)) {
  QStringList sql;
  (SQLs().*getter)(sql);
  Statement(dstExec, sql, agencyNo)->ExecSQL();
}

void TdmSyncInitialIn::ClearFields(int agencyNo, const QString& tableName,
                                   const QList<TSQLClearField>& fields) {
  QStringList sql;
  SQLs().GetClearFieldsSQL(sql, tableName, fields);
  Statement(dstExec, sql, agencyNo)->ExecSQL();
}

void TdmSyncInitialIn::ClearChangeLog(int agencyNo) {
  Run(agencyNo, &TInitialSyncInSQLHelper::GetClearChangeLogSQL);
}

void TdmSyncInitialIn::ClearInterfaceText(int agencyNo) {
  Run(agencyNo, &TInitialSyncInSQLHelper::GetClearINTERFACE_TEXTTableSQL);
}

void TdmSyncInitialIn::ClearJEDTL(int agencyNo) {
  Run(agencyNo, &TInitialSyncInSQLHelper::GetClearJEDTLSQL);
}

void TdmSyncInitialIn::ClearNextSaleRefundInvoiceNo(int agencyNo) {
  Run(agencyNo, &TInitialSyncInSQLHelper::GetClearNextSaleRefundInvoiceNoSQL);
}

void TdmSyncInitialIn::ClearSyncChangeLog(int agencyNo) {
  Run(agencyNo, &TInitialSyncInSQLHelper::GetClearSyncChangeLogSQL);
}

void TdmSyncInitialIn::ClearSyncExpHistory(int agencyNo) {
  Run(agencyNo, &TInitialSyncInSQLHelper::GetClearSyncExpHistorySQL);
}

void TdmSyncInitialIn::ClearSyncImpHistory(int agencyNo) {
  Run(agencyNo, &TInitialSyncInSQLHelper::GetClearSyncImpHistorySQL);
}

void TdmSyncInitialIn::ClearSyncUnresolvedLog(int agencyNo) {
  Run(agencyNo, &TInitialSyncInSQLHelper::GetClearSyncUnresolvedLogSQL);
}

void TdmSyncInitialIn::ClearSyncCheckVal(int agencyNo) {
  QStringList sql;
  SQLs().GetUpdateKordoSettingsViaFieldNameAndFieldNoSQL(sql);
  auto update = Statement(dstExec, sql, agencyNo);
  TDSWParam& value = update->ParamByName(u"FIELDSTRVALUE"_s);
  // The type is set before Clear so the parameter binds as a string null.
  value.SetDataType(TFieldType::ftString);
  value.Clear();
  // FIELDNAME and FIELDNO together pick the settings row to update.
  update->ParamByName(u"FIELDNAME"_s).SetAsString(u"SYNCDBCHECKVAL"_s);
  update->ParamByName(u"FIELDNO"_s).SetAsInteger(50);
  update->ExecSQL();
}

QString TdmSyncInitialIn::GetSyncDBGUID_INITCHECKSUM(int agencyNo, int guidNo) {
  QStringList sql;
  SQLs().GetSelectSyncDBGUID_INITCHECKSUMSQL(sql);
  auto query = Statement(dstQuery, sql, agencyNo);
  query->ParamByName(u"SYNCDBGUIDNO"_s).SetAsInteger(guidNo);
  query->Open();
  if (query->Eof() || query->Fields(0).IsNull())
    return QString();
  // Trimming drops surrounding spaces, so "AB12  " gives "AB12", and an all-space value gives an
  // empty string, the same as no value.
  return query->Fields(0).AsString().trimmed();
}

void TdmSyncInitialIn::ClearSyncDBGUID_INITCHECKSUM(int agencyNo, int guidNo) {
  QStringList sql;
  SQLs().GetClearSyncDBGUID_INITCHECKSUMSQL(sql);
  auto update = Statement(dstExec, sql, agencyNo);
  update->ParamByName(u"SYNCDBGUIDNO"_s).SetAsInteger(guidNo);
  update->ExecSQL();
}

TdmSyncInitialIn* dmSyncInitialIn(TSyncDMFactoryBase& factory) {
  // Looks the module up in the factory by the SyncInitialIn kind.
  return DataModuleOfKind<TdmSyncInitialIn, TdmSyncInitialIn, void>(factory,
                                                                    TDataModuleKind::SyncInitialIn);
}

}  // namespace qvpsync
