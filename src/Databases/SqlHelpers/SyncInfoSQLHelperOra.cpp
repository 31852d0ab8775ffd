/*
 * Gives the Oracle form of the single-agency number lookup as an anonymous block that returns the
 * number through a bound output parameter.
 */
#include "Databases/SqlHelpers/SyncInfoSQLHelperOra.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

void TSyncInfoSQLHelperOra::GetMySyncGuidNoSingleAgencySQL(QStringList& sql) {
  sql = QStringList{u"BEGIN GETCURSYNCGUIDNOPTR(:CURSYNCGUIDNO); END;"_s};
}

}  // namespace qvpsync
