#pragma once

#include <QString>

#include "framework/BaseExternalItem.h"

namespace qvpsync {

// One initial sync file: sent from the own database (the "from" side) to a new copy, whose
// reserved identity is the "to" side (owned by the item).
class TInitialSyncOutExternalItem : public TBaseExternalItem {
public:
  explicit TInitialSyncOutExternalItem(TCustomSync* aParent);
  QString GetActionName() const override;

  // The initial sync file (the item's SyncFileName).
  QString ISOFileName() const { return SyncFileName(); }
  void SetISOFileName(const QString& value) { SetSyncFileName(value); }
  // The new copy's title (the "to" identity's alias).
  QString DestDatabaseName() const { return ToGUIDAlias(); }
  // "Destination Database Name Cannot Be Blank" when empty.
  bool SettingsAreValid(QStringList& errors) override;
  // Made on first use, then kept: a random number 1..9999, "-", y/m/d-h:n:s:z of the local time
  // (no leading zeros).
  const QString& InitCheckSum();

protected:
  TWhichSyncGUIDIsMyGUID GetWhichSyncGUIDIsMyGUID() const override;
  // Refuses none ("Destination Database not setup."), an identity the database already knows
  // ("Destination Database must be new.") and an alias of an active identity ("Destination
  // Database Name must be unique."), each as an Exception.
  void BeforeSetToGUIDInfo(TSyncGuidItem* item) override;

private:
  QString FInitCheckSum;
};

// The initial sync file sent again by the retry: from the own database to an identity that was
// reserved by an earlier Initial Sync Out (an item of the database's identity list, not owned).
class TInitialSyncOutRetryExternalItem : public TBaseExternalItem {
public:
  explicit TInitialSyncOutRetryExternalItem(TCustomSync* aParent);
  QString GetActionName() const override;  // "ISORETRYITEM"

protected:
  TWhichSyncGUIDIsMyGUID GetWhichSyncGUIDIsMyGUID() const override;
  // Refuses none ("Destination Database not setup.") and an identity whose alias another active
  // identity carries ("Destination Database Name must be unique."), each as an Exception.
  void BeforeSetToGUIDInfo(TSyncGuidItem* item) override;
};

}  // namespace qvpsync
