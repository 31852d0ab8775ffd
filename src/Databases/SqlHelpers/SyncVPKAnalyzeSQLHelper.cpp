#include "Databases/SqlHelpers/SyncVPKAnalyzeSQLHelper.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

QString RecNos(int keyCount) {
  QStringList columns;
  for (int i = 1; i <= keyCount; ++i)
    columns << u"CREATE_RECNO%1"_s.arg(i);
  return columns.join(u", "_s);
}

// "(CREATE_RECNO1 IS NULL OR ...)"
QString AnyRecNoNull(int keyCount) {
  QStringList tests;
  for (int i = 1; i <= keyCount; ++i)
    tests << u"CREATE_RECNO%1 IS NULL"_s.arg(i);
  return u'(' + tests.join(u" OR "_s) + u')';
}

}  // namespace

void TSyncVPKAnalyzeSQLHelper::GetCREATE_DBGUIDNOInstanceCountForTableSQL(
    QStringList& sql, const QString& tableName) {
  sql = QStringList{u"SELECT COUNT(CREATE_DBGUIDNO) CNT, CREATE_DBGUIDNO FROM "_s + tableName,
                    u"WHERE "_s + Agency(), u"GROUP BY CREATE_DBGUIDNO"_s,
                    u"ORDER BY CREATE_DBGUIDNO"_s};
}

void TSyncVPKAnalyzeSQLHelper::GetDuplicateVPKSQL(QStringList& sql, const QString& tableName,
                                                  int keyCount) {
  CheckKeyCount(keyCount);
  sql = QStringList{
      u"SELECT COUNT(*) CNT, %1, CREATE_DBGUIDNO FROM %2"_s.arg(RecNos(keyCount), tableName),
      u"WHERE "_s + Agency(), u"GROUP BY %1, CREATE_DBGUIDNO"_s.arg(RecNos(keyCount)),
      u"HAVING COUNT(*) > 1"_s};
}

void TSyncVPKAnalyzeSQLHelper::GetNullRecNoSQL(QStringList& sql, const QString& tableName,
                                               int keyCount) {
  CheckKeyCount(keyCount);
  sql = QStringList{u"SELECT %1, CREATE_DBGUIDNO FROM %2"_s.arg(RecNos(keyCount), tableName),
                    u"WHERE "_s + Agency() + u" AND CREATE_DBGUIDNO IS NOT NULL"_s,
                    u"  AND "_s + AnyRecNoNull(keyCount)};
}

void TSyncVPKAnalyzeSQLHelper::GetUpdateCREATE_DBGUIDNOToNullWhereRecNoIsNullSQL(
    QStringList& sql, const QString& tableName, int keyCount) {
  CheckKeyCount(keyCount);
  sql = QStringList{u"UPDATE %1 SET CREATE_DBGUIDNO=NULL"_s.arg(tableName),
                    u"WHERE "_s + Agency() + u" AND CREATE_DBGUIDNO IS NOT NULL"_s,
                    u"  AND "_s + AnyRecNoNull(keyCount)};
}

void TSyncVPKAnalyzeSQLHelper::GetDeleteInvalidVPKsFromSyncChangeLogSQL(QStringList& sql,
                                                                        int keyCount) {
  CheckKeyCount(keyCount);
  QString tests = AnyRecNoNull(keyCount);
  tests.insert(1, u"CREATE_DBGUIDNO IS NULL OR "_s);
  sql = QStringList{u"DELETE FROM SYNCCHANGELOG"_s,
                    u"WHERE "_s + Agency() + u" AND SYNCTABLEID_LINKNO=:SYNCTABLEID_LINKNO"_s,
                    u"  AND "_s + tests};
}

}  // namespace qvpsync
