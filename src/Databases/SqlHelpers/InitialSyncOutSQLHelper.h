#pragma once

#include "Databases/SqlHelpers/BaseSQLHelper.h"

namespace qvpsync {

// Statements of Initial Sync Out: reserving and flagging the identity of a new copy.
class TInitialSyncOutSQLHelper : public TBaseSQLHelper {
public:
  using TBaseSQLHelper::TBaseSQLHelper;

  // A new SYNCDBGUID row, every column a parameter.
  virtual void GetInsertSyncDBGUIDSQL(QStringList& sql);
  // Deactivates :SYNCDBGUIDNO and stores :CONTACTNAME, :CONTACTEMAIL.
  virtual void GetUpdateSyncDBGUIDToInActiveOnErrorSQL(QStringList& sql);
  // Reactivates :SYNCDBGUIDNO and stores :CONTACTNAME, :CONTACTEMAIL.
  virtual void GetUpdateSyncDBGUIDReactivateSQL(QStringList& sql);
  // Active copies whose ISQVO is neither 'Y' nor 'N'.
  virtual void GetQVOCopyUnknownStatusSQL(QStringList& sql);
  // One unprocessed change-log row below :SYNCCHANGELOGNO, found through the key's index.
  virtual void GetUnprocessedBelowSQL(QStringList& sql);
};

}  // namespace qvpsync
