#pragma once

#include "Databases/SqlHelpers/BaseSQLHelper.h"

namespace qvpsync {

// Statements that read the database information: known databases, versions, settings, own
// database number.
class TSyncInfoSQLHelper : public TBaseSQLHelper {
public:
  using TBaseSQLHelper::TBaseSQLHelper;

  // Every SYNCDBGUID row of the agency, by number.
  virtual void GetGuidListSQL(QStringList& sql);
  // IFIDFORMATIDX of the agency's NEWPROFDEFAULT row.
  virtual void GetIFIDFormatIdxSQL(QStringList& sql);
  // The SYNCIMPHISTORY row with the highest number whose REMOTE_END_SYNCCHANGELOGNO>0, for
  // :REMOTE_SYNCDBGUID_LINKNO and the agency.
  virtual void GetLastKnowSyncImpHistorySQL(QStringList& sql);
  // This database's number in a single-agency database (one column CURSYNCGUIDNO).
  virtual void GetMySyncGuidNoSingleAgencySQL(QStringList& sql) = 0;
  // This database's number for the agency :AGENCYNO of a multi-agency database.
  virtual void GetMySyncGuidNoMultiAgencySQL(QStringList& sql);
  // SYNCVERNO and VERDATE of the highest active schema version.
  virtual void GetCurrentSyncDBVersionSQL(QStringList& sql);
  // The active TABLEVERSION row.
  virtual void GetCurrentTableVersionSQL(QStringList& sql);
  // Appends: FIELDNO, FIELDNAME, FIELDSTRVALUE of the agency's KORDO_SETTINGS rows with one of
  // the numbers or names (and those without a number). The caller clears the list.
  virtual void GetKordoSettingsSQL(QStringList& sql, const QList<int>& fieldNos,
                                   const QStringList& fieldNames);
};

}  // namespace qvpsync
