#pragma once

#include <QString>

#include "framework/SyncBaseParams.h"
#include "transfer/AfterSyncInFileHandler.h"

namespace qvpsync {

// Settings shared by Sync In and the operations that retry unresolved records.
class TSyncBaseInParams : public TSyncBaseParams {
public:
  using TSyncBaseParams::TSyncBaseParams;

  // The size of the identity lookup cache; negative values become 0.
  int VPKCacheSize() const { return FVPKCacheSize; }
  void SetVPKCacheSize(int value) { FVPKCacheSize = value < 0 ? 0 : value; }

private:
  int FVPKCacheSize = 100000;
};

// Settings of Sync In: where the files are (FileNameDir: a file or a directory) and what happens
// to a file once it was applied.
class TSyncInParams : public TSyncBaseInParams {
public:
  using TSyncBaseInParams::TSyncBaseInParams;
  QString GetActionName() const override;

  TSyncInFileHandler AfterSyncInFileHandler() const { return FAfterSyncInFileHandler; }
  void SetAfterSyncInFileHandler(TSyncInFileHandler value) { FAfterSyncInFileHandler = value; }
  // Stored trimmed.
  const QString& RenameFileExtension() const { return FRenameFileExtension; }
  void SetRenameFileExtension(const QString& value) { FRenameFileExtension = value.trimmed(); }
  const QString& MoveToDirectory() const { return FMoveToDirectory; }
  void SetMoveToDirectory(const QString& value) { FMoveToDirectory = value.trimmed(); }
  bool StoreEofRecordsInDatabase() const { return FStoreEofRecordsInDatabase; }
  void SetStoreEofRecordsInDatabase(bool value) { FStoreEofRecordsInDatabase = value; }

  // Adds "Sync In Rename File Extension cannot be blank.", "Sync In Move To Directory does not
  // exist." and "File/Directory "%1" does not exist." to the base checks.
  bool SettingsAreValid(QStringList& errors) override;

private:
  TSyncInFileHandler FAfterSyncInFileHandler = TSyncInFileHandler::sifhDoNothing;
  QString FRenameFileExtension = QStringLiteral("old");
  QString FMoveToDirectory;
  bool FStoreEofRecordsInDatabase = false;
};

}  // namespace qvpsync
