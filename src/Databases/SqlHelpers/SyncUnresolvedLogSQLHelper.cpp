/*
 * Builds the SQL text, as lines of a QStringList, of each statement on SYNCUNRESOLVEDLOG: single
 * and block inserts, reads of active items, marking, counts, deletes and updates. Every statement
 * except the inserts is limited by the base helper's Agency() condition; the inserts instead bind
 * :AGENCY_LINKNO as a column value. Items are marked rather than removed in normal use: STATUS 'A'
 * is active, 'D' is marked deleted, and the reads and counts see only 'A'. The block insert is
 * made by rewriting the text of the single insert, so a change to that column list carries into
 * both.
 */
#include "Databases/SqlHelpers/SyncUnresolvedLogSQLHelper.h"

#include <QRegularExpression>

#include "base/Exception.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

void TSyncUnresolvedLogSQLHelper::GetInsertUnresolvedLogSQL(QStringList& sql, int primaryKeyCount) {
  // The key count is checked before any text is built, so a rejected count leaves sql as it was.
  CheckKeyCount(primaryKeyCount);
  QStringList columns{u"SYNCUNRESOLVEDLOGNO"_s, u"CREATE_SYNCDBGUID_LINKNO"_s,
                      u"SYNCTABLEID_LINKNO"_s};
  // Columns come in groups: identity columns, then one link triple per key; with primaryKeyCount 2
  // this gives CREATE_RECNO1, CREATE_RECNO2, SYNCMODDATETIME, LINKTABLEID1, LINKGUIDNO1, LINKNO1,
  // LINKTABLEID2, LINKGUIDNO2, LINKNO2.
  for (int i = 1; i <= primaryKeyCount; ++i)
    columns << u"CREATE_RECNO%1"_s.arg(i);
  columns << u"SYNCMODDATETIME"_s;
  for (int i = 1; i <= primaryKeyCount; ++i) {
    columns << u"LINKTABLEID%1"_s.arg(i) << u"LINKGUIDNO%1"_s.arg(i) << u"LINKNO%1"_s.arg(i);
  }
  columns << u"UNRESOLVEDDATETIME"_s << u"LOGACTION"_s << u"ACTIONSOURCE_GUID_LINKNO"_s
          << u"ERRORMSG"_s << u"ZNWVERSIONNO"_s << u"QVPVERSIONNO"_s << u"UNRESOLVEDDATA"_s
          << u"FROMGUID_LINKNO"_s << u"FROMSYNCCHANGELOGNO"_s << u"STATUS"_s << u"AGENCY_LINKNO"_s;
  QStringList values;
  // Three columns get values computed in SQL: the next key from the generator, the current time
  // and status 'A'. Every other column is bound to a parameter of its own name, such as ERRORMSG
  // to :ERRORMSG, and the block insert depends on that naming.
  for (const QString& column : columns) {
    if (column == u"SYNCUNRESOLVEDLOGNO"_s) {
      values << NextKeySQL(u"SYNCUNRESOLVEDLOGNO_GEN"_s);
    } else if (column == u"UNRESOLVEDDATETIME"_s) {
      values << CurrentTimeSQL();
    } else if (column == u"STATUS"_s) {
      values << u"'A'"_s;
    } else {
      values << u':' + column;
    }
  }
  // Two lines, the column list and then the values; joined with a space they form the one
  // statement that the block insert rewrites.
  sql = QStringList{u"INSERT INTO SYNCUNRESOLVEDLOG ("_s + columns.join(u", "_s) + u')',
                    u"VALUES ("_s + values.join(u", "_s) + u')'};
}

