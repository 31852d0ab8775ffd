#pragma once

#include <QString>

#include "framework/SyncBaseDBController.h"

namespace qvpsync {

// Base of the backup (export) and restore (import) controllers of the initial sync. Runs as a
// child of the Initial Sync Out or In controller and shares its connection. Owns the run's
// private working directory (FTempDir, with a trailing '/'), which PostProcess deletes with its
// files.
class TSyncBaseImportExport : public TSyncBaseDBController {
public:
  using TSyncBaseDBController::TSyncBaseDBController;
  ~TSyncBaseImportExport() override;

  const QString& TempDir() const { return FTempDir; }
  // The backup file's name inside the working directory.
  const QString& GbkFile() const { return Fgbkfile; }

protected:
  // Inherited step; removes the working directory.
  void PostProcess() override;
  // Makes the working directory (prefix "SYNC").
  void CreateWorkDir();
  // Logs the error and raises ELogExceptionError.
  [[noreturn]] void RaiseError(int msgNo, const QString& message);

  QString FTempDir;
  QString Fgbkfile;
};

// Base of the export controllers (TSyncExportIBDis).
class TSyncBaseExport : public TSyncBaseImportExport {
public:
  using TSyncBaseImportExport::TSyncBaseImportExport;
};

}  // namespace qvpsync
