#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "framework/SyncBaseParams.h"

namespace qvpsync {

// One new copy to seed: its title in the group, the initial sync file to write for it and
// whether it receives card data.
class TNewISODatabase {
public:
  TNewISODatabase() = default;
  TNewISODatabase(const QString& databaseName, const QString& isoFileName, bool excludeCCData);

  // Stored upper-cased and trimmed.
  const QString& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const QString& value) { FDatabaseName = value.trimmed().toUpper(); }
  const QString& ISOFileName() const { return FISOFileName; }
  void SetISOFileName(const QString& value) { FISOFileName = value.trimmed(); }
  bool ExcludeCCData() const { return FExcludeCCData; }
  void SetExcludeCCData(bool value) { FExcludeCCData = value; }

private:
  QString FDatabaseName;
  QString FISOFileName;
  bool FExcludeCCData = false;
};

// The new copies of one run, owned, in order.
using TNewISODatabases = std::vector<std::unique_ptr<TNewISODatabase>>;

// Settings of Initial Sync Out: the new copies, and the change-log number the copies start
// after (filled during the run).
class TInitialSyncOutParams : public TSyncBaseParams {
public:
  using TSyncBaseParams::TSyncBaseParams;
  QString GetActionName() const override;

  TNewISODatabases& NewISODatabases() { return FNewISODatabases; }
  const TNewISODatabases& NewISODatabases() const { return FNewISODatabases; }
  TNewISODatabase& AddNewISODatabase(const QString& databaseName, const QString& isoFileName,
                                     bool excludeCCData);
  int LatestSyncChangeLogNo() const { return FLatestSyncChangeLogNo; }
  void SetLatestSyncChangeLogNo(int value) { FLatestSyncChangeLogNo = value; }

  // "No New Initial Sync Out databases have been added." for an empty list; then per database:
  // "Destination Database Name Cannot Be Blank", "Destination Database Filename Cannot Be
  // Blank", or the first duplicate with a later one: "Destination Database Name must be
  // unique." / "Destination Database Filename must be unique." (file names ignoring case),
  // which ends the checks.
  bool SettingsAreValid(QStringList& errors) override;

private:
  TNewISODatabases FNewISODatabases;
  int FLatestSyncChangeLogNo = 0;
};

}  // namespace qvpsync
