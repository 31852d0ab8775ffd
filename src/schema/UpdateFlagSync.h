#pragma once

#include <optional>

#include "base/UpdateFlag.h"

namespace qvpsync {

class TDataSetFactory;
class TSyncSQLLibrary;

// The fail flag stored in the database: settings row FIELDNO 49, FIELDNAME DBUPFAILMSG of the
// agency in KORDO_SETTINGS. Runs in the caller's transaction; database errors propagate.
// Values are spliced into the statements as quoted literals with inner quotes doubled.
class TKdUpdateFlagSync : public TKdUpdateFlag {
public:
  // Neither is owned; both must outlive the flag.
  TKdUpdateFlagSync(TDataSetFactory& dataSetFactory, TSyncSQLLibrary& sqlLibrary);

  // Empty value: deletes the row. Otherwise updates it, or inserts it when there is none; the
  // value is cut to UpdateFlagMaxLength characters.
  void SetUpdateFlagToDB(const QString& value, int agencyNo) override;
  // The agency's value; empty when there is no row.
  QString GetUpdateFlagFromDB(int agencyNo) override;
  // True when the database has no table KORDO_SETTINGS (asked once).
  bool IsFlagStorageMissing() override;

protected:
  QString ClassName() const override;

private:
  static QStringList FlagConditions(int agencyNo);

  TDataSetFactory& FDataSetFactory;
  TSyncSQLLibrary& FSQLLibrary;
  std::optional<bool> FStorageMissing;
};

}  // namespace qvpsync
