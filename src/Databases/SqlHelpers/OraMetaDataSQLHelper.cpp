/*
 * Fills the metadata statements for Oracle schemas from the USER_ dictionary views, which cover
 * only the connected user's own objects. Each method replaces the list with one statement. Most of
 * them bind :TABLENAME, while the existence test and the procedure call build their text from
 * their arguments. Aliases rename the dictionary columns to fixed names such as FIELDNAME,
 * TABLENAME1 and POSITION2.
 */
#include "Databases/SqlHelpers/OraMetaDataSQLHelper.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

void TOraMetaDataSQLHelper::GetPrimaryFieldsContainLinkFieldsForTableSQL(QStringList& sql) {
  // Finds the table's primary-key columns that also belong to a foreign key of the same table,
  // each paired with the referenced column at the same position. A row is kept only where the
  // referenced table is enabled in SYNCTABLEID. For example, a key (AGENCY_LINKNO, PROFILE_LINKNO)
  // whose PROFILE_LINKNO also references PROFILE gives one row with FIELDNAME1 PROFILE_LINKNO and
  // TABLENAME2 PROFILE.
  sql = QStringList{
      u"SELECT FK.TABLE_NAME TABLENAME1, FC.POSITION POSITION1, FC.COLUMN_NAME FIELDNAME1,"_s,
      u"  RC.TABLE_NAME TABLENAME2, RC.COLUMN_NAME FIELDNAME2, RC.POSITION POSITION2"_s,
      u"FROM USER_CONSTRAINTS PK"_s,
      u"JOIN USER_CONS_COLUMNS PC ON PC.CONSTRAINT_NAME=PK.CONSTRAINT_NAME"_s,
      u"JOIN USER_CONSTRAINTS FK ON FK.TABLE_NAME=PK.TABLE_NAME AND FK.CONSTRAINT_TYPE='R'"_s,
      u"JOIN USER_CONS_COLUMNS FC ON FC.CONSTRAINT_NAME=FK.CONSTRAINT_NAME"_s,
      u"  AND FC.COLUMN_NAME=PC.COLUMN_NAME"_s,
      u"JOIN USER_CONS_COLUMNS RC ON RC.CONSTRAINT_NAME=FK.R_CONSTRAINT_NAME"_s,
      u"  AND RC.POSITION=FC.POSITION"_s,
      u"WHERE PK.TABLE_NAME=:TABLENAME AND PK.CONSTRAINT_TYPE='P'"_s,
      u"  AND EXISTS (SELECT 1 FROM SYNCTABLEID T WHERE T.TABLENAME=RC.TABLE_NAME"_s,
      u"    AND T.ENABLED='Y')"_s,
      u"ORDER BY FK.TABLE_NAME, FC.POSITION"_s};
}

void TOraMetaDataSQLHelper::GetUniqueConstraintsForTableSQL(QStringList& sql) {
  // Returns unique indexes other than the primary key's. The LEFT JOIN keeps indexes that have no
  // constraint; their CONSTRAINT_TYPE is null and passes the test. LOB indexes are left out, and
  // there is one row per column in index order.
  sql = QStringList{
      u"SELECT C.CONSTRAINT_NAME CONSTRAINTNAME, C.CONSTRAINT_TYPE CONSTRAINTTYPE,"_s,
      u"  I.TABLE_NAME TABLENAME, I.INDEX_NAME INDEXNAME, IC.COLUMN_NAME FIELDNAME"_s,
      u"FROM USER_INDEXES I"_s,
      u"JOIN USER_IND_COLUMNS IC ON IC.INDEX_NAME=I.INDEX_NAME"_s,
      u"LEFT JOIN USER_CONSTRAINTS C ON C.INDEX_NAME=I.INDEX_NAME AND C.TABLE_NAME=I.TABLE_NAME"_s,
      u"WHERE I.TABLE_NAME=:TABLENAME AND I.UNIQUENESS='UNIQUE' AND I.INDEX_TYPE<>'LOB'"_s,
      u"  AND (C.CONSTRAINT_TYPE IS NULL OR C.CONSTRAINT_TYPE<>'P')"_s,
      u"ORDER BY I.INDEX_NAME, IC.COLUMN_POSITION"_s};
}

