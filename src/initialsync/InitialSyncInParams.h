#pragma once

#include <QDateTime>
#include <QString>
#include <memory>

#include "framework/SyncBaseParams.h"

namespace qvpsync {

class TSyncGuidItem;

// Settings of Initial Sync In: the initial sync file (FileNameDir) and what the run reads from
// it: the copy's own identity, the primary's identity, the initial checksum and the creation
// time. The first three can be set once ("My Initial Sync In GUID Info already set", "From
// Initial Sync In GUID Info already set", "Initial Sync In InitCheckSum already set").
class TInitialSyncInParams : public TSyncBaseParams {
public:
  explicit TInitialSyncInParams(TCustomSync* aParent);
  ~TInitialSyncInParams() override;
  QString GetActionName() const override;

  TSyncGuidItem* MyGUIDInfo() const { return FMyGUIDInfo.get(); }
  void SetMyGUIDInfo(std::unique_ptr<TSyncGuidItem> value);
  TSyncGuidItem* FromGUIDInfo() const { return FFromGUIDInfo.get(); }
  void SetFromGUIDInfo(std::unique_ptr<TSyncGuidItem> value);
  const QString& InitCheckSum() const { return FInitCheckSum; }
  void SetInitCheckSum(const QString& value);
  const QDateTime& DateTimeCreated() const { return FDateTimeCreated; }
  void SetDateTimeCreated(const QDateTime& value) { FDateTimeCreated = value; }
  // Read from the command line (DISABLEEUA); no step of the operation uses it.
  bool DisableEUA() const { return FDisableEUA; }
  void SetDisableEUA(bool value) { FDisableEUA = value; }

  // "File Name is blank", else "File \"%1\" does not exist.".
  bool SettingsAreValid(QStringList& errors) override;

private:
  std::unique_ptr<TSyncGuidItem> FMyGUIDInfo;
  std::unique_ptr<TSyncGuidItem> FFromGUIDInfo;
  QString FInitCheckSum;
  bool FInitCheckSumSet = false;
  QDateTime FDateTimeCreated;
  bool FDisableEUA = false;
};

}  // namespace qvpsync
