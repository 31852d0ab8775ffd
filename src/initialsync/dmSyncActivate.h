#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <memory>

#include "Databases/SyncBaseData.h"

namespace qvpsync {

class TSyncDMFactoryBase;

class TDataSetWrapper;

// The statements of Sync Activate. The identity insert and the table activation are prepared
// once per data module (on first use) and reused; the activation statement's text changes per
// table through PrepareTable. Every statement runs in the caller's transaction and propagates
// the database's errors. InterBase/Firebird only: the Oracle library has no activation SQL.
class TdmSyncActivate : public TdmSyncBaseData {
public:
  explicit TdmSyncActivate(TCustomSync* aParent);
  ~TdmSyncActivate() override;
  QString GetActionName() const override;

  // Inserts a SYNCDBGUID row. initCheckSum empty: null; the four flags as "Y" or "N".
  void InsertIntoSyncDBGUID(int agencyNo, int guidNo, const QString& guid, const QString& dbTitle,
                            const QString& initCheckSum, bool isActive, bool isPrimary,
                            bool kordoCipherActive, bool allowCC);
  // Puts the activation update of the table, with its first three key columns (empty ones are
  // left out), into the activation statement.
  void PrepareTable(const QString& tableName, const QString& recNo1, const QString& recNo2,
                    const QString& recNo3);
  // Runs the statement PrepareTable prepared for the agency: SYNCMODDATETIME becomes
  // syncModDate (a null date: null). Returns the number of rows changed. Throws
  // EDeveloperException before PrepareTable.
  std::int64_t ActivatePreparedTable(int agencyNo, const QDate& syncModDate);
  // The server's date today: the date the change triggers' time stamps are taken on.
  QDate ServerToday();
  // Sets INVENTORYINSTANCE.SYNCDBGUID_LINKNO of the agency to guidNo.
  void SetInitialINVENTORYINSTANCE_SYNCGUIDNO(int agencyNo, int guidNo);
  // Deletes the agency's change-log rows without a record identity; returns how many.
  std::int64_t RemoveChangeLogWithoutIdentity(int agencyNo);

private:
  std::unique_ptr<TDataSetWrapper> FInsertSyncDBGUID;
  std::unique_ptr<TDataSetWrapper> FActivateTable;
  bool FTablePrepared = false;
};

// The activation data module of the factory's database; nullptr for kinds without activation
// (Oracle).
TdmSyncActivate* dmSyncActivate(TSyncDMFactoryBase& factory);

}  // namespace qvpsync
