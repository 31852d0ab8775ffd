/*
 * Builds the key-analysis statements for one named table: records per creating database, a record
 * outside a set of known database numbers, duplicate identities, and records or change-log rows
 * with incomplete identities. The table name is spliced into the text, not bound, and each
 * statement is limited to the agency by Agency(). Two local helpers build the identity column list
 * and the "any identity part null" test for 1..keyCount. Each method that depends on the key count
 * checks it before using them.
 */
#include "Databases/SqlHelpers/SyncVPKAnalyzeSQLHelper.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// Lists CREATE_RECNO1..keyCount, separated by commas: keyCount 2 gives "CREATE_RECNO1,
// CREATE_RECNO2".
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

void TSyncVPKAnalyzeSQLHelper::GetOtherCREATE_DBGUIDNOSQL(QStringList& sql,
                                                          const QString& tableName,
                                                          const QList<int>& numbers) {
  // Each range repeats the agency, so that every branch can use an index that starts with it.
  QStringList ranges{u"CREATE_DBGUIDNO IS NULL"_s};
  // Builds the gaps around the sorted numbers: before the first, between neighbours and after the
  // last. For {3, 4, 9} the ranges are <3, >4 AND <9, and >9; the gap between 3 and 4 is skipped
  // because it holds no number.
  for (qsizetype i = 0; i <= numbers.size(); ++i) {
    QStringList bounds;
    if (i > 0)
      bounds << u"CREATE_DBGUIDNO>%1"_s.arg(numbers[i - 1]);
    if (i < numbers.size())
      bounds << u"CREATE_DBGUIDNO<%1"_s.arg(numbers[i]);
    // The qint64 keeps the difference from overflowing for numbers near the int limits.
    if (i > 0 && i < numbers.size() && qint64(numbers[i]) - numbers[i - 1] <= 1)
      continue;  // no number lies between two neighbours
    ranges << bounds.join(u" AND "_s);
  }
  // FIRST 1 stops at the first match. Each range becomes its own OR branch with the agency
  // repeated in it.
  sql = QStringList{u"SELECT FIRST 1 CREATE_DBGUIDNO FROM "_s + tableName};
  for (qsizetype i = 0; i < ranges.size(); ++i)
    sql << (i == 0 ? u"WHERE ("_s : u"   OR ("_s) + Agency() + u" AND "_s + ranges[i] + u')';
}

void TSyncVPKAnalyzeSQLHelper::GetDuplicateVPKSQL(QStringList& sql, const QString& tableName,
                                                  int keyCount) {
  CheckKeyCount(keyCount);
  // Groups by the full identity and creating database, so CNT counts records sharing one identity;
  // only groups of two or more are returned.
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
  // Uses the same conditions as GetNullRecNoSQL, so it clears the database number on the same rows
  // that read lists.
  sql = QStringList{u"UPDATE %1 SET CREATE_DBGUIDNO=NULL"_s.arg(tableName),
                    u"WHERE "_s + Agency() + u" AND CREATE_DBGUIDNO IS NOT NULL"_s,
                    u"  AND "_s + AnyRecNoNull(keyCount)};
}

void TSyncVPKAnalyzeSQLHelper::GetDeleteInvalidVPKsFromSyncChangeLogSQL(QStringList& sql,
                                                                        int keyCount) {
  CheckKeyCount(keyCount);
  QString tests = AnyRecNoNull(keyCount);
  // Inserts the database-number test just after the opening parenthesis, giving (CREATE_DBGUIDNO
  // IS NULL OR CREATE_RECNO1 IS NULL OR ...), so a row missing any identity part is deleted.
  tests.insert(1, u"CREATE_DBGUIDNO IS NULL OR "_s);
  sql = QStringList{u"DELETE FROM SYNCCHANGELOG"_s,
                    u"WHERE "_s + Agency() + u" AND SYNCTABLEID_LINKNO=:SYNCTABLEID_LINKNO"_s,
                    u"  AND "_s + tests};
}

}  // namespace qvpsync
