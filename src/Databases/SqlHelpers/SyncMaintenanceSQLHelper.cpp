/*
 * Builds maintenance statements on SYNCDBGUID, SYNCUNRESOLVEDLOG, AGENCY_VERSCHEDULE and
 * KORDO_SETTINGS, each replacing the list. Most are limited by the agency condition, but clearing
 * AGENCY_VERSCHEDULE is not and deletes every row. The ISQVO updates set 'N' for copies without an
 * agency (AGENCY_LINKNO=0) and 'Y' for copies with one. The reset marks every active non-primary
 * copy 'U'.
 */
#include "Databases/SqlHelpers/SyncMaintenanceSQLHelper.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

void TSyncMaintenanceSQLHelper::GetDeactivateGUIDSQL(QStringList& sql) {
  sql = QStringList{u"UPDATE SYNCDBGUID SET ISACTIVE='N'"_s,
                    u"WHERE "_s + Agency() + u" AND SYNCDBGUIDNO=:SYNCDBGUIDNO"_s};
}

void TSyncMaintenanceSQLHelper::GetRemoveDeactivatedGUIDUnresolvedSQL(QStringList& sql) {
  // Marks the copy's unresolved entries with status 'R' instead of deleting them.
  sql = QStringList{
      u"UPDATE SYNCUNRESOLVEDLOG SET STATUS='R'"_s,
      u"WHERE "_s + Agency() + u" AND ACTIONSOURCE_GUID_LINKNO=:ACTIONSOURCE_GUID_LINKNO"_s};
}

void TSyncMaintenanceSQLHelper::GetUpdateIsQVOForGuidNoSingleSQL(QStringList& sql) {
  // ISQVO<>'N' leaves rows that are already 'N' untouched, and a null ISQVO also fails the test,
  // so such a row is not updated.
  sql = QStringList{u"UPDATE SYNCDBGUID SET ISQVO='N'"_s,
                    u"WHERE SYNCDBGUIDNO=:SYNCDBGUIDNO AND ISQVO<>'N' AND AGENCY_LINKNO=0"_s,
                    u"  AND "_s + Agency()};
}

void TSyncMaintenanceSQLHelper::GetUpdateIsQVOForGuidNoMultiSQL(QStringList& sql) {
  sql = QStringList{u"UPDATE SYNCDBGUID SET ISQVO='Y'"_s,
                    u"WHERE SYNCDBGUIDNO=:SYNCDBGUIDNO AND ISQVO<>'Y' AND AGENCY_LINKNO<>0"_s,
                    u"  AND "_s + Agency()};
}

void TSyncMaintenanceSQLHelper::GetUpdateAllActiveIsQVOToUnknownSQL(QStringList& sql) {
  sql = QStringList{u"UPDATE SYNCDBGUID SET ISQVO='U'"_s,
                    u"WHERE ISACTIVE='Y' AND ISPRIMARY='N' AND "_s + Agency()};
}

void TSyncMaintenanceSQLHelper::GetClearAGENCY_VERSCHEDULESQL(QStringList& sql) {
  sql = QStringList{u"DELETE FROM AGENCY_VERSCHEDULE"_s};
}

void TSyncMaintenanceSQLHelper::GetUpdateKordo_SettingsSQL(QStringList& sql) {
  sql = QStringList{u"UPDATE KORDO_SETTINGS SET FIELDSTRVALUE=:FIELDSTRVALUE"_s,
                    u"WHERE "_s + Agency() + u" AND FIELDNO=:FIELDNO AND FIELDNAME=:FIELDNAME"_s};
}

void TSyncMaintenanceSQLHelper::GetInsertKordo_SettingsSQL(QStringList& sql) {
  sql = InsertStatement(u"KORDO_SETTINGS"_s,
                        {u"AGENCY_LINKNO"_s, u"FIELDNO"_s, u"FIELDNAME"_s, u"FIELDSTRVALUE"_s,
                         u"APPTYPE_LINKNO"_s, u"CREATE_DBGUIDNO"_s, u"CREATE_RECNO1"_s},
                        {});
}

}  // namespace qvpsync
