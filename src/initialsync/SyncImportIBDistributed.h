#pragma once

#include <QString>
#include <QStringList>

#include "initialsync/SyncBaseImportExport.h"

namespace qvpsync {

class TInitialSyncInParams;
class TIniSection;

// Base of the import controllers of Initial Sync In.
class TSyncBaseImport : public TSyncBaseImportExport {
public:
  using TSyncBaseImportExport::TSyncBaseImportExport;
  // Whether the restored database keeps its own user accounts, and its password.
  virtual bool DBHasOwnPassword() const = 0;
  virtual QString DBPassword() const = 0;
  // Whether this run created the database at the target path (a failure after that may drop
  // it; nothing else may ever be dropped).
  virtual bool CreatedDatabase() const = 0;
};

// The import of Initial Sync In for InterBase/Firebird databases: unpacks the settings file of the
// initial sync file into the private working directory (entry names must be plain file names;
// anything else is refused before a byte is written), reads and checks it into the parameter
// object, and restores the backup into a new database at the database object's path straight
// from the archive, decrypted and inflated as the server reads it (no copy of the backup on
// disk, the archive read once). A failed
// restore drops the database only when this run created it (87 when that drop fails), then
// raises 501.
class TSyncImportIBDis : public TSyncBaseImport {
public:
  using TSyncBaseImport::TSyncBaseImport;
  QString GetActionName() const override;

  bool DBHasOwnPassword() const override { return FDBHasOwnPassword; }
  QString DBPassword() const override { return FDBPassword; }
  bool CreatedDatabase() const override { return FCreatedDatabase; }

protected:
  void PreProcess() override;
  void Process() override;

private:
  TInitialSyncInParams& InParams();
  void Decompress();
  void ReadSettings();
  void CheckVersion(const TIniSection& ini, const QString& key, int msgNo,
                    const QString& messageTemplate);
  void Restore();

  QStringList FEntryNames;  // of the initial sync file
  QString FDBPassword;
  bool FDBHasOwnPassword = false;
  bool FCreatedDatabase = false;
};

}  // namespace qvpsync
