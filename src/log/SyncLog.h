#pragma once

#include "log/BaseLog.h"

namespace qvpsync {

// The program's run log: files "SyncEventLogCache_<MyGUID>{GUID}.log" and
// "SyncLog_<MyGUID>{GUID}.log" in the temporary folder, event source "QVPSYNC".
// Destroying it commits it (CommitCache), which publishes the run's exit code.
class TSyncLog final : public TBaseLog {
public:
  explicit TSyncLog(TLogPlatform platform);
  ~TSyncLog() override;

  // The identity named by MYGUID; stored trimmed. Only letters, digits and "-_.{}" of it reach
  // the file names.
  const QString& MyGUID() const { return FMyGUID; }
  void SetMyGUID(const QString& value) { FMyGUID = value.trimmed(); }

protected:
  QString GetVersionInfo() const override;
  QString GetAppName() const override;
  QString GetCacheFilePrefix() const override;
  QString GetLogFilePrefix() const override;

private:
  QString FMyGUID;
};

}  // namespace qvpsync
