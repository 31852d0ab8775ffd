#pragma once

#include "Databases/SqlHelpers/BaseSQLHelper.h"

namespace qvpsync {

// Statements on the unresolved log (SYNCUNRESOLVEDLOG).
class TSyncUnresolvedLogSQLHelper : public TBaseSQLHelper {
public:
  using TBaseSQLHelper::TBaseSQLHelper;

  // A new active item with keyCount identity and link columns (1..3), key from
  // SYNCUNRESOLVEDLOGNO_GEN, logged now. Throws EDeveloperException for another count.
  virtual void GetInsertUnresolvedLogSQL(QStringList& sql, int primaryKeyCount);
  // The same for up to `rows` items in one request, where the kind can: row r's values are
  // :P<r>_<column>, the first :N_ROWS rows are inserted, in order, and :AGENCY_LINKNO is shared.
  // False (sql untouched) where the kind cannot.
  virtual bool GetInsertUnresolvedLogBlockSQL(QStringList& sql, int primaryKeyCount, int rows);
  // Renews the data of item :SYNCUNRESOLVEDLOGNO, logged now.
  virtual void GetUpdateUnresolvedLogSQL(QStringList& sql);
  // The agency's active items with database identity and table name, by number. Where the kind
  // can, UNRESOLVEDDATALENGTH and UNRESOLVEDDATAHEAD (the data itself when it holds at most
  // DataHeadBytes bytes, else null) come with each row: UNRESOLVEDDATA, a blob, needs requests of
  // its own and is read only when longer.
  virtual void GetActiveUnresolvedLogSQL(QStringList& sql);
  static constexpr int DataHeadBytes = 8000;
  // The same for the one item :SYNCUNRESOLVEDLOGNO.
  virtual void GetActiveUnresolvedLogRecordSQL(QStringList& sql);
  // The active entries without UNRESOLVEDDATA (Sync Out's refresh list).
  virtual void GetActiveUnresolvedLogNoDataSQL(QStringList& sql);
  virtual void GetMarkAllUnresolvedLogDeletedSQL(QStringList& sql);
  virtual void GetMarkUnresolvedLogItemDeletedSQL(QStringList& sql);
  // Number of active items, of the given tables only when the list is not empty.
  virtual void GetActiveUnresolvedCountSQL(QStringList& sql, const QList<int>& syncTableIds);
  virtual void GetActiveUnresolvedLogCountSQL(QStringList& sql);
  virtual void GetDeleteUnresolvedLogRecordSQL(QStringList& sql);
  // Deletes the items :NO1..:NO<count> (count >= 1); a number given twice is deleted once.
  virtual void GetDeleteUnresolvedLogRecordsSQL(QStringList& sql, int count);
  virtual void GetUpdateUnresolvedLogErrorMsgSQL(QStringList& sql);
  // Deletes the items with LOGACTION 'N'.
  virtual void GetPurgeEofRecordsFromUnresolvedLogSQL(QStringList& sql);
  // Sets identity and link columns 1..count (1..3) and CREATE_SYNCDBGUID_LINKNO of an item.
  virtual void GetUpdateUnresolvedLogVPKsAndLinksSQL(QStringList& sql, int count);
  // Sets UNRESOLVEDDATA, ZNWVERSIONNO, QVPVERSIONNO of an item.
  virtual void GetUpdateUnresolvedLogDataSQL(QStringList& sql);

private:
  void ActiveUnresolvedLog(QStringList& sql, bool oneRecord, bool withData);
};

}  // namespace qvpsync