void TOraMetaDataSQLHelper::GetConstraintsForTableSQL(QStringList& sql) {
  // The LEFT JOIN fills CC2 only for foreign keys (R), matching by position. For primary and
  // unique keys R_CONSTRAINT_NAME is null, so TABLENAME2 and FIELDNAME2 stay null.
  sql = QStringList{
      u"SELECT C.CONSTRAINT_TYPE CONSTRAINTTYPE, C.CONSTRAINT_NAME CONSTRAINTNAME,"_s,
      u"  C.DELETE_RULE ONDELETERULE, C.TABLE_NAME TABLENAME1, CC1.POSITION POSITION1,"_s,
      u"  CC1.COLUMN_NAME FIELDNAME1, CC2.TABLE_NAME TABLENAME2, CC2.COLUMN_NAME FIELDNAME2,"_s,
      u"  C.R_CONSTRAINT_NAME R_CONSTRAINTNAME"_s,
      u"FROM USER_CONSTRAINTS C"_s,
      u"JOIN USER_CONS_COLUMNS CC1 ON CC1.CONSTRAINT_NAME=C.CONSTRAINT_NAME"_s,
      u"LEFT JOIN USER_CONS_COLUMNS CC2 ON CC2.CONSTRAINT_NAME=C.R_CONSTRAINT_NAME"_s,
      u"  AND CC2.POSITION=CC1.POSITION"_s,
      u"WHERE C.TABLE_NAME=:TABLENAME AND C.CONSTRAINT_TYPE IN ('P','R','U')"_s,
      u"ORDER BY C.CONSTRAINT_NAME, CC1.POSITION"_s};
}

void TOraMetaDataSQLHelper::GetFieldNamesForTableSQL(QStringList& sql) {
  // ORDER BY COLUMN_ID returns the columns in their declared order, and NULLABLE comes back as 'Y'
  // or 'N'.
  sql = QStringList{u"SELECT COLUMN_NAME FIELDNAME, TABLE_NAME TABLENAME, DATA_TYPE FIELDTYPE,"_s,
                    u"  DATA_LENGTH FIELDSIZE, NULLABLE NULLFLAG, DATA_PRECISION FIELDPRECISION,"_s,
                    u"  DATA_SCALE FIELDSCALE"_s,
                    u"FROM USER_TAB_COLUMNS"_s,
                    u"WHERE TABLE_NAME=:TABLENAME"_s,
                    u"ORDER BY COLUMN_ID"_s};
}

void TOraMetaDataSQLHelper::GetTableExistsSQL(const QString& tableName, QStringList& sql) {
  // The name enters the text through QuotedStr rather than a parameter. The comparison is exact,
  // and user_tables holds unquoted names in upper case.
  sql =
      QStringList{u"SELECT table_name FROM user_tables WHERE table_name="_s + QuotedStr(tableName)};
}

void TOraMetaDataSQLHelper::GetIdentityIndexedTablesSQL(QStringList& sql) {
  // A table qualifies when one of its indexes has CREATE_DBGUIDNO and CREATE_RECNO1 among its
  // first three columns, and its first two columns hold nothing besides AGENCY_LINKNO,
  // CREATE_DBGUIDNO and CREATE_RECNO1. For example, (AGENCY_LINKNO, CREATE_DBGUIDNO,
  // CREATE_RECNO1) passes and (CREATE_DBGUIDNO, NAME, CREATE_RECNO1) fails; DISTINCT merges tables
  // with several such indexes.
  sql = QStringList{
      u"SELECT DISTINCT TABLE_NAME TABLENAME FROM USER_IND_COLUMNS GROUP BY TABLE_NAME, INDEX_NAME"_s,
      u"HAVING SUM(CASE WHEN COLUMN_POSITION<=3 AND COLUMN_NAME IN ('CREATE_DBGUIDNO', 'CREATE_RECNO1') THEN 1 ELSE 0 END)=2"_s,
      u"AND SUM(CASE WHEN COLUMN_POSITION<=2 AND COLUMN_NAME NOT IN ('AGENCY_LINKNO', 'CREATE_DBGUIDNO', 'CREATE_RECNO1') THEN 1 ELSE 0 END)=0"_s};
}

void TOraMetaDataSQLHelper::GetDatabaseCharacterSetSQL(QStringList& sql) {
  sql = QStringList{
      u"select value from nls_database_parameters where parameter = 'NLS_CHARACTERSET'"_s};
}

void TOraMetaDataSQLHelper::GetStoredProcedureSQL(QStringList& sql, const QString& procName,
                                                  const QStringList& values) {
  // Each value is written into the text as it stands, joined with commas, and an empty list gives
  // name().
  sql = QStringList{u"CALL "_s + procName + u'(' + values.join(u',') + u')'};
}

}  // namespace qvpsync
