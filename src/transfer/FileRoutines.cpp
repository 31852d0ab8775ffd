#include "transfer/FileRoutines.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/Exception.h"
#include "platform/FileDescriptor.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

int CopyData(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return errno;
    if (got == 0)
      return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      if (put <= 0)
        return put < 0 ? errno : EIO;
      done += put;
    }
  }
}

// The copy into an open temporary file: data, mode, then fsync.
int FillTemporary(const QString& source, int target) {
  TFileDescriptor from(::open(Native(source).constData(), O_RDONLY | O_CLOEXEC));
  if (from.Get() < 0)
    return errno;
  struct stat info {};
  if (::fstat(from.Get(), &info) != 0)
    return errno;
  if (int error = CopyData(from.Get(), target))
    return error;
  if (::fchmod(target, info.st_mode & 07777) != 0)
    return errno;
  return ::fsync(target) == 0 ? 0 : errno;
}

// Puts a file's data on disk before it is renamed, so a crash cannot leave the new name empty.
int SyncFileData(const QString& path) {
  TFileDescriptor file(::open(Native(path).constData(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0)
    return errno;
  return ::fsync(file.Get()) == 0 ? 0 : errno;
}

bool Exists(const QString& path) {
  struct stat info {};
  return ::lstat(Native(path).constData(), &info) == 0;
}

int MakeDirectoryOf(const QString& path) {
  const QString directory = QFileInfo(path).absolutePath();
  if (QFileInfo(directory).isDir())
    return 0;
  errno = 0;
  if (QDir().mkpath(directory))
    return 0;
  return errno != 0 ? errno : EIO;
}

[[noreturn]] void RaiseCopyFailed(int error) {
  throw Exception(u"FileCopy Failed: "_s + QString::number(error));
}

}  // namespace

QString SystemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

int RenameNoReplace(const QString& from, const QString& to) {
  if (::renameat2(AT_FDCWD, Native(from).constData(), AT_FDCWD, Native(to).constData(),
                  RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing name just as well.
  if (::link(Native(from).constData(), Native(to).constData()) != 0)
    return errno;
  if (::unlink(Native(from).constData()) != 0) {
    const int error = errno;
    ::unlink(Native(to).constData());
    return error;
  }
  return 0;
}

void SyncParentDirectory(const QString& path) {
  TFileDescriptor directory(::open(Native(QFileInfo(path).absolutePath()).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.Get() >= 0)
    ::fsync(directory.Get());
}

int CopyFileDurably(const QString& source, const QString& target, bool replace) {
  const QFileInfo targetInfo(target);
  QByteArray pattern =
      Native(targetInfo.absolutePath() + u"/."_s + targetInfo.fileName() + u".XXXXXX"_s);
  TFileDescriptor temp(::mkostemp(pattern.data(), O_CLOEXEC));
  if (temp.Get() < 0)
    return errno;
  const QString tempName = QFile::decodeName(pattern);
  int error = FillTemporary(source, temp.Get());
  if (const int closeError = temp.Close(); error == 0)
    error = closeError;
  if (error == 0) {
    if (replace)
      error = ::rename(pattern.constData(), Native(target).constData()) == 0 ? 0 : errno;
    else
      error = RenameNoReplace(tempName, target);
  }
  if (error != 0) {
    ::unlink(pattern.constData());
    return error;
  }
  SyncParentDirectory(target);
  return 0;
}

void MoveFileReplacing(const QString& source, const QString& target, TFileOperation operation) {
  if (!Exists(source))
    throw Exception(u"File Not Found: "_s + source);
  if (int error = MakeDirectoryOf(target))
    RaiseCopyFailed(error);
  // rename() and the copy's final rename replace an existing target in one step, so no reader
  // ever sees the name missing or half written.
  if (operation == TFileOperation::Move) {
    if (int error = SyncFileData(source))
      RaiseCopyFailed(error);
    if (::rename(Native(source).constData(), Native(target).constData()) == 0) {
      SyncParentDirectory(source);
      SyncParentDirectory(target);
    } else if (errno != EXDEV) {
      RaiseCopyFailed(errno);
    } else {
      if (int error = CopyFileDurably(source, target, true))
        RaiseCopyFailed(error);
      if (::unlink(Native(source).constData()) != 0) {
        const int error = errno;
        ::unlink(Native(target).constData());
        RaiseCopyFailed(error);
      }
      SyncParentDirectory(source);
    }
  } else if (int error = CopyFileDurably(source, target, true)) {
    RaiseCopyFailed(error);
  }
  if (!Exists(target))
    throw Exception(u"FileCopy Failed: "_s + target);
}

}  // namespace qvpsync
