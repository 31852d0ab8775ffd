/*
 * Runs the Initial Sync Out queries and updates for one agency, each on a fresh wrapper from
 * Statement that is freed on return. The text comes from three helpers of the SQL library. The
 * Initial Sync Out helper is checked through Supported, while the analyze and sync-out helpers are
 * used directly. Existence checks open a query and report whether it returned a row, and updates
 * return or discard the count from ExecSQL. The two identity updates share SetActive and differ
 * only in the statement text.
 */
#include "initialsync/dmSyncInitialOut.h"

#include <algorithm>

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/SqlHelpers/InitialSyncOutSQLHelper.h"
#include "Databases/SqlHelpers/SyncOutSQLHelper.h"
#include "Databases/SqlHelpers/SyncVPKAnalyzeSQLHelper.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncSQLLibrary.h"
#include "base/Exception.h"
#include "initialsync/InitialSyncDataModule.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The width of SYNCDBGUID.CONTACTEMAIL.
constexpr qsizetype ContactEmailLength = 100;

// A null helper raises an Exception before any statement is built.
TInitialSyncOutSQLHelper& Supported(TInitialSyncOutSQLHelper* helper) {
  if (!helper)
    throw Exception(u"This database type is not supported for Initial Sync Out."_s);
  return *helper;
}

}  // namespace

TdmSyncInitialOut::TdmSyncInitialOut(TCustomSync* aParent) : TdmSyncBaseData(aParent) {}

TdmSyncInitialOut::~TdmSyncInitialOut() = default;

QString TdmSyncInitialOut::GetActionName() const {
  return u"INITIALSYNCOUT"_s;
}

std::unique_ptr<TDataSetWrapper> TdmSyncInitialOut::Statement(int dataSetType,
                                                              const QStringList& sql,
                                                              int agencyNo) {
  // Every method here builds its wrapper through AgencyStatement with this module's factory.
  return AgencyStatement(*DataSetFactory(), dataSetType, sql, agencyNo);
}

bool TdmSyncInitialOut::QVOCopyUnknownStatusExists(int agencyNo) {
  QStringList sql;
  Supported(SQLLibrary()->InitialSyncOutSQLs()).GetQVOCopyUnknownStatusSQL(sql);
  auto query = Statement(dstQuery, sql, agencyNo);
  query->Open();
  // True when the query yields at least one row; the rows' contents are not read.
  return !query->Eof();
}

void TdmSyncInitialOut::SetActive(const QStringList& sql, int agencyNo, int guidNo,
                                  const QString& errorMsg, const QString& errorTitle) {
  auto update = Statement(dstExec, sql, agencyNo);
  update->ParamByName(u"SYNCDBGUIDNO"_s).SetAsInteger(guidNo);
  // Cut to 40 characters: a 55-character title keeps its first 40, and a shorter one is passed
  // whole.
  update->ParamByName(u"CONTACTNAME"_s).SetAsString(errorTitle.left(40));
  // Deviation: the reason is cut to what CONTACTEMAIL holds (100 characters), not to 128: a
  // longer reason made the statement fail, so a copy whose delivery failed stayed active.
  update->ParamByName(u"CONTACTEMAIL"_s).SetAsString(errorMsg.left(ContactEmailLength));
  update->ExecSQL();
}

void TdmSyncInitialOut::UpdateSyncDBGUIDToInActiveOnError(int agencyNo, int guidNo,
                                                          const QString& errorMsg,
                                                          const QString& errorTitle) {
  QStringList sql;
  Supported(SQLLibrary()->InitialSyncOutSQLs()).GetUpdateSyncDBGUIDToInActiveOnErrorSQL(sql);
  SetActive(sql, agencyNo, guidNo, errorMsg, errorTitle);
}

