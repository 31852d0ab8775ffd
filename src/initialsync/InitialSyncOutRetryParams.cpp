/*
 * Checks the retry's settings: the base checks first, then that FileNameDir names an existing
 * regular file. An empty path or a directory fails.
 */
#include "initialsync/InitialSyncOutRetryParams.h"

#include <QFileInfo>

#include "base/FormatMsg.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QString TInitialSyncOutRetryParams::GetActionName() const {
  return u"INITIALSYNCOUTRETRY"_s;
}

bool TInitialSyncOutRetryParams::SettingsAreValid(QStringList& errors) {
  const qsizetype before = errors.size();
  TSyncBaseParams::SettingsAreValid(errors);
  if (FileNameDir().isEmpty() || !QFileInfo(FileNameDir()).isFile())
    errors.append(FormatMsg(u"File \"%1\" does not exist."_s, FileNameDir()));
  // Success means this call added no errors.
  return errors.size() == before;
}

}  // namespace qvpsync
