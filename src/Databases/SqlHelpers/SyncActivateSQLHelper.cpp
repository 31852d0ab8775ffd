#include "Databases/SqlHelpers/SyncActivateSQLHelper.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

void TSyncActivateSQLHelper::GetSyncActivateTableSQL(QStringList& sql, const QString& tableName,
                                                     const QString& recNo3, const QString& recNo2,
                                                     const QString& recNo1) {
  const QString recNos[] = {recNo1, recNo2, recNo3};
  sql = QStringList{u"UPDATE %1 SET SYNCMODDATETIME=:SYNCMODDATETIME,"_s.arg(tableName)};
  for (int i = 0; i < 3; ++i) {
    if (!recNos[i].trimmed().isEmpty()) {
      sql << u"  CREATE_RECNO%1=%2,"_s.arg(QString::number(i + 1), recNos[i]);
    }
  }
  sql << u"  CREATE_DBGUIDNO=1"_s;
  const QString dbGuidNo = NoIndex(u"CREATE_DBGUIDNO"_s);
  sql << u"WHERE "_s + Agency() + u" AND ((%1 IS NULL) OR (%1<>1)"_s.arg(dbGuidNo);
  for (int i = 0; i < 3; ++i) {
    if (recNos[i].trimmed().isEmpty())
      continue;
    const QString recNo = NoIndex(u"CREATE_RECNO%1"_s.arg(i + 1));
    // Deviation: a record with database 1 but a null CREATE_RECNO would never compare unequal
    // and would keep its broken identity; the IS NULL test stamps it too.
    sql << u"  OR (%1 IS NULL) OR (%1<>%2)"_s.arg(recNo, recNos[i]);
  }
  sql << u")"_s;
}

void TSyncActivateSQLHelper::GetInitializeInventoryInstanceSQL(QStringList& sql) {
  sql = QStringList{u"UPDATE INVENTORYINSTANCE SET SYNCDBGUID_LINKNO=:SYNCDBGUID_LINKNO"_s,
                    u"WHERE "_s + Agency() + u" AND ((SYNCDBGUID_LINKNO IS NULL)"_s,
                    u"  OR (SYNCDBGUID_LINKNO<>:SYNCDBGUID_LINKNO))"_s};
}

void TSyncActivateSQLHelper::GetRemoveChangeLogWithoutIdentitySQL(QStringList& sql) {
  sql = QStringList{u"DELETE FROM SYNCCHANGELOG"_s,
                    u"WHERE "_s + Agency() + u" AND (CREATE_DBGUIDNO IS NULL)"_s};
}

void TSyncActivateSQLHelper::GetServerTodaySQL(QStringList& sql) {
  // Dialect 1 has no CURRENT_DATE; its DATE is a time stamp, and 'TODAY' gives midnight.
  sql = QStringList{u"SELECT CAST('TODAY' AS DATE) FROM RDB$DATABASE"_s};
}

}  // namespace qvpsync
