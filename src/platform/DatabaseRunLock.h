#pragma once

#include <QString>
#include <chrono>
#include <functional>

namespace qvpsync {

class IClock;

// An exclusive lock (flock) on a lock file, held from Acquire until Release or destruction. Two
// processes on this machine that lock the same file never hold it at the same time; the lock
// goes with the process, so a run that dies frees it.
class TDatabaseRunLock {
public:
  explicit TDatabaseRunLock(QString lockFileName);
  TDatabaseRunLock(const TDatabaseRunLock&) = delete;
  TDatabaseRunLock& operator=(const TDatabaseRunLock&) = delete;
  ~TDatabaseRunLock();

  // The lock file for a database: CommonAppDataFolder() + "/KORDO/SYNC/LOCKS/" + a name made of
  // the database's kind and path (characters that cannot stand in a file name replaced) and a
  // hash of both, ".lock". The folder is created when Acquire runs.
  static QString LockFileNameFor(const QString& databaseTypeName, const QString& dbPath);
  // QVPSYNC_LOCK_WAIT_SECONDS (a whole number >= 0), default 60.
  static std::chrono::seconds DefaultWait();

  // Takes the lock, trying again every 200 ms until maxWait has passed. onWaiting runs once,
  // before the first wait. Returns false when the time ran out. Throws Exception when the lock
  // file cannot be created or opened (the message names it).
  bool Acquire(IClock& clock, std::chrono::milliseconds maxWait,
               const std::function<void()>& onWaiting = {});
  void Release() noexcept;
  bool IsHeld() const { return FFd >= 0; }
  const QString& LockFileName() const { return FLockFileName; }

private:
  QString FLockFileName;
  int FFd = -1;
};

}  // namespace qvpsync