void TdmSyncInitialOut::UpdateSyncDBGUIDReactivate(int agencyNo, int guidNo,
                                                   const QString& errorMsg,
                                                   const QString& errorTitle) {
  QStringList sql;
  Supported(SQLLibrary()->InitialSyncOutSQLs()).GetUpdateSyncDBGUIDReactivateSQL(sql);
  SetActive(sql, agencyNo, guidNo, errorMsg, errorTitle);
}

QStringList TdmSyncInitialOut::CreateDbGuidNoValues(const QString& tableName, int agencyNo) {
  QStringList sql;
  SQLLibrary()->SyncVPKAnalyzeSQLs().GetCREATE_DBGUIDNOInstanceCountForTableSQL(sql, tableName);
  auto query = Statement(dstQuery, sql, agencyNo);
  QStringList values;
  // One string per row: a null CREATE_DBGUIDNO gives "NULL" and any other value its decimal text,
  // so rows 12 and null give ["12", "NULL"].
  for (query->Open(); !query->Eof(); query->Next()) {
    const TDSWField& field = query->FieldByName(u"CREATE_DBGUIDNO"_s);
    values << (field.IsNull() ? u"NULL"_s : QString::number(field.AsLargeInt()));
  }
  return values;
}

bool TdmSyncInitialOut::HasOtherCreateDbGuidNo(const QString& tableName, int agencyNo,
                                               QList<int> numbers) {
  // numbers is a copy, so sorting and dropping duplicates leave the caller's list alone: {5, 3, 5}
  // becomes {3, 5} before the helper builds the text from it.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  QStringList sql;
  SQLLibrary()->SyncVPKAnalyzeSQLs().GetOtherCREATE_DBGUIDNOSQL(sql, tableName, numbers);
  auto query = Statement(dstQuery, sql, agencyNo);
  query->Open();
  // Any returned row means some row of the table falls outside the given numbers.
  return !query->Eof();
}

bool TdmSyncInitialOut::UnprocessedBelow(int agencyNo, int logNo) {
  QStringList sql;
  Supported(SQLLibrary()->InitialSyncOutSQLs()).GetUnprocessedBelowSQL(sql);
  auto query = Statement(dstQuery, sql, agencyNo);
  query->ParamByName(u"SYNCCHANGELOGNO"_s).SetAsInteger(logNo);
  query->Open();
  return !query->Eof();
}

std::optional<int> TdmSyncInitialOut::GreatestLogNoFrom(int agencyNo, int fromLogNo) {
  QStringList sql;
  SQLLibrary()->SyncOutSQLs().GetGreatestSyncLogNoSQL(sql);
  auto query = Statement(dstQuery, sql, agencyNo);
  query->ParamByName(u"SYNCCHANGELOGNO"_s).SetAsInteger(fromLogNo);
  query->Open();
  // An empty result and a null first column both give nullopt; otherwise the value is read as an
  // int.
  if (query->Eof() || query->Fields(0).IsNull())
    return std::nullopt;
  return query->Fields(0).AsInteger();
}

std::int64_t TdmSyncInitialOut::ChangeProcessedFlag(int agencyNo, int fromLogNo, int oldValue,
                                                    int newValue) {
  QStringList sql;
  SQLLibrary()->SyncOutSQLs().GetChangeProcessedFlagSQL(sql);
  auto statement = Statement(dstExec, sql, agencyNo);
  statement->ParamByName(u"SYNCCHANGELOGNO"_s).SetAsInteger(fromLogNo);
  statement->ParamByName(u"OLDVALUE"_s).SetAsInteger(oldValue);
  statement->ParamByName(u"NEWVALUE"_s).SetAsInteger(newValue);
  // Returns the number of rows ExecSQL reports changed.
  return statement->ExecSQL();
}

TdmSyncInitialOut* dmSyncInitialOut(TSyncDMFactoryBase& factory) {
  // Looks the module up in the factory by the SyncInitialOut kind.
  return DataModuleOfKind<TdmSyncInitialOut, TdmSyncInitialOut, void>(
      factory, TDataModuleKind::SyncInitialOut);
}

}  // namespace qvpsync
