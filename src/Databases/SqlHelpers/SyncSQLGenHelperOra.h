#pragma once

#include "Databases/SqlHelpers/SQLHelperKinds.h"
#include "Databases/SqlHelpers/SyncSQLGenHelper.h"

namespace qvpsync {

// Generator statements of Oracle schemas (sequences). Oracle reads one value at a time and
// cannot set a sequence: GetGeneratorValueSQL with a count other than 0 or 1 and
// GetSetGeneratorValueSQL throw EDeveloperException.
class TSyncSQLGenHelperOra : public TOraSQLKind<TSyncSQLGenHelper> {
public:
  using TOraSQLKind::TOraSQLKind;

  void GetGeneratorExistsSQL(const QString& name, QStringList& sql) override;
  void GetGeneratorCurrentValueSQL(const QString& name, QStringList& sql) override;
  void GetGeneratorNextValueSQL(const QString& name, QStringList& sql) override;
  void GetGeneratorValueSQL(const QString& name, int count, QStringList& sql) override;
  void GetSetGeneratorValueSQL(const QString& name, qint64 value, QStringList& sql) override;
};

}  // namespace qvpsync
