/*
 * Runs a stored procedure and reads this Oracle schema's number from its CURSYNCGUIDNO output
 * parameter. A null value or any exception gives -1, and an exception is logged through
 * LogReadFailure.
 */
#include "Databases/SyncInfoOra.h"

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/SqlHelpers/SyncInfoSQLHelper.h"
#include "Databases/SyncSQLLibrary.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

int TdmSyncInfoOra::GetMyGuidNoSingleAgency() {
  QStringList sql;
  SQLLibrary()->SyncInfoSQLs().GetMySyncGuidNoSingleAgencySQL(sql);
  try {
    auto wrapper = MakeWrapper(dstStoredProc, sql);
    TDSWParam& result = wrapper->ParamByName(u"CURSYNCGUIDNO"_s);
    // The output parameter is typed as an integer before execution so that AsInteger can read it
    // afterwards.
    result.SetDataType(TFieldType::ftInteger);
    wrapper->ExecSQL();
    return result.IsNull() ? -1 : result.AsInteger();
  } catch (const std::exception& e) {
    LogReadFailure(u"This database's number"_s, e);
    return -1;
  }
}

}  // namespace qvpsync
