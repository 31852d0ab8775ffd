/*
 * Passes each call through to the POSIX file system unless a failure set on the public fields
 * applies.
 */
#include "support/FailingFileSystem.h"

#include <algorithm>

namespace qvpsync::test {

int TFailingFileSystem::Write(int fd, const char* data, qint64 size, qint64 at) {
  if (Room < 0)
    return TPosixFileSystem::Write(fd, data, size, at);
  // Example: with Room 10, a 25-byte write stores 10 bytes, drops Room to 0 and returns
  // NoSpaceError; later non-empty writes store nothing and fail.
  const qint64 fits = std::min(Room, size);
  if (fits > 0) {
    if (const int error = TPosixFileSystem::Write(fd, data, fits, at))
      return error;
    Room -= fits;
  }
  return fits == size ? 0 : NoSpaceError;
}

int TFailingFileSystem::Rename(const QString& from, const QString& to, bool replace) {
  ++RenameCalls;
  // RenameCalls counts failed calls too; with FailRenameAfter 2, calls one and two rename and
  // every later call fails.
  if (RenameError != 0 && RenameCalls > FailRenameAfter)
    return RenameError;
  return TPosixFileSystem::Rename(from, to, replace);
}

int TFailingFileSystem::Sync(int fd) {
  return SyncError != 0 ? SyncError : TPosixFileSystem::Sync(fd);
}

}  // namespace qvpsync::test
