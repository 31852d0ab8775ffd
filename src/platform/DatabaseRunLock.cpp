/*
 * Builds a lock file name per database, reads the default wait from the environment and takes an
 * exclusive flock on that file, polling through an IClock until a deadline. Acquire opens and
 * locks the file and keeps its descriptor in FFd; IsHeld reads FFd; Release, also run by the
 * destructor, unlocks, closes and resets FFd, so Acquire can run again afterwards.
 */
#include "platform/DatabaseRunLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "platform/Clock.h"
#include "platform/DataFolder.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The pause between two non-blocking lock attempts.
constexpr std::chrono::milliseconds RetryInterval{200};
// Only the path's last 100 characters go into the readable part of the name.
constexpr qsizetype MaxReadableNameLength = 100;

QString SystemMessage(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

TDatabaseRunLock::TDatabaseRunLock(QString lockFileName) : FLockFileName(std::move(lockFileName)) {}

TDatabaseRunLock::~TDatabaseRunLock() {
  Release();
}

QString TDatabaseRunLock::LockFileNameFor(const QString& databaseTypeName, const QString& dbPath) {
  // The '|' joins kind and path, so the same path under another kind hashes differently.
  const QString key = databaseTypeName + u'|' + dbPath;
  // The readable part helps whoever looks into the folder; the hash keeps two paths that read the
  // same after the replacement apart.
  QString readable;
  // Non-ASCII letters and separators turn into '_': "/db/a.fdb" gives "_db_a.fdb".
  for (const QChar c : dbPath.right(MaxReadableNameLength))
    readable += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'.' || c == u'-' ? c : u'_';
  // 16 hex digits, the first 8 bytes of the SHA-1.
  const QByteArray hash =
      QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return CommonAppDataFolder() + u"/KORDO/SYNC/LOCKS/"_s + databaseTypeName + u'_' + readable +
         u'_' + QString::fromLatin1(hash) + u".lock"_s;
}

std::chrono::seconds TDatabaseRunLock::DefaultWait() {
  bool ok = false;
  const int seconds = qEnvironmentVariableIntValue("QVPSYNC_LOCK_WAIT_SECONDS", &ok);
  // Unset, non-numeric or negative values give 60; "0" gives a single attempt.
  return std::chrono::seconds(ok && seconds >= 0 ? seconds : 60);
}

bool TDatabaseRunLock::Acquire(IClock& clock, std::chrono::milliseconds maxWait,
                               const std::function<void()>& onWaiting) {
  // Already held: the file is not opened a second time.
  if (IsHeld())
    return true;
  const QString folder = QFileInfo(FLockFileName).absolutePath();
  // mkpath also succeeds when the folder exists already.
  if (!QDir().mkpath(folder))
    throw Exception(
        FormatMsg(u"Unable to create the folder of the lock file \"%1\"."_s, FLockFileName));
  const QByteArray name = QFile::encodeName(FLockFileName);
  // The lock file is shared by every account that runs the program: readable and writable by the
  // group, no secret in it.
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) {
    // errno is saved before building the message can change it.
    const int error = errno;
    throw Exception(FormatMsg(u"Unable to open the lock file \"%1\": %2"_s, FLockFileName,
                              SystemMessage(error)));
  }
  // The deadline is fixed once; with maxWait 0 the loop makes exactly one attempt.
  const QDateTime deadline = clock.NowUtc().addMSecs(maxWait.count());
  bool waited = false;
  while (true) {
    // On success the open descriptor carries the lock, so it stays open in FFd.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      FFd = fd;
      return true;
    }
    const int error = errno;
    // EWOULDBLOCK means another process holds the lock, and EINTR only interrupted the call; both
    // lead to another try.
    if (error != EWOULDBLOCK && error != EINTR) {
      ::close(fd);
      throw Exception(FormatMsg(u"Unable to lock the lock file \"%1\": %2"_s, FLockFileName,
                                SystemMessage(error)));
    }
    // Checked after a failed attempt, so a free lock is taken even when the time is up.
    if (clock.NowUtc() >= deadline) {
      ::close(fd);
      return false;
    }
    // Runs at most once, and only when a wait really follows.
    if (!waited && onWaiting)
      onWaiting();
    waited = true;
    // With a fake clock this only advances NowUtc(), which still lets the deadline end the loop.
    clock.SleepFor(RetryInterval);
  }
}

void TDatabaseRunLock::Release() noexcept {
  // Not held: nothing to do, so a destructor after a failed Acquire does nothing.
  if (FFd < 0)
    return;
  ::flock(FFd, LOCK_UN);
  ::close(FFd);
  // Marks the lock as free, so a second Release does nothing.
  FFd = -1;
}

}  // namespace qvpsync
