/*
 * Builds the INVOICE and PAYMENT statements of the unique-index repair: read one record's numbered
 * fields, renumber it, and list the numbers already used in a range. Each per-record statement
 * puts the agency condition on the WHERE line, followed by the shared identity line.
 */
#include "Databases/SqlHelpers/UniqueIndexTableSQLHelper.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// Starts with AND, so it must follow a WHERE line; the four per-record statements share it.
const QString ByIdentity =
    u"  AND CREATE_DBGUIDNO=:CREATE_DBGUIDNO AND CREATE_RECNO1=:CREATE_RECNO1"_s;

}  // namespace

void TUniqueIndexTableSQLHelper::GetInvoiceSQL(QStringList& sql) {
  sql = QStringList{u"SELECT INVOICENUMBER, INVOICETYPE_LINKCODE, BRANCH_LINKNO FROM INVOICE"_s,
                    u"WHERE "_s + Agency(), ByIdentity};
}

void TUniqueIndexTableSQLHelper::GetPaymentSQL(QStringList& sql) {
  sql = QStringList{u"SELECT CHECKNO, BANK_LINKNO FROM PAYMENT"_s, u"WHERE "_s + Agency(),
                    ByIdentity};
}

void TUniqueIndexTableSQLHelper::GetUpdateInvoiceSQL(QStringList& sql) {
  // Checking the old number in the WHERE means the update changes nothing when the record no
  // longer holds :OLDINVOICENUMBER.
  sql = QStringList{u"UPDATE INVOICE SET INVOICENUMBER=:NEWINVOICENUMBER"_s, u"WHERE "_s + Agency(),
                    ByIdentity, u"  AND INVOICENUMBER=:OLDINVOICENUMBER"_s};
}

void TUniqueIndexTableSQLHelper::GetUpdatePaymentSQL(QStringList& sql) {
  sql = QStringList{u"UPDATE PAYMENT SET CHECKNO=:NEWCHECKNO"_s, u"WHERE "_s + Agency(), ByIdentity,
                    u"  AND CHECKNO=:OLDCHECKNO"_s};
}

void TUniqueIndexTableSQLHelper::GetInvoiceNumbersSQL(QStringList& sql) {
  sql = QStringList{u"SELECT INVOICENUMBER FROM INVOICE"_s,
                    u"WHERE "_s + Agency() +
                        u" AND INVOICENUMBER BETWEEN :LOWINVOICENUMBER AND :HIGHINVOICENUMBER"_s,
                    u"ORDER BY INVOICENUMBER"_s};
}

void TUniqueIndexTableSQLHelper::GetCheckNosSQL(QStringList& sql) {
  // PAYMETHOD_LINKNO>-1 leaves out payments whose method link is -1 or lower.
  sql = QStringList{
      u"SELECT CHECKNO FROM PAYMENT"_s,
      u"WHERE "_s + Agency() +
          u" AND PAYMETHOD_LINKNO>-1 AND CHECKNO BETWEEN :LOWCHECKNO AND :HIGHCHECKNO"_s,
      u"ORDER BY CHECKNO"_s};
}

}  // namespace qvpsync
