/*
 * Builds the Initial Sync Out statements as lists of SQL lines that the caller binds by named
 * parameter. Every statement except the insert is limited by the agency condition that Agency()
 * returns. Deactivation and reactivation share one builder and differ only in the ISACTIVE flag.
 */
#include "Databases/SqlHelpers/InitialSyncOutSQLHelper.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// The flag is written into the text as a literal rather than bound; the callers here pass only 'N'
// or 'Y'. The contact columns are updated in the same statement.
QStringList SetActive(const QString& agency, const QString& flag) {
  return QStringList{
      u"UPDATE SYNCDBGUID SET ISACTIVE='%1', CONTACTNAME=:CONTACTNAME, CONTACTEMAIL=:CONTACTEMAIL"_s
          .arg(flag),
      u"WHERE %1 AND SYNCDBGUIDNO=:SYNCDBGUIDNO"_s.arg(agency)};
}

}  // namespace

void TInitialSyncOutSQLHelper::GetInsertSyncDBGUIDSQL(QStringList& sql) {
  sql = QStringList{
      u"INSERT INTO SYNCDBGUID (SYNCDBGUIDNO, DBGUID, DBTITLE, ISACTIVE, ISPRIMARY,"_s,
      u"  INITCHECKSUM,"_s, u"  CCENCRYPTKEYOK, ALLOWSYNCCC, AGENCY_LINKNO)"_s,
      u"VALUES (:SYNCDBGUIDNO, :DBGUID, :DBTITLE, :ISACTIVE, :ISPRIMARY, :INITCHECKSUM,"_s,
      u"  :CCENCRYPTKEYOK, :ALLOWSYNCCC, :AGENCY_LINKNO)"_s};
}

void TInitialSyncOutSQLHelper::GetUpdateSyncDBGUIDToInActiveOnErrorSQL(QStringList& sql) {
  sql = SetActive(Agency(), u"N"_s);
}

void TInitialSyncOutSQLHelper::GetUpdateSyncDBGUIDReactivateSQL(QStringList& sql) {
  sql = SetActive(Agency(), u"Y"_s);
}

void TInitialSyncOutSQLHelper::GetQVOCopyUnknownStatusSQL(QStringList& sql) {
  // ISQVO<>'Y' AND ISQVO<>'N' also skips rows whose ISQVO is null, since a comparison with null is
  // never true.
  sql = QStringList{u"SELECT SYNCDBGUIDNO, DBGUID, DBTITLE FROM SYNCDBGUID"_s,
                    u"WHERE "_s + Agency() + u" AND ISACTIVE='Y' AND ISPRIMARY<>'Y'"_s,
                    u"  AND ISQVO<>'Y' AND ISQVO<>'N'"_s};
}

void TInitialSyncOutSQLHelper::GetUnprocessedBelowSQL(QStringList& sql) {
  // FIRST 1 is the InterBase/Firebird row limit, and one match is enough to show that an
  // unprocessed row lies below.
  sql = QStringList{u"SELECT FIRST 1 SYNCCHANGELOGNO FROM SYNCCHANGELOG"_s,
                    u"WHERE "_s + Agency() + u" AND SYNCCHANGELOGNO<:SYNCCHANGELOGNO AND PROCESSED=0"_s};
}

}  // namespace qvpsync
