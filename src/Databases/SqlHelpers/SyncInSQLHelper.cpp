/*
 * Builds the Sync In statements that read and clear primary flags for communications per owner and
 * type, and for passengers per profile. The profile and passenger variants share two builders that
 * take the owner column. That column becomes both the filtered column and its parameter name.
 */
#include "Databases/SqlHelpers/SyncInSQLHelper.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList PrimaryComm(const QString& agency, const QString& owner) {
  // With owner PROFILE_LINKNO the condition reads PROFILE_LINKNO=:PROFILE_LINKNO, so the caller
  // binds a parameter named after the column.
  return QStringList{u"SELECT COMMNO, SYNCMODDATETIME FROM COMMUNICATION"_s,
                     u"WHERE %1 AND %2=:%2"_s.arg(agency, owner),
                     u"  AND COMMTYPE_LINKNO=:COMMTYPE_LINKNO AND ISPRIMARY='Y'"_s};
}

QStringList CommToNonPrim(const QString& agency, const QString& owner) {
  // COMMNO<>:COMMNO spares the row that stays primary, so after the update that row is the owner's
  // only primary of that type.
  return QStringList{u"UPDATE COMMUNICATION SET ISPRIMARY='N'"_s,
                     u"WHERE %1 AND COMMNO<>:COMMNO AND %2=:%2"_s.arg(agency, owner),
                     u"  AND COMMTYPE_LINKNO=:COMMTYPE_LINKNO"_s};
}

}  // namespace

void TSyncInSQLHelper::GetPrimaryCommForProfileSQL(QStringList& sql) {
  sql = PrimaryComm(Agency(), u"PROFILE_LINKNO"_s);
}

void TSyncInSQLHelper::GetPrimaryCommForPassengerSQL(QStringList& sql) {
  sql = PrimaryComm(Agency(), u"PASSENGER_LINKNO"_s);
}

void TSyncInSQLHelper::GetPrimaryPassengerSQL(QStringList& sql) {
  sql = QStringList{u"SELECT PASSENGER_LINKNO, SYNCMODDATETIME FROM PROFILEPASSENGER"_s,
                    u"WHERE "_s + Agency() + u" AND PROFILE_LINKNO=:PROFILE_LINKNO"_s,
                    u"  AND ISPRIMARY='Y'"_s};
}

void TSyncInSQLHelper::GetUpdateProfileCommToNonPrimSQL(QStringList& sql) {
  sql = CommToNonPrim(Agency(), u"PROFILE_LINKNO"_s);
}

void TSyncInSQLHelper::GetUpdatePassengerCommToNonPrimSQL(QStringList& sql) {
  sql = CommToNonPrim(Agency(), u"PASSENGER_LINKNO"_s);
}

void TSyncInSQLHelper::GetUpdatePrimPassToNonPrimSQL(QStringList& sql) {
  // Every other passenger of the profile is set to 'N', including rows already 'N', because no
  // ISPRIMARY test narrows the update.
  sql = QStringList{u"UPDATE PROFILEPASSENGER SET ISPRIMARY='N'"_s,
                    u"WHERE "_s + Agency() + u" AND PROFILE_LINKNO=:PROFILE_LINKNO"_s,
                    u"  AND PASSENGER_LINKNO<>:PASSENGER_LINKNO"_s};
}

void TSyncInSQLHelper::GetSelectEOPSQL(QStringList& sql) {
  // Only the agency condition filters, so every matching row is returned with all its columns.
  sql = QStringList{u"SELECT * FROM KORDO_GLOBAL"_s, u"WHERE "_s + Agency()};
}

}  // namespace qvpsync
