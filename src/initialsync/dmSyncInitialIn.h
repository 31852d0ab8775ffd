#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "Databases/SyncBaseData.h"

namespace qvpsync {

class TDataSetWrapper;
class TSyncDMFactoryBase;
struct TSQLClearField;
class TInitialSyncInSQLHelper;

// The statements of Initial Sync In that turn a restored copy of the primary into a new copy:
// clearing data the copy may not hold and the synchronization logs, and the initial checksum of
// the copy's identity. Every statement runs in the caller's transaction for one agency and
// propagates the database's errors. InterBase/Firebird only.
class TdmSyncInitialIn : public TdmSyncBaseData {
public:
  explicit TdmSyncInitialIn(TCustomSync* aParent);
  ~TdmSyncInitialIn() override;
  QString GetActionName() const override;

  // Text columns become empty, the others null, in the agency's rows where any is set.
  void ClearFields(int agencyNo, const QString& tableName, const QList<TSQLClearField>& fields);
  void ClearChangeLog(int agencyNo);
  void ClearInterfaceText(int agencyNo);
  void ClearJEDTL(int agencyNo);
  void ClearNextSaleRefundInvoiceNo(int agencyNo);
  void ClearSyncChangeLog(int agencyNo);
  void ClearSyncExpHistory(int agencyNo);
  void ClearSyncImpHistory(int agencyNo);
  void ClearSyncUnresolvedLog(int agencyNo);
  // FIELDSTRVALUE null in the settings row "SYNCDBCHECKVAL" (field 50).
  void ClearSyncCheckVal(int agencyNo);
  // INITCHECKSUM of the identity row; empty when there is no row or no value.
  QString GetSyncDBGUID_INITCHECKSUM(int agencyNo, int guidNo);
  void ClearSyncDBGUID_INITCHECKSUM(int agencyNo, int guidNo);

private:
  std::unique_ptr<TDataSetWrapper> Statement(int dataSetType, const QStringList& sql, int agencyNo);
  void Run(int agencyNo, void (TInitialSyncInSQLHelper::*getter)(QStringList&));
  TInitialSyncInSQLHelper& SQLs();
};

// The factory's Initial Sync In data module, created on first use; nullptr for a kind without
// the statements (Oracle).
TdmSyncInitialIn* dmSyncInitialIn(TSyncDMFactoryBase& factory);

}  // namespace qvpsync
