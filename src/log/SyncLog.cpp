/*
 * Supplies TBaseLog with what it needs to name and label the run log: the program version text,
 * the application name "QVPSYNC", and cache and log file prefixes that each end with the trimmed
 * MyGUID.
 */
#include "log/SyncLog.h"

#include "base/ProgramVersion.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncLog::TSyncLog(TLogPlatform platform) : TBaseLog(platform) {}

TSyncLog::~TSyncLog() {
  // The commit runs here, so leaving scope publishes the run's exit code.
  CommitAtDestruction();
}

QString TSyncLog::GetVersionInfo() const {
  return ProgramVersionText();
}

QString TSyncLog::GetAppName() const {
  return u"QVPSYNC"_s;
}

QString TSyncLog::GetCacheFilePrefix() const {
  return u"SyncEventLogCache_"_s + FMyGUID;
}

QString TSyncLog::GetLogFilePrefix() const {
  return u"SyncLog_"_s + FMyGUID;
}

}  // namespace qvpsync
