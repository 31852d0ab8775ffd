/*
 * Builds read statements over the sync bookkeeping tables, most of them filtered by the agency
 * condition from Agency(). The version queries and the multi-agency number lookup carry no agency
 * condition. GetKordoSettingsSQL differs from the rest: it appends to the list and writes its
 * numbers and names into the text instead of binding them.
 */
#include "Databases/SqlHelpers/SyncInfoSQLHelper.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

void TSyncInfoSQLHelper::GetGuidListSQL(QStringList& sql) {
  sql = QStringList{u"SELECT * FROM SYNCDBGUID"_s, u"WHERE "_s + Agency(),
                    u"ORDER BY SYNCDBGUIDNO"_s};
}

void TSyncInfoSQLHelper::GetIFIDFormatIdxSQL(QStringList& sql) {
  sql = QStringList{u"SELECT IFIDFORMATIDX FROM NEWPROFDEFAULT"_s, u"WHERE "_s + Agency()};
}

void TSyncInfoSQLHelper::GetLastKnowSyncImpHistorySQL(QStringList& sql) {
  // The subquery picks the highest SYNCIMPHISTORYNO among imports from the remote copy that
  // reached a change-log number above 0. If none qualifies, MAX gives null and no row is returned.
  sql = QStringList{
      u"SELECT SYNCIMPHISTORYNO, IMPTYPE, IMPDATETIME, REMOTE_SYNCDBGUID_LINKNO,"_s,
      u"  REMOTE_BEGIN_SYNCCHANGELOGNO, REMOTE_END_SYNCCHANGELOGNO, LOCAL_INSERTS,"_s,
      u"  LOCAL_MODIFIES, LOCAL_DELETES, LOCAL_UNDELETES, LOCAL_RESOLVES, LOCAL_UNRESOLVES,"_s,
      u"  LOCAL_IGNORES, AGENCY_LINKNO"_s,
      u"FROM SYNCIMPHISTORY"_s,
      u"WHERE "_s + Agency() + u" AND SYNCIMPHISTORYNO=(SELECT MAX(SYNCIMPHISTORYNO)"_s,
      u"  FROM SYNCIMPHISTORY WHERE "_s + Agency() + u" AND REMOTE_END_SYNCCHANGELOGNO>0"_s,
      u"  AND REMOTE_SYNCDBGUID_LINKNO=:REMOTE_SYNCDBGUID_LINKNO)"_s};
}

void TSyncInfoSQLHelper::GetMySyncGuidNoMultiAgencySQL(QStringList& sql) {
  sql = QStringList{u"SELECT SYNCDBGUIDNO_PTR FROM AGENCY"_s, u"WHERE AGENCYNO=:AGENCYNO"_s};
}

void TSyncInfoSQLHelper::GetCurrentSyncDBVersionSQL(QStringList& sql) {
  // Only active versions count: active 3 and 5 with an inactive 7 give version 5.
  sql = QStringList{
      u"SELECT SYNCVERNO, VERDATE FROM SYNCVERTABLE"_s,
      u"WHERE SYNCVERNO=(SELECT MAX(SYNCVERNO) FROM SYNCVERTABLE WHERE ISACTIVE='Y')"_s};
}

void TSyncInfoSQLHelper::GetCurrentTableVersionSQL(QStringList& sql) {
  sql = QStringList{u"SELECT * FROM TABLEVERSION"_s, u"WHERE ACTIVEVERSION='Y'"_s};
}

void TSyncInfoSQLHelper::GetKordoSettingsSQL(QStringList& sql, const QList<int>& fieldNos,
                                             const QStringList& fieldNames) {
  // FIELDNO is null keeps unnumbered rows in every result, and it also keeps the parenthesised
  // group valid when both lists are empty.
  sql << u"SELECT FIELDNO, FIELDNAME, FIELDSTRVALUE FROM KORDO_SETTINGS"_s << u"WHERE "_s + Agency()
      << u"AND ((FIELDNO is null)"_s;
  for (int fieldNo : fieldNos)
    sql << u"  OR (FIELDNO=%1)"_s.arg(fieldNo);
  for (const QString& fieldName : fieldNames) {
    sql << u"  OR (FIELDNAME=%1)"_s.arg(QuotedStr(fieldName));
  }
  sql << u")"_s;
}

}  // namespace qvpsync
