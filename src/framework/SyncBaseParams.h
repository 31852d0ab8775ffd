#pragma once

#include <memory>

#include "base/SyncBase.h"

namespace qvpsync {

class TExternalItemList;

// Base of the parameter object of each operation: the settings an operation runs with. Each
// operation's class adds its own settings and overrides GetActionName and SettingsAreValid.
class TSyncBaseParams : public TCustomSync {
public:
  explicit TSyncBaseParams(TCustomSync* aParent);
  ~TSyncBaseParams() override;

  // The external items (sync files) of the operation; owned, created on first use through
  // CreateExternalItemList with this object as Owner.
  TExternalItemList& ExternalItems();
  // A file or directory whose meaning depends on the operation; stored trimmed.
  const QString& FileNameDir() const { return FFileNameDir; }
  void SetFileNameDir(const QString& value) { FFileNameDir = value.trimmed(); }
  // Compare and renew the machine-side check value; default true.
  bool SyncCheckValEnabled() const { return FSyncCheckValEnabled; }
  virtual void SetSyncCheckValEnabled(bool value) { FSyncCheckValEnabled = value; }
  // Default 16777216; a negative value is stored as 0.
  qint64 StreamBufferSize() const { return FStreamBufferSize; }
  void SetStreamBufferSize(qint64 value) { FStreamBufferSize = value < 0 ? 0 : value; }

  static constexpr qint64 DefaultStreamBufferSize = 16777216;

protected:
  // Base: an empty list.
  virtual std::unique_ptr<TExternalItemList> CreateExternalItemList();

private:
  std::unique_ptr<TExternalItemList> FExternalItems;
  QString FFileNameDir;
  bool FSyncCheckValEnabled = true;
  qint64 FStreamBufferSize = DefaultStreamBufferSize;
};

}  // namespace qvpsync
