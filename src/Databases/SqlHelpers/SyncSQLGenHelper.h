#pragma once

#include "Databases/SqlHelpers/BaseSQLHelper.h"

namespace qvpsync {

// Statements on generators (Oracle: sequences). The name comes first, the line list last.
class TSyncSQLGenHelper : public TBaseSQLHelper {
public:
  using TBaseSQLHelper::TBaseSQLHelper;

  // Returns a row when the generator exists.
  virtual void GetGeneratorExistsSQL(const QString& name, QStringList& sql) = 0;
  // One row, one column: the current value.
  virtual void GetGeneratorCurrentValueSQL(const QString& name, QStringList& sql) = 0;
  // One row, one column: the next value (advances the generator by one).
  virtual void GetGeneratorNextValueSQL(const QString& name, QStringList& sql) = 0;
  // One row, one column: the generator advanced by count (reserves count values).
  virtual void GetGeneratorValueSQL(const QString& name, int count, QStringList& sql) = 0;
  // Sets the generator to value.
  virtual void GetSetGeneratorValueSQL(const QString& name, qint64 value, QStringList& sql) = 0;
};

}  // namespace qvpsync