bool TSyncUnresolvedLogSQLHelper::GetInsertUnresolvedLogBlockSQL(QStringList& sql,
                                                                 int primaryKeyCount, int rows) {
  // Without EXECUTE BLOCK in this kind, or with no rows asked for, it returns false and sql keeps
  // its old content.
  if (!HasExecuteBlock() || rows < 1)
    return false;
  QStringList single;
  GetInsertUnresolvedLogSQL(single, primaryKeyCount);
  const QString insert = single.join(u' ');
  // Matches each :NAME parameter in the single insert, capturing the name without the colon.
  static const QRegularExpression param(u":([A-Z_][A-Z0-9_]*)"_s);
  QStringList columns;
  // Each parameter except AGENCY_LINKNO becomes a per-row variable; AGENCY_LINKNO is declared once
  // in the header and shared by all rows.
  for (const QRegularExpressionMatch& m : param.globalMatch(insert))
    if (m.captured(1) != u"AGENCY_LINKNO"_s)
      columns << m.captured(1);
  QStringList header{
      u"N_ROWS INTEGER = :N_ROWS"_s,
      u"AGENCY_LINKNO TYPE OF COLUMN SYNCUNRESOLVEDLOG.AGENCY_LINKNO = :AGENCY_LINKNO"_s};
  QStringList body{u"AS BEGIN"_s};
  // For row r each column is declared as P<r>_<column>, typed from its table column and fed from
  // an input of the same name; row 1's ERRORMSG becomes P1_ERRORMSG TYPE OF COLUMN
  // SYNCUNRESOLVEDLOG.ERRORMSG = :P1_ERRORMSG.
  for (int r = 0; r < rows; ++r) {
    const QString prefix = u"P%1_"_s.arg(r);
    for (const QString& column : columns)
      header << u"%1%2 TYPE OF COLUMN SYNCUNRESOLVEDLOG.%2 = :%1%2"_s.arg(prefix, column);
    QString row;
    qsizetype at = 0;
    // Rebuilds the insert piece by piece: the text between matches is copied as it is, and each
    // parameter is renamed to the row's variable. :AGENCY_LINKNO is kept, so it names the block's
    // shared variable.
    for (const QRegularExpressionMatch& m : param.globalMatch(insert)) {
      row += QStringView(insert).mid(at, m.capturedStart() - at);
      row += m.captured(1) == u"AGENCY_LINKNO"_s ? m.captured(0) : u':' + prefix + m.captured(1);
      at = m.capturedEnd();
    }
    // Copies the tail after the last parameter, the closing parenthesis of the values list.
    row += QStringView(insert).mid(at);
    // Each insert runs only when N_ROWS exceeds its index. With rows 4 and N_ROWS 2, only the P0_
    // and P1_ rows are inserted, in that order, though all four rows' inputs are declared.
    body << u"  IF (N_ROWS > %1) THEN %2;"_s.arg(r).arg(row);
  }
  body << u"END"_s;
  // The header declarations go inside EXECUTE BLOCK ( ... ), followed by the body lines.
  sql = QStringList{u"EXECUTE BLOCK ("_s + header.join(u", "_s) + u')'} + body;
  return true;
}

// UNRESOLVEDDATETIME comes from the server's current time, not a parameter; the identity, link and
// STATUS columns are left unchanged.
void TSyncUnresolvedLogSQLHelper::GetUpdateUnresolvedLogSQL(QStringList& sql) {
  sql = QStringList{
      u"UPDATE SYNCUNRESOLVEDLOG SET SYNCMODDATETIME=:SYNCMODDATETIME,"_s,
      u"  UNRESOLVEDDATETIME=%1, UNRESOLVEDDATA=:UNRESOLVEDDATA,"_s.arg(CurrentTimeSQL()),
      u"  ZNWVERSIONNO=:ZNWVERSIONNO, QVPVERSIONNO=:QVPVERSIONNO,"_s,
      u"  ACTIONSOURCE_GUID_LINKNO=:ACTIONSOURCE_GUID_LINKNO, LOGACTION=:LOGACTION,"_s,
      u"  FROMGUID_LINKNO=:FROMGUID_LINKNO, FROMSYNCCHANGELOGNO=:FROMSYNCCHANGELOGNO"_s,
      u"WHERE SYNCUNRESOLVEDLOGNO=:SYNCUNRESOLVEDLOGNO AND "_s + Agency()};
}

