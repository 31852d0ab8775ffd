#pragma once

#include "Databases/SqlHelpers/BaseSQLHelper.h"

namespace qvpsync {

// Statements of the unique-index repair on INVOICE and PAYMENT. Records are addressed by
// :CREATE_DBGUIDNO and :CREATE_RECNO1.
class TUniqueIndexTableSQLHelper : public TBaseSQLHelper {
public:
  using TBaseSQLHelper::TBaseSQLHelper;

  virtual void GetInvoiceSQL(QStringList& sql);
  virtual void GetPaymentSQL(QStringList& sql);
  // Renumbers the invoice from :OLDINVOICENUMBER to :NEWINVOICENUMBER.
  virtual void GetUpdateInvoiceSQL(QStringList& sql);
  // Renumbers the payment from :OLDCHECKNO to :NEWCHECKNO.
  virtual void GetUpdatePaymentSQL(QStringList& sql);
  // Invoice numbers between :LOWINVOICENUMBER and :HIGHINVOICENUMBER, ascending.
  virtual void GetInvoiceNumbersSQL(QStringList& sql);
  // Check numbers of real payments between :LOWCHECKNO and :HIGHCHECKNO, ascending.
  virtual void GetCheckNosSQL(QStringList& sql);
};

}  // namespace qvpsync
