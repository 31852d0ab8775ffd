/*
 * Writes and reads owner-only files through FileSystem() and turns each errno into an EInOutError
 * naming the file. WritePrivateFile relies on CreateSibling creating the temporary 0600, then
 * writes, syncs, closes and renames it before syncing the folder. ReadOwnerOnlyFile checks the
 * opened descriptor's mode, then reads 4 KiB blocks until Read reports end of file.
 */
#include "platform/PrivateFile.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/Exception.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

[[noreturn]] void RaiseFileError(const QString& what, const QString& path, int error) {
  throw EInOutError(u"Cannot %1 the file \"%2\": %3"_s.arg(what, path, SystemErrorText(error)));
}

}  // namespace

void WritePrivateFile(const QString& path, const QByteArray& content) {
  IFileSystem& files = FileSystem();
  const QFileInfo info(path);
  TFileDescriptor fd;
  QString temporary;
  if (const int error = files.CreateSibling(info.absolutePath(), info.fileName(), fd, temporary))
    RaiseFileError(u"write"_s, path, error);
  int error = files.Write(fd.Get(), content.constData(), content.size(), -1);
  if (error == 0)
    error = files.Sync(fd.Get());
  if (error == 0)
    error = fd.Close();
  if (error == 0)
    error = files.Rename(temporary, path, true);
  // Every failure after creation removes the temporary, so no stray dot-file stays beside the
  // target.
  if (error != 0) {
    files.Remove(temporary);
    RaiseFileError(u"write"_s, path, error);
  }
  // Its result is not raised: the new content is already in place under the target name.
  files.SyncParentDirectory(path);
}

QByteArray ReadOwnerOnlyFile(const QString& path, const QString& openToOthersMessage) {
  IFileSystem& files = FileSystem();
  TFileDescriptor fd;
  if (const int error = files.Open(path, O_RDONLY, fd))
    RaiseFileError(u"read"_s, path, error);
  TFileStat stat;
  if (const int error = files.Stat(fd.Get(), stat))
    RaiseFileError(u"read"_s, path, error);
  // Example: mode 0640 has group read set and is refused, while 0600 and 0400 pass.
  if ((stat.Mode & (S_IRWXG | S_IRWXO)) != 0)
    throw Exception(openToOthersMessage.arg(path));
  QByteArray content;
  char buffer[4096];
  for (;;) {
    qint64 got = 0;
    if (const int error = files.Read(fd.Get(), buffer, sizeof buffer, -1, got))
      RaiseFileError(u"read"_s, path, error);
    if (got == 0)
      break;
    content.append(buffer, got);
  }
  return content;
}

}  // namespace qvpsync
