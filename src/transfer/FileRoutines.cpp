/*
 * Copies and moves files durably through the FileSystem() seam, with every step reporting an
 * errno-style code where 0 means success. CopyFileDurably creates a temporary sibling of the
 * target and fills it with the data and mode. It then syncs, closes and renames it over or beside
 * the target, and syncs the parent folder; on any error the temporary is removed.
 * MoveFileReplacing ensures the target's folder exists, then renames or falls back to that copy
 * and removes the source. Its failures throw Exception "FileCopy Failed: <code>".
 */
#include "transfer/FileRoutines.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

#include <fcntl.h>

#include "base/Exception.h"
#include "platform/FileSystem.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// This copies in chunks of up to 65536 bytes until a read returns 0 bytes, returning the first
// read or write error.
int CopyData(IFileSystem& files, int from, int to) {
  char buffer[65536];
  for (;;) {
    qint64 got = 0;
    if (int error = files.Read(from, buffer, sizeof buffer, -1, got))
      return error;
    if (got == 0)
      return 0;
    if (int error = files.Write(to, buffer, got, -1))
      return error;
  }
}

// The copy into an open temporary file: data, mode, then fsync.
int FillTemporary(IFileSystem& files, const QString& source, const QString& tempName, int target) {
  TFileDescriptor from;
  if (int error = files.Open(source, O_RDONLY, from))
    return error;
  TFileStat info;
  if (int error = files.Stat(from.Get(), info))
    return error;
  if (int error = CopyData(files, from.Get(), target))
    return error;
  // The mode is set on the temporary only after its data is written, and it is taken from the
  // opened source.
  if (int error = files.SetMode(tempName, info.Mode))
    return error;
  return files.Sync(target);
}

// Puts a file's data on disk before it is renamed, so a crash cannot leave the new name empty.
int SyncFileData(IFileSystem& files, const QString& path) {
  TFileDescriptor file;
  if (int error = files.Open(path, O_RDONLY, file))
    return error;
  return files.Sync(file.Get());
}

int MakeDirectoryOf(const QString& path) {
  const QString directory = QFileInfo(path).absolutePath();
  if (QFileInfo(directory).isDir())
    return 0;
  errno = 0;
  if (QDir().mkpath(directory))
    return 0;
  // mkpath may fail without setting errno, and EIO keeps such a failure from reading as success.
  return errno != 0 ? errno : EIO;
}

[[noreturn]] void RaiseCopyFailed(int error) {
  throw Exception(u"FileCopy Failed: "_s + QString::number(error));
}

}  // namespace

int RenameNoReplace(const QString& from, const QString& to) {
  return FileSystem().Rename(from, to, false);
}

void SyncParentDirectory(const QString& path) {
  FileSystem().SyncParentDirectory(path);
}

int CopyFileDurably(const QString& source, const QString& target, bool replace) {
  IFileSystem& files = FileSystem();
  const QFileInfo targetInfo(target);
  TFileDescriptor temp;
  QString tempName;
  if (int error =
          files.CreateSibling(targetInfo.absolutePath(), targetInfo.fileName(), temp, tempName))
    return error;
  int error = FillTemporary(files, source, tempName, temp.Get());
  // The temporary is always closed before the rename. A close error counts only when nothing
  // failed earlier.
  if (const int closeError = temp.Close(); error == 0)
    error = closeError;
  if (error == 0)
    error = files.Rename(tempName, target, replace);
  if (error != 0) {
    files.Remove(tempName);
    return error;
  }
  files.SyncParentDirectory(target);
  return 0;
}

void MoveFileReplacing(const QString& source, const QString& target, TFileOperation operation) {
  IFileSystem& files = FileSystem();
  if (!files.Exists(source))
    throw Exception(u"File Not Found: "_s + source);
  if (int error = MakeDirectoryOf(target))
    RaiseCopyFailed(error);
  // rename() and the copy's final rename replace an existing target in one step, so no reader
  // ever sees the name missing or half written.
  if (operation == TFileOperation::Move) {
    // The source data is made durable before the rename, so a crash cannot leave the new name
    // empty.
    if (int error = SyncFileData(files, source))
      RaiseCopyFailed(error);
    if (const int error = files.Rename(source, target, true); error == 0) {
      files.SyncParentDirectory(source);
      files.SyncParentDirectory(target);
    } else if (error != EXDEV) {
      RaiseCopyFailed(error);
    } else {
      if (int copyError = CopyFileDurably(source, target, true))
        RaiseCopyFailed(copyError);
      // If the source cannot be removed, the copy is taken away again, so the file does not end up
      // in both places.
      if (int removeError = files.Remove(source)) {
        files.Remove(target);
        RaiseCopyFailed(removeError);
      }
      files.SyncParentDirectory(source);
    }
  } else if (int error = CopyFileDurably(source, target, true)) {
    RaiseCopyFailed(error);
  }
  if (!files.Exists(target))
    throw Exception(u"FileCopy Failed: "_s + target);
}

}  // namespace qvpsync
