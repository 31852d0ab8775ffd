#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sys/types.h>

#include "platform/FileDescriptor.h"

namespace qvpsync {

// What Stat() reports of an open file.
struct TFileStat {
  qint64 Size = 0;
  mode_t Mode = 0;     // permission bits only (07777)
  time_t ModTime = 0;  // seconds since the epoch
};

// The narrow set of file operations that writing files safely takes: a temporary sibling, write,
// sync, rename, remove. The archive and transfer code reach the disk only through it, so tests can
// put a disk that fills up or a rename that fails underneath them without root. Every operation
// answering int returns 0 or the system error number (errno) of the failure; interrupted calls
// are retried inside.
class IFileSystem {
public:
  virtual ~IFileSystem() = default;

  // Creates a new, empty file readable and writable by the owner only, named ".<stem>.XXXXXX" in
  // `directory`, opened for reading and writing (close-on-exec). Sets fd and name on success.
  virtual int CreateSibling(const QString& directory, const QString& stem, TFileDescriptor& fd,
                            QString& name) = 0;
  // Opens an existing file with open(2) flags (O_CLOEXEC is added).
  virtual int Open(const QString& path, int flags, TFileDescriptor& fd) = 0;
  // Reads up to `size` bytes (at offset `at`, or at the file position when `at` < 0); `got` is 0
  // at the end of the file.
  virtual int Read(int fd, char* data, qint64 size, qint64 at, qint64& got) = 0;
  // Writes all of `data` (at offset `at`, or at the file position when `at` < 0).
  virtual int Write(int fd, const char* data, qint64 size, qint64 at) = 0;
  virtual int Sync(int fd) = 0;
  virtual int Truncate(int fd, qint64 size) = 0;
  virtual int Stat(int fd, TFileStat& stat) = 0;
  virtual int SetMode(const QString& path, mode_t mode) = 0;
  // Renames `from` to `to`. `replace` false fails with EEXIST when `to` exists (atomically where
  // the file system supports it, through a hard link where it does not).
  virtual int Rename(const QString& from, const QString& to, bool replace) = 0;
  virtual int Remove(const QString& path) = 0;
  // Whether a directory entry of that name exists (a dangling link counts).
  virtual bool Exists(const QString& path) = 0;
  // Syncs the directory holding `path`, so that a rename or new entry in it survives a crash.
  virtual int SyncParentDirectory(const QString& path) = 0;
};

// The operating system's file system.
class TPosixFileSystem : public IFileSystem {
public:
  int CreateSibling(const QString& directory, const QString& stem, TFileDescriptor& fd,
                    QString& name) override;
  int Open(const QString& path, int flags, TFileDescriptor& fd) override;
  int Read(int fd, char* data, qint64 size, qint64 at, qint64& got) override;
  int Write(int fd, const char* data, qint64 size, qint64 at) override;
  int Sync(int fd) override;
  int Truncate(int fd, qint64 size) override;
  int Stat(int fd, TFileStat& stat) override;
  int SetMode(const QString& path, mode_t mode) override;
  int Rename(const QString& from, const QString& to, bool replace) override;
  int Remove(const QString& path) override;
  bool Exists(const QString& path) override;
  int SyncParentDirectory(const QString& path) override;
};

// The file system the process uses now: the operating system's unless a TFileSystemOverride is
// alive.
IFileSystem& FileSystem();

// Puts `replacement` in place of the process's file system for its lifetime (tests: a disk that
// fills up, a rename that fails). Not for use while other threads touch files.
class TFileSystemOverride {
public:
  explicit TFileSystemOverride(IFileSystem& replacement);
  TFileSystemOverride(const TFileSystemOverride&) = delete;
  TFileSystemOverride& operator=(const TFileSystemOverride&) = delete;
  ~TFileSystemOverride();

private:
  IFileSystem* FPrevious;
};

// Writes `bytes` to a new file beside `path` (through FileSystem()), syncs it, gives it the
// permissions `mode` and renames it over `path`, so that a reader sees the old file or the whole new
// one, never a part. Returns 0 or the errno of the failure; the temporary file is gone then.
int ReplaceFileContents(const QString& path, const QByteArray& bytes, mode_t mode);

// The text of a system error number.
QString SystemErrorText(int error);

}  // namespace qvpsync
