#pragma once

#include <QString>
#include <memory>

#include "initialsync/SyncBaseImportExport.h"
#include "syncfile/SyncZipper.h"

namespace qvpsync {

class TInitialSyncOutExternalItem;
class TInitialSyncOutParams;
struct TInitialSyncSettings;

// The export of Initial Sync Out for InterBase/Firebird databases: one backup of the database
// into the private working directory, then for each new copy its settings file and the initial
// sync file (backup + settings, the settings as archive comment, owner-only), delivered by the
// transfer and recorded in the export history. A failure of one copy deactivates that copy's
// identity with the reason (74, 75, 76) and the others go on; a failure outside the copies (the
// backup: 72, 73; before it: the backup service, the connection, the working directory)
// deactivates every new identity (77). Runs as a child of TInitialSyncOutController, as SYNCUSER
// in one transaction committed at the end.
class TSyncExportIBDis : public TSyncBaseExport {
public:
  using TSyncBaseExport::TSyncBaseExport;
  ~TSyncExportIBDis() override;
  QString GetActionName() const override;

  // The settings file's values for one copy (without DBPassword's clear text).
  TInitialSyncSettings SettingsFor(TInitialSyncOutExternalItem& item);

protected:
  void PreProcess() override;
  void Process() override;
  void PostProcess() override;

private:
  TInitialSyncOutParams& OutParams();
  int AgencyNo();
  void Backup();
  static QString FailedMessage(const QString& reason);
  // Logs 77 with the reason and deactivates every new identity, in the open transaction.
  void FailAllItems(const QString& reason);
  // Steps of one copy before the send; throws.
  void WriteItemFile(TInitialSyncOutExternalItem& item);
  // Delivers the item's file; after a transfer that keeps its own copy, the local file goes.
  void SendItem(TInitialSyncOutExternalItem& item);

  // The backup, deflated and encrypted while it streamed in, copied into every copy's file.
  std::unique_ptr<TStreamedZipEntry> FBackupEntry;
};

}  // namespace qvpsync
