#include "transfer/AfterSyncInFileHandler.h"

#include <QFile>
#include <QFileInfo>

#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/SyncBase.h"
#include "log/BaseLog.h"
#include "transfer/FileRoutines.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

constexpr int RenameFailedMsgNo = 1101;
constexpr int MoveFailedMsgNo = 1102;
constexpr int DeleteFailedMsgNo = 1103;

[[noreturn]] void RaiseError(TCustomSync& reporter, const QString& message, int msgNo) {
  if (reporter.Log())
    reporter.Log()->AddErrorAndRaise(reporter.ActionName(), message, msgNo);
  throw ELogExceptionError(message, msgNo);
}

void RenameFileExt(TCustomSync& reporter, const QString& fileName, const QString& extension) {
  const QString newName = ChangeFileExt(fileName, u'.' + extension);
  // Unlike rename(2), an existing file of the new name is never replaced.
  if (RenameNoReplace(fileName, newName) != 0)
    RaiseError(reporter, FormatMsg(u"Unable to rename file \"%1\" to \"%2\""_s, fileName, newName),
               RenameFailedMsgNo);
}

// Copies fileName to newPath (not over an existing file) and removes fileName.
void CopyAndRemove(TCustomSync& reporter, const QString& fileName, const QString& newPath) {
  if (CopyFileDurably(fileName, newPath, false) != 0)
    RaiseError(reporter, u"CopyFile failed."_s, MoveFailedMsgNo);
  if (const int error = FileSystem().Remove(fileName)) {
    // Deviation: a source that cannot be removed after the copy takes the copy away again and
    // counts as a failed move, instead of leaving the file in both places.
    FileSystem().Remove(newPath);
    throw Exception(SystemErrorText(error));
  }
}

void MoveFile(TCustomSync& reporter, const QString& fileName, const QString& moveToDirectory) {
  const QString directory =
      moveToDirectory.endsWith(u'/') ? moveToDirectory : moveToDirectory + u'/';
  const QString newPath = directory + QFileInfo(fileName).fileName();
  // rename(2) would silently replace a file already there; the handling never replaces one.
  if (RenameNoReplace(fileName, newPath) == 0) {
    SyncParentDirectory(newPath);
    return;
  }
  try {
    CopyAndRemove(reporter, fileName, newPath);
  } catch (const Exception& e) {
    RaiseError(reporter,
               FormatMsg(u"Unable to move file from \"%1\" to \"%2\".\r\nReason: %3"_s, fileName,
                         newPath, e.Message()),
               MoveFailedMsgNo);
  }
}

void DeleteFile(TCustomSync& reporter, const QString& fileName) {
  if (!QFile::remove(fileName))
    RaiseError(reporter, FormatMsg(u"Unable to delete file \"%1\""_s, fileName), DeleteFailedMsgNo);
}

}  // namespace

QString ChangeFileExt(const QString& fileName, const QString& newExtension) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  const qsizetype slash = fileName.lastIndexOf(u'/');
  return (dot > slash ? fileName.left(dot) : fileName) + newExtension;
}

void PerformAfterSyncInFileHandling(TCustomSync& reporter, const QString& fileName,
                                    TSyncInFileHandler handler, const QString& renameFileExtension,
                                    const QString& moveToDirectory) {
  if (!QFileInfo::exists(fileName))
    return;
  reporter.SetStatus(u"Performing After Sync In File Handling"_s);
  switch (handler) {
    case TSyncInFileHandler::sifhDoNothing:
      return;
    case TSyncInFileHandler::sifhRenameFileExt:
      RenameFileExt(reporter, fileName, renameFileExtension);
      return;
    case TSyncInFileHandler::sifhMoveFile:
      MoveFile(reporter, fileName, moveToDirectory);
      return;
    case TSyncInFileHandler::sifhDeleteFile:
      DeleteFile(reporter, fileName);
      return;
  }
}

}  // namespace qvpsync
