/*
 * Gives the InterBase/Firebird form of the single-agency number lookup, reading the procedure's
 * output as a result row.
 */
#include "Databases/SqlHelpers/SyncInfoSQLHelperIB.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

void TSyncInfoSQLHelperIB::GetMySyncGuidNoSingleAgencySQL(QStringList& sql) {
  sql = QStringList{u"SELECT CURSYNCGUIDNO FROM GETCURSYNCGUIDNOPTR"_s};
}

}  // namespace qvpsync
