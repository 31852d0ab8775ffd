#pragma once

#include "platform/FileSystem.h"

namespace qvpsync::test {

// The real file system with failures put in on request: a disk that fills up after some bytes,
// and renames or syncs that fail. Install it with TFileSystemOverride for the scope of a test.
class TFailingFileSystem final : public TPosixFileSystem {
public:
  // Writes after this many bytes in all fail with NoSpaceError (the bytes that fit are written, as
  // a real disk does); negative: unlimited.
  qint64 Room = -1;
  int NoSpaceError = 28;  // ENOSPC
  // Renames fail with this errno (0: they work) once FailRenameAfter more renames have succeeded.
  int RenameError = 0;
  int FailRenameAfter = 0;
  // Syncs of files fail with this errno (0: they work).
  int SyncError = 0;

  int RenameCalls = 0;

  int Write(int fd, const char* data, qint64 size, qint64 at) override;
  int Rename(const QString& from, const QString& to, bool replace) override;
  int Sync(int fd) override;
};

}  // namespace qvpsync::test