// Shared by the three active reads: oneRecord adds the :SYNCUNRESOLVEDLOGNO filter and withData
// adds UNRESOLVEDDATA. All three identity and link triples are always listed, whatever key count
// the table uses.
void TSyncUnresolvedLogSQLHelper::ActiveUnresolvedLog(QStringList& sql, bool oneRecord,
                                                      bool withData) {
  sql = QStringList{
      u"SELECT UR.SYNCUNRESOLVEDLOGNO, SG.DBGUID, ST.TABLENAME, UR.ERRORMSG, UR.ZNWVERSIONNO,"_s,
      u"  UR.QVPVERSIONNO, UR.CREATE_SYNCDBGUID_LINKNO, UR.SYNCTABLEID_LINKNO,"_s,
      u"  UR.CREATE_RECNO1, UR.CREATE_RECNO2, UR.CREATE_RECNO3,"_s,
      u"  UR.LINKTABLEID1, UR.LINKGUIDNO1, UR.LINKNO1,"_s,
      u"  UR.LINKTABLEID2, UR.LINKGUIDNO2, UR.LINKNO2,"_s,
      u"  UR.LINKTABLEID3, UR.LINKGUIDNO3, UR.LINKNO3,"_s,
      withData ? u"  UR.SYNCMODDATETIME, UR.UNRESOLVEDDATETIME, UR.LOGACTION, UR.UNRESOLVEDDATA,"_s
               : u"  UR.SYNCMODDATETIME, UR.UNRESOLVEDDATETIME, UR.LOGACTION,"_s};
  // Head columns are asked for only by the list read with data; the single-item read and the
  // no-data read get none. An empty result from BlobHeadColumns adds no line.
  const QString head = withData && !oneRecord
                           ? BlobHeadColumns(u"UR.UNRESOLVEDDATA"_s, u"UNRESOLVEDDATA"_s,
                                             DataHeadBytes)
                           : QString();
  if (!head.isEmpty())
    sql << u"  "_s + head + u","_s;
  // The LEFT JOINs keep items whose database identity or table row is missing, giving a null
  // DBGUID or TABLENAME; the identity join must also match the agency.
  sql << QStringList{
      u"  UR.ACTIONSOURCE_GUID_LINKNO"_s,
      u"FROM SYNCUNRESOLVEDLOG UR"_s,
      u"LEFT JOIN SYNCDBGUID SG ON UR.CREATE_SYNCDBGUID_LINKNO=SG.SYNCDBGUIDNO"_s,
      u"  AND UR.AGENCY_LINKNO=SG.AGENCY_LINKNO"_s,
      u"LEFT JOIN SYNCTABLEID ST ON ST.SYNCTABLEIDNO=UR.SYNCTABLEID_LINKNO"_s,
      u"WHERE UR.STATUS='A'"_s};
  if (oneRecord)
    sql << u"  AND UR.SYNCUNRESOLVEDLOGNO=:SYNCUNRESOLVEDLOGNO"_s;
  sql << u"  AND "_s + Agency(u"UR."_s) << u"ORDER BY UR.SYNCUNRESOLVEDLOGNO"_s;
}

void TSyncUnresolvedLogSQLHelper::GetActiveUnresolvedLogSQL(QStringList& sql) {
  ActiveUnresolvedLog(sql, false, true);
}

void TSyncUnresolvedLogSQLHelper::GetActiveUnresolvedLogNoDataSQL(QStringList& sql) {
  ActiveUnresolvedLog(sql, false, false);
}

void TSyncUnresolvedLogSQLHelper::GetActiveUnresolvedLogRecordSQL(QStringList& sql) {
  ActiveUnresolvedLog(sql, true, true);
}

void TSyncUnresolvedLogSQLHelper::GetMarkAllUnresolvedLogDeletedSQL(QStringList& sql) {
  // Marks rather than deletes: active items become 'D' and drop out of every active read and
  // count.
  sql = QStringList{u"UPDATE SYNCUNRESOLVEDLOG SET STATUS='D'"_s,
                    u"WHERE STATUS='A' AND "_s + Agency()};
}

void TSyncUnresolvedLogSQLHelper::GetMarkUnresolvedLogItemDeletedSQL(QStringList& sql) {
  // Appends one condition line to the mark-all statement, so that statement's WHERE must stay its
  // last line.
  GetMarkAllUnresolvedLogDeletedSQL(sql);
  sql << u"  AND SYNCUNRESOLVEDLOGNO=:SYNCUNRESOLVEDLOGNO"_s;
}

void TSyncUnresolvedLogSQLHelper::GetActiveUnresolvedCountSQL(QStringList& sql,
                                                              const QList<int>& syncTableIds) {
  GetActiveUnresolvedLogCountSQL(sql);
  // An empty list counts all tables; otherwise the ids are spliced into the text as literals, not
  // bound.
  if (!syncTableIds.isEmpty()) {
    sql << u"  AND SYNCTABLEID_LINKNO IN (%1)"_s.arg(JoinNumbers(syncTableIds));
  }
}

