#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

#include "Databases/SyncBaseData.h"

namespace qvpsync {

class TDataSetWrapper;
class TSyncDMFactoryBase;

// The statements of Initial Sync Out: the status of a reserved identity, the checks made before
// seeding and the change-log work done before the backup. Every statement runs in the caller's
// transaction and propagates the database's errors. InterBase/Firebird only.
class TdmSyncInitialOut : public TdmSyncBaseData {
public:
  explicit TdmSyncInitialOut(TCustomSync* aParent);
  ~TdmSyncInitialOut() override;
  QString GetActionName() const override;

  // Whether an active copy has not yet confirmed its online-edition status.
  bool QVOCopyUnknownStatusExists(int agencyNo);
  // ISACTIVE 'N' for the identity; CONTACTNAME gets the first 40 characters of errorTitle and
  // CONTACTEMAIL the first 100 of errorMsg (the reason of a failed seeding; the width of the
  // column).
  void UpdateSyncDBGUIDToInActiveOnError(int agencyNo, int guidNo, const QString& errorMsg,
                                         const QString& errorTitle);
  // ISACTIVE 'Y' for the identity with the two contact columns as given.
  void UpdateSyncDBGUIDReactivate(int agencyNo, int guidNo, const QString& errorMsg,
                                  const QString& errorTitle);

  // The distinct CREATE_DBGUIDNO values of the agency's rows of a table, "NULL" for a missing one.
  QStringList CreateDbGuidNoValues(const QString& tableName, int agencyNo);
  // Whether a row of the agency in the table has a missing CREATE_DBGUIDNO or one that is not
  // among `numbers`. Cheap when there is none (the question CreateDbGuidNoValues answers in
  // full reads the whole table).
  bool HasOtherCreateDbGuidNo(const QString& tableName, int agencyNo, QList<int> numbers);
  // Whether an unprocessed change-log row lies below the number.
  bool UnprocessedBelow(int agencyNo, int logNo);
  // The greatest change-log number at or above the number; nullopt when there is none.
  std::optional<int> GreatestLogNoFrom(int agencyNo, int fromLogNo);
  // PROCESSED from oldValue to newValue on the rows from the number on; returns the count.
  std::int64_t ChangeProcessedFlag(int agencyNo, int fromLogNo, int oldValue, int newValue);

private:
  std::unique_ptr<TDataSetWrapper> Statement(int dataSetType, const QStringList& sql, int agencyNo);
  void SetActive(const QStringList& sql, int agencyNo, int guidNo, const QString& errorMsg,
                 const QString& errorTitle);
};

// The factory's Initial Sync Out data module, created on first use; nullptr for a kind without
// the statements (Oracle).
TdmSyncInitialOut* dmSyncInitialOut(TSyncDMFactoryBase& factory);

}  // namespace qvpsync
