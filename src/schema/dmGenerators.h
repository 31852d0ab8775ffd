#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "Databases/SyncBaseData.h"

namespace qvpsync {

class TSyncDMFactoryBase;

// Reads and sets generator (Oracle: sequence) values. Every operation runs in the caller's
// transaction and propagates the database's errors.
class TdmGenerators : public TdmSyncBaseData {
public:
  explicit TdmGenerators(TCustomSync* aParent);
  QString GetActionName() const override;

  // Advances the generator by one and returns the new value. Throws Exception
  // "Failed to Get Next Generator Value From <name>" when the statement gives no row.
  std::int64_t GetNextGeneratorValue(const QString& genName);
  // Sets the generator to value (Oracle: EDeveloperException, sequences cannot be set).
  void SetGeneratorValue(const QString& genName, std::int64_t value);

  // --- virtual slots
  // The current value; empty when the statement gives no row. hadToGetNext tells whether the
  // next value had to be drawn instead (Oracle, sequence not yet used on this connection): the
  // drawn value is consumed, the caller treats it as the next one to use.
  virtual std::optional<std::int64_t> GetCurrentGeneratorValue(const QString& genName,
                                                               bool& hadToGetNext);

protected:
  // First column of the first row of the statement; empty when there is no row.
  std::optional<std::int64_t> QueryFirstValue(const QStringList& sql);
};

// The generator data module of the factory's database, created on first use.
TdmGenerators* dmGenerators(TSyncDMFactoryBase& factory);

}  // namespace qvpsync