void TSyncUnresolvedLogSQLHelper::GetActiveUnresolvedLogCountSQL(QStringList& sql) {
  sql = QStringList{u"SELECT COUNT(SYNCUNRESOLVEDLOGNO) FROM SYNCUNRESOLVEDLOG"_s,
                    u"WHERE "_s + Agency() + u" AND STATUS='A'"_s};
}

void TSyncUnresolvedLogSQLHelper::GetDeleteUnresolvedLogRecordSQL(QStringList& sql) {
  sql = QStringList{u"DELETE FROM SYNCUNRESOLVEDLOG"_s,
                    u"WHERE "_s + Agency() + u" AND SYNCUNRESOLVEDLOGNO=:SYNCUNRESOLVEDLOGNO"_s};
}

void TSyncUnresolvedLogSQLHelper::GetDeleteUnresolvedLogRecordsSQL(QStringList& sql, int count) {
  // An empty IN list is not valid SQL, so a zero or negative count throws instead of building one.
  if (count < 1)
    throw EDeveloperException(u"No unresolved items to delete"_s);
  QStringList numbers;
  // Parameters are numbered from 1: count 3 gives IN (:NO1, :NO2, :NO3).
  for (int i = 1; i <= count; ++i)
    numbers << u":NO%1"_s.arg(i);
  sql = QStringList{u"DELETE FROM SYNCUNRESOLVEDLOG"_s,
                    u"WHERE "_s + Agency() + u" AND SYNCUNRESOLVEDLOGNO IN ("_s +
                        numbers.join(u", "_s) + u")"_s};
}

void TSyncUnresolvedLogSQLHelper::GetUpdateUnresolvedLogErrorMsgSQL(QStringList& sql) {
  sql = QStringList{u"UPDATE SYNCUNRESOLVEDLOG SET ERRORMSG=:ERRORMSG"_s,
                    u"WHERE "_s + Agency() + u" AND SYNCUNRESOLVEDLOGNO=:SYNCUNRESOLVEDLOGNO"_s};
}

void TSyncUnresolvedLogSQLHelper::GetPurgeEofRecordsFromUnresolvedLogSQL(QStringList& sql) {
  sql = QStringList{u"DELETE FROM SYNCUNRESOLVEDLOG"_s,
                    u"WHERE "_s + Agency() + u" AND LOGACTION='N'"_s};
}

void TSyncUnresolvedLogSQLHelper::GetUpdateUnresolvedLogVPKsAndLinksSQL(QStringList& sql,
                                                                        int count) {
  CheckKeyCount(count);
  sql = QStringList{u"UPDATE SYNCUNRESOLVEDLOG SET"_s};
  // Each key i sets four columns, and every key line ends with a comma. CREATE_SYNCDBGUID_LINKNO
  // carries no comma, so it must stay the last assignment.
  for (int i = 1; i <= count; ++i) {
    sql << u"  CREATE_RECNO%1=:CREATE_RECNO%1, LINKTABLEID%1=:LINKTABLEID%1,"_s.arg(i)
        << u"  LINKGUIDNO%1=:LINKGUIDNO%1, LINKNO%1=:LINKNO%1,"_s.arg(i);
  }
  sql << u"  CREATE_SYNCDBGUID_LINKNO=:CREATE_SYNCDBGUID_LINKNO"_s
      << u"WHERE "_s + Agency() + u" AND SYNCUNRESOLVEDLOGNO=:SYNCUNRESOLVEDLOGNO"_s;
}

void TSyncUnresolvedLogSQLHelper::GetUpdateUnresolvedLogDataSQL(QStringList& sql) {
  sql = QStringList{u"UPDATE SYNCUNRESOLVEDLOG SET UNRESOLVEDDATA=:UNRESOLVEDDATA,"_s,
                    u"  ZNWVERSIONNO=:ZNWVERSIONNO, QVPVERSIONNO=:QVPVERSIONNO"_s,
                    u"WHERE SYNCUNRESOLVEDLOGNO=:SYNCUNRESOLVEDLOGNO AND "_s + Agency()};
}

}  // namespace qvpsync
