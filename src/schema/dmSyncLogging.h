#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "Databases/SyncBaseData.h"

namespace qvpsync {

class TSyncDMFactoryBase;

class TDataSetWrapper;
class TSyncGUIDList;
class TSyncSQLLogHelper;
class TdmGenerators;

// Key values and record numbers that may be absent (written as an integer null).
using TNullableInt = std::optional<int>;
using TNullableIntArray = QList<TNullableInt>;

// Writes the synchronization log: change-log and delete-log rows for the system's own changes,
// the import and export histories, entries of the CRM's change log; derives the last
// synchronized information of the partner databases. Every operation runs in the caller's
// transaction and commits nothing; database errors propagate (the caller rolls back).
// The insert and update statements are prepared on first use and kept while the module lives.
class TdmSyncLogging : public TdmSyncBaseData {
public:
  explicit TdmSyncLogging(TCustomSync* aParent);
  ~TdmSyncLogging() override;
  QString GetActionName() const override;

  // The generator module (set by the data-module factory; not owned).
  TdmGenerators* dmGenerators() const { return FdmGenerators; }
  void SetdmGenerators(TdmGenerators* value) { FdmGenerators = value; }

  // One SYNCCHANGELOG row numbered from SYNCCHANGELOGNO_GEN. Key positions beyond the arrays'
  // length are null; pSyncDt that is invalid or not after 30 December 1899 gives a null
  // SYNCMODDATETIME.
  void PushIntoSyncChangeLog(int agencyNo, int tableIdNo, const TNullableIntArray& pLRecNo,
                             const QDateTime& pSyncDt, TNullableInt pCguidno,
                             const TNullableIntArray& pCRecNo, const QString& pUser,
                             const QString& pLogAct, TNullableInt pSourceGuidNo);
  // One SYNCDELETELOG row (number and deletion time from the database).
  void PushIntoSyncDeleteLog(int agencyNo, int tableIdNo, TNullableInt pCguidno,
                             const TNullableIntArray& pCRecNo, const QString& pUser);
  // Logs the change-log rows of `rows` again with new numbers, one insert per row from the
  // current row to the end, in order; AGENCY_LINKNO becomes agencyNo; returns how many. When
  // relogged is given, the SYNCCHANGELOGNO of every row logged again is appended to it, so the
  // caller can remove exactly those rows and no other.
  // Requires: rows is open (with a SYNCCHANGELOGNO column when relogged is given).
  // Throws Exception "Field mapping is invalid.  P should not be mapped to C." when the column
  // for parameter P is missing or named differently (C), and "Parameter P is not supported.
  // Please update method BubbleUpSyncChangeLogRecords." for a parameter without a rule.
  int BubbleUpSyncChangeLogRecords(TDataSetWrapper& rows, int agencyNo,
                                   QList<int>* relogged = nullptr);
  // One CHANGELOG row with TABLENAME "-QVPSync-"; empty texts are written as null. A database
  // failure is raised again as a plain Exception with the same message.
  void LogToSystemChangeLog(int agencyNo, const QString& logAction, TNullableInt recNo,
                            const QString& description, const QString& fieldName,
                            const QString& oldValue, const QString& newValue);
  // Draws the next SYNCIMPHISTORYNO_GEN value, inserts the import row with it and returns it.
  // Requires: dmGenerators() is set (EDeveloperException otherwise).
  int CreateImportRecord(const QString& impType, int agencyNo, int fromGuidNo, int startUpdateLogNo,
                         int endUpdateLogNo);
  // Sets the end number and the counters of an import row (LOCAL_UNDELETES 0).
  void UpdateImportLog(int agencyNo, int impLogNo, int endUpLogNo, int insCount, int modCount,
                       int delCount, int unresCount, int ignoredCount);
  void UpdateResolvedImportLog(int agencyNo, int impLogNo, int resolvesCount);
  // One SYNCEXPHISTORY row (type 'F', now, number from SYNCEXPHISTORYNO_GEN).
  void LogSyncExportHistory(int agencyNo, int toGUIDNo, int startLogNo, int endLogNo);
  // Gives every identity of the list that has a SYNCDBGUID row a new TSyncLastSyncedInfo from the
  // histories. Throws Exception "GUIDList cannot be nil" for a null list.
  void GetLastSyncedInfo(int agencyNo, TSyncGUIDList* guidList);

private:
  using TSQLGetter = void (TSyncSQLLogHelper::*)(QStringList&);
  // The kept dataset of a statement, made on first use.
  TDataSetWrapper& Prepared(std::unique_ptr<TDataSetWrapper>& slot, int dataSetType,
                            TSQLGetter getter);
  // Closes the dataset and sets every parameter to null.
  static void ClearParams(TDataSetWrapper& dataSet);
  std::unique_ptr<TDataSetWrapper> MakeWrapper(int dataSetType, const QStringList& sql);

  TdmGenerators* FdmGenerators = nullptr;
  std::unique_ptr<TDataSetWrapper> FChangeLogInsert;
  std::unique_ptr<TDataSetWrapper> FSyncChangeLogInsert;
  std::unique_ptr<TDataSetWrapper> FSyncDeleteLogInsert;
  std::unique_ptr<TDataSetWrapper> FSyncImpHistoryInsert;
  std::unique_ptr<TDataSetWrapper> FUpdateImpLog;
  std::unique_ptr<TDataSetWrapper> FUpdateResolvesImpLog;
  std::unique_ptr<TDataSetWrapper> FSyncExpHistoryInsert;
};

// The logging data module of the factory's database, created on first use with the factory's
// generator data module.
TdmSyncLogging* dmSyncLogging(TSyncDMFactoryBase& factory);

}  // namespace qvpsync
