/*
 * Implements the file-system seam over POSIX calls and picks the implementation the process uses.
 * Each TPosixFileSystem operation encodes Qt paths with QFile::encodeName and returns 0 or errno.
 * FileSystem() returns a function-local POSIX instance unless CurrentOverride points at a
 * replacement; TFileSystemOverride swaps that replacement in and restores the previous one.
 * ReplaceFileContents chains CreateSibling, Write, Sync, Close, SetMode and Rename through
 * whichever implementation is current, and stops at the first error.
 */
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray Native(const QString& path) {
  return QFile::encodeName(path);
}

// Turns a call's 0 or -1 result into 0 or the errno it set, so it must run before anything else
// can change errno.
int ErrnoOr(int result) {
  return result == 0 ? 0 : errno;
}

// Null while no override is alive. Each override restores its predecessor, so nested overrides
// must end in reverse order.
std::atomic<IFileSystem*> CurrentOverride{nullptr};

}  // namespace

int TPosixFileSystem::CreateSibling(const QString& directory, const QString& stem,
                                    TFileDescriptor& fd, QString& name) {
  // Example: directory /data and stem a.db give /data/.a.db.XXXXXX. mkostemp rewrites the six X's
  // in place, so pattern holds the real name afterwards.
  QByteArray pattern = Native(directory + u"/."_s + stem + u".XXXXXX"_s);
  const int handle = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (handle < 0)
    return errno;
  fd.Reset(handle);
  name = QFile::decodeName(pattern);
  return 0;
}

int TPosixFileSystem::Open(const QString& path, int flags, TFileDescriptor& fd) {
  const int handle = ::open(Native(path).constData(), flags | O_CLOEXEC);
  if (handle < 0)
    return errno;
  fd.Reset(handle);
  return 0;
}

int TPosixFileSystem::Read(int fd, char* data, qint64 size, qint64 at, qint64& got) {
  for (;;) {
    const ssize_t n = at >= 0 ? ::pread(fd, data, static_cast<size_t>(size), at)
                              : ::read(fd, data, static_cast<size_t>(size));
    // A signal that arrives before any byte moves restarts the call instead of reporting EINTR.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno;
    got = n;
    return 0;
  }
}

int TPosixFileSystem::Write(int fd, const char* data, qint64 size, qint64 at) {
  while (size > 0) {
    const ssize_t n = at >= 0 ? ::pwrite(fd, data, static_cast<size_t>(size), at)
                              : ::write(fd, data, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR)
      continue;
    // A write that moves zero bytes would loop forever, so it is reported as EIO.
    if (n <= 0)
      return n < 0 ? errno : EIO;
    data += n;
    size -= n;
    if (at >= 0)
      at += n;
  }
  return 0;
}

int TPosixFileSystem::Sync(int fd) {
  return ErrnoOr(::fsync(fd));
}

int TPosixFileSystem::Truncate(int fd, qint64 size) {
  return ErrnoOr(::ftruncate(fd, size));
}

int TPosixFileSystem::Stat(int fd, TFileStat& stat) {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return errno;
  stat.Size = info.st_size;
  stat.Mode = info.st_mode & 07777;
  stat.ModTime = info.st_mtime;
  return 0;
}

int TPosixFileSystem::SetMode(const QString& path, mode_t mode) {
  return ErrnoOr(::chmod(Native(path).constData(), mode & 07777));
}

int TPosixFileSystem::Rename(const QString& from, const QString& to, bool replace) {
  const QByteArray source = Native(from);
  const QByteArray target = Native(to);
  if (replace)
    return ErrnoOr(::rename(source.constData(), target.constData()));
  // RENAME_NOREPLACE makes the existence check and the rename one atomic step.
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
      0)
    return 0;
  // EINVAL or ENOSYS means the flag or the call is unsupported; any other error, EEXIST included,
  // is final.
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing name just as well.
  if (::link(source.constData(), target.constData()) != 0)
    return errno;
  // If the old name cannot be removed, the new link is dropped again so the file keeps a single
  // name, and the unlink's error is returned.
  if (::unlink(source.constData()) != 0) {
    const int error = errno;
    ::unlink(target.constData());
    return error;
  }
  return 0;
}

int TPosixFileSystem::Remove(const QString& path) {
  return ErrnoOr(::unlink(Native(path).constData()));
}

bool TPosixFileSystem::Exists(const QString& path) {
  struct stat info {};
  return ::lstat(Native(path).constData(), &info) == 0;
}

int TPosixFileSystem::SyncParentDirectory(const QString& path) {
  // This syncs the directory entry only; the file's own data needs Sync on its descriptor first.
  TFileDescriptor directory(::open(Native(QFileInfo(path).absolutePath()).constData(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.Get() < 0)
    return errno;
  return ErrnoOr(::fsync(directory.Get()));
}

IFileSystem& FileSystem() {
  static TPosixFileSystem posix;
  IFileSystem* current = CurrentOverride.load();
  return current != nullptr ? *current : posix;
}

TFileSystemOverride::TFileSystemOverride(IFileSystem& replacement)
    : FPrevious(CurrentOverride.exchange(&replacement)) {}

TFileSystemOverride::~TFileSystemOverride() {
  CurrentOverride.store(FPrevious);
}

int ReplaceFileContents(const QString& path, const QByteArray& bytes, mode_t mode) {
  IFileSystem& files = FileSystem();
  const QFileInfo info(path);
  TFileDescriptor fd;
  QString temp;
  if (const int error = files.CreateSibling(info.absolutePath(), info.fileName(), fd, temp);
      error != 0)
    return error;
  int error = files.Write(fd.Get(), bytes.constData(), bytes.size(), -1);
  if (error == 0)
    error = files.Sync(fd.Get());
  // Close runs in every case so the descriptor is released, but its error counts only when write
  // and sync succeeded.
  const int closeError = fd.Close();
  if (error == 0)
    error = closeError;
  if (error == 0)
    error = files.SetMode(temp, mode);
  if (error == 0)
    error = files.Rename(temp, path, true);
  // The removal's own result is ignored, so the first error stays the one returned.
  if (error != 0)
    files.Remove(temp);
  return error;
}

QString SystemErrorText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace qvpsync
