#pragma once

#include "base/SyncBase.h"

namespace qvpsync {

class TSyncBaseDB;
class TBaseSyncTransfer;
class TSyncBaseParams;

// The three objects an operation controller works with: database, transfer and parameters.
// References only; whoever created the objects frees them.
class TProcessParams : public TCustomSync {
public:
  using TCustomSync::TCustomSync;

  TSyncBaseDB* DBInfo() const { return FDBInfo; }
  virtual void SetDBInfo(TSyncBaseDB* value) { FDBInfo = value; }
  TSyncBaseParams* SyncParams() const { return FSyncParams; }
  virtual void SetSyncParams(TSyncBaseParams* value) { FSyncParams = value; }
  TBaseSyncTransfer* TransferMethod() const { return FTransferMethod; }
  virtual void SetTransferMethod(TBaseSyncTransfer* value) { FTransferMethod = value; }

  QString GetActionName() const override;

private:
  TSyncBaseDB* FDBInfo = nullptr;
  TBaseSyncTransfer* FTransferMethod = nullptr;
  TSyncBaseParams* FSyncParams = nullptr;
};

}  // namespace qvpsync
