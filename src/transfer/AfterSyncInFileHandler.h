#pragma once

#include <QString>

namespace qvpsync {

// What Sync In does with a file it applied.
enum class TSyncInFileHandler { sifhDoNothing, sifhRenameFileExt, sifhMoveFile, sifhDeleteFile };

class TCustomSync;

// What Sync In does with a sync file it applied, when the file still exists; errors go to
// reporter's log under its action name and raise ELogExceptionError:
// - sifhDoNothing: the file stays.
// - sifhRenameFileExt: renamed in its directory to its name with the extension replaced by "."
//   and renameFileExtension; an existing file of the new name is not replaced: error 1101
//   "Unable to rename file "%1" to "%2"".
// - sifhMoveFile: moved into moveToDirectory under its own name; when renaming fails (another
//   file system), copied there and removed. An existing file of that name is not replaced. A
//   failed copy logs 1102 "CopyFile failed."; any failure then logs 1102
//   "Unable to move file from "%1" to "%2".\r\nReason: %3" and leaves the file where it was.
// - sifhDeleteFile: deleted; error 1103 "Unable to delete file "%1"".
// Shows the status "Performing After Sync In File Handling" first. Requires: the parameters were
// checked (a non-blank extension, an existing directory).
void PerformAfterSyncInFileHandling(TCustomSync& reporter, const QString& fileName,
                                    TSyncInFileHandler handler, const QString& renameFileExtension,
                                    const QString& moveToDirectory);

// fileName with the extension of its last path element (from its last '.') replaced by
// newExtension (which brings its own dot), or newExtension appended when it has none.
QString ChangeFileExt(const QString& fileName, const QString& newExtension);

}  // namespace qvpsync
