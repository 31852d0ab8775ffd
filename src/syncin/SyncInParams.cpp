/*
 * Checks the Sync In settings: the base checks, plus conditions on the after-file handling and on
 * the input location.
 */
#include "syncin/SyncInParams.h"

#include <QFileInfo>

#include "base/FormatMsg.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QString TSyncInParams::GetActionName() const {
  return u"SYNCIN"_s;
}

bool TSyncInParams::SettingsAreValid(QStringList& errors) {
  const qsizetype before = errors.size();
  TSyncBaseInParams::SettingsAreValid(errors);
  // A blank extension is an error only when the handler is set to rename.
  if (FAfterSyncInFileHandler == TSyncInFileHandler::sifhRenameFileExt &&
      FRenameFileExtension.isEmpty())
    errors.append(u"Sync In Rename File Extension cannot be blank."_s);
  // A move target is an error only when the handler is set to move, and only when the path is not
  // an existing directory.
  if (FAfterSyncInFileHandler == TSyncInFileHandler::sifhMoveFile &&
      !QFileInfo(FMoveToDirectory).isDir())
    errors.append(u"Sync In Move To Directory does not exist."_s);
  // An empty FileNameDir is not checked here; a non-empty one must exist as either a file or a
  // directory.
  if (!FileNameDir().isEmpty() && !QFileInfo::exists(FileNameDir()))
    errors.append(FormatMsg(u"File/Directory \"%1\" does not exist."_s, FileNameDir()));
  return errors.size() == before;
}

}  // namespace qvpsync
