/*
 * Manages the run's working directory, which is made on demand and removed with its contents by
 * PostProcess or, if that never ran, by the destructor.
 */
#include "initialsync/SyncBaseImportExport.h"

#include <QDir>

#include "base/Exception.h"
#include "initialsync/BackupLibrary.h"
#include "log/BaseLog.h"

namespace qvpsync {

TSyncBaseImportExport::~TSyncBaseImportExport() {
  if (!FTempDir.isEmpty())
    QDir(FTempDir).removeRecursively();
}

void TSyncBaseImportExport::PostProcess() {
  TSyncBaseDBController::PostProcess();
  if (!FTempDir.isEmpty()) {
    QDir(FTempDir).removeRecursively();
    // Clearing the path keeps the destructor from removing the directory a second time.
    FTempDir.clear();
  }
}

void TSyncBaseImportExport::CreateWorkDir() {
  FTempDir = CreateTempWorkDir(QStringLiteral("SYNC"));
}

void TSyncBaseImportExport::RaiseError(int msgNo, const QString& message) {
  if (Log())
    Log()->AddErrorAndRaise(ActionName(), message, msgNo);
  // This throw keeps the noreturn promise whatever the log call does.
  throw ELogExceptionError(message, msgNo);
}

}  // namespace qvpsync
