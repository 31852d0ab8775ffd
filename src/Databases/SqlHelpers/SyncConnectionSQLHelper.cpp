/*
 * Builds the statements that tell a single-agency database from a multi-agency one and find the
 * agency behind a database identity.
 */
#include "Databases/SqlHelpers/SyncConnectionSQLHelper.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

void TSyncConnectionSQLHelper::GetIsMultiAgencyDatabaseSQL(QStringList& sql) {
  sql = QStringList{u"SELECT FIELDNO FROM AGENCY_GLOBAL"_s,
                    u"WHERE FIELDNO=1 AND FIELDSTRVALUE='Y'"_s};
}

void TSyncConnectionSQLHelper::GetAgencyNoViaDBGUIDSQLMulti(QStringList& sql) {
  // The join on SYNCDBGUIDNO_PTR matches only the copy the agency itself points to.
  sql = QStringList{
      u"SELECT S.AGENCY_LINKNO FROM AGENCY A"_s,
      u"JOIN SYNCDBGUID S ON A.AGENCYNO=S.AGENCY_LINKNO AND A.SYNCDBGUIDNO_PTR=S.SYNCDBGUIDNO"_s,
      u"WHERE A.ISACTIVE='Y' AND S.DBGUID=:DBGUID"_s};
}

void TSyncConnectionSQLHelper::GetAgencyNoViaDBGUIDSQLSingle(QStringList& sql) {
  sql = QStringList{u"SELECT AGENCY_LINKNO FROM SYNCDBGUID"_s, u"WHERE DBGUID=:DBGUID"_s};
}

}  // namespace qvpsync
