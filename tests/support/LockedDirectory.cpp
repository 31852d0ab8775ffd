/*
 * Keeps a directory from gaining, losing or renaming entries while the object lives, and reports
 * whether that really holds. The constructor uses mode 0555, or the immutable flag when running as
 * root, then probes by creating a file. The destructor clears the flag or sets mode 0755, but only
 * for a step that succeeded.
 */
#include "support/LockedDirectory.h"

#include <QFile>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvpsync::test {

TLockedDirectory::TLockedDirectory(const QString& path) : FPath(QFile::encodeName(path)) {
  if (::geteuid() == 0)
    FImmutable = SetImmutable(true);
  else
    FChmodded = ::chmod(FPath.constData(), 0555) == 0;
  const QByteArray probe = FPath + "/.probe";
  const int fd = ::open(probe.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  // If the probe file can be created, the lock did not take. The probe is then unlinked so it
  // leaves nothing behind.
  FLocked = fd < 0;
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.constData());
  }
}

TLockedDirectory::~TLockedDirectory() {
  if (FImmutable)
    SetImmutable(false);
  if (FChmodded)
    ::chmod(FPath.constData(), 0755);
}

QString TLockedDirectory::DenialText() const {
  return QString::fromLocal8Bit(std::strerror(FImmutable ? EPERM : EACCES));
}

bool TLockedDirectory::SetImmutable(bool on) {
  const int fd = ::open(FPath.constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace qvpsync::test
