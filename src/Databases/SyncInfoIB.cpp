/*
 * Reads this InterBase/Firebird database's own number from the first row of a query's
 * CURSYNCGUIDNO column. No row, a null value or any exception gives -1, and an exception is logged
 * through LogReadFailure.
 */
#include "Databases/SyncInfoIB.h"

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/SqlHelpers/SyncInfoSQLHelper.h"
#include "Databases/SyncSQLLibrary.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

int TdmSyncInfoIB::GetMyGuidNoSingleAgency() {
  QStringList sql;
  SQLLibrary()->SyncInfoSQLs().GetMySyncGuidNoSingleAgencySQL(sql);
  try {
    auto wrapper = MakeWrapper(dstQuery, sql);
    wrapper->Open();
    int result = -1;
    if (!wrapper->Eof()) {
      const TDSWField& field = wrapper->FieldByName(u"CURSYNCGUIDNO"_s);
      if (!field.IsNull())
        result = field.AsInteger();
    }
    wrapper->Close();
    return result;
  } catch (const std::exception& e) {
    LogReadFailure(u"This database's number"_s, e);
    return -1;
  }
}

}  // namespace qvpsync
