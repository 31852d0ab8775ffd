/*
 * Exports an InterBase/Firebird database for Initial Sync Out. PreProcess connects as SYNCUSER,
 * opens the transaction and makes the working directory, and Process commits that same transaction
 * at its end. Backup fills FBackupEntry once, and WriteItemFile copies that entry into the archive
 * of every item, using Fgbkfile and FTempDir set in PreProcess. With no items, PreProcess and
 * Process do nothing beyond their base steps.
 */
#include "initialsync/SyncExportIBDistributed.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/SyncLists.h"
#include "framework/BaseExternalItem.h"
#include "framework/BaseSyncTransfer.h"
#include "framework/ProcessParams.h"
#include "initialsync/BackupLibrary.h"
#include "initialsync/InitialSyncDelivery.h"
#include "initialsync/InitialSyncOutController.h"
#include "initialsync/InitialSyncOutExternalItem.h"
#include "initialsync/InitialSyncOutParams.h"
#include "initialsync/InitialSyncSettingsFile.h"
#include "log/BaseLog.h"
#include "platform/Clock.h"
#include "platform/Win1252.h"
#include "schema/dmSyncLogging.h"
#include "syncfile/PasswordCipher.h"
#include "syncfile/SyncZipper.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Every failure to write the settings file or the archive reports this text, whatever the actual
// cause.
QString AlreadyOpenMessage(const QString& file) {
  return FormatMsg(
      u"Unable to create file \"%1\" because file already exists and is open by another process."_s,
      file);
}

// The settings text as the system change log keeps it: never with the database password.
QString WithoutPassword(const QString& settingsText) {
  // Any line that starts with the DBPassword key is dropped, empty value or not; the remaining
  // lines are joined again with CRLF.
  QStringList lines = settingsText.split(u"\r\n"_s);
  lines.removeIf([](const QString& line) { return line.startsWith(u"DBPassword="_s); });
  return lines.join(u"\r\n"_s);
}

}  // namespace

TSyncExportIBDis::~TSyncExportIBDis() = default;

QString TSyncExportIBDis::GetActionName() const {
  return u"ISOEXPORT"_s;
}

TInitialSyncOutParams& TSyncExportIBDis::OutParams() {
  auto* params = dynamic_cast<TInitialSyncOutParams*>(ControllerParams().SyncParams());
  if (!params)
    throw EDeveloperException(u"TSyncExportIBDis needs TInitialSyncOutParams"_s);
  return *params;
}

int TSyncExportIBDis::AgencyNo() {
  // The connection's agency number wins; the database info's number is used only when the
  // connection has none.
  return GetdmFactory().ConnectionDM().GetAgencyNo().value_or(DBInfo()->AgencyNo());
}

void TSyncExportIBDis::PreProcess() {
  TSyncBaseExport::PreProcess();
  // Without items nothing is connected or created; Process returns early as well.
  if (OutParams().ExternalItems().Count() == 0)
    return;
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  try {
    // The backup service and the connection are checked before the working directory is made.
    ValidateBackupUtility(*DBInfo());
    connection.ConnectAsSYNCUSER();
    connection.StartTransaction();
    CreateWorkDir();
    // The backup name is the database file's base name plus .gbk; for example,
    // "server:/data/sales.fdb" gives "/data/sales.fdb" after the last ':', so the name becomes
    // "sales.gbk".
    Fgbkfile = QFileInfo(DBInfo()->DBPath().section(u':', -1)).completeBaseName() + u".gbk"_s;
    const QString gbkPath = FTempDir + Fgbkfile;
    // A leftover backup of the same name is removed; if it cannot be removed, the run stops.
    if (QFile::exists(gbkPath) && !QFile::remove(gbkPath))
      RaiseError(ISOCannotDeleteFileMsgNo, FormatMsg(u"Cannot delete file \"%1\""_s, gbkPath));
  } catch (const std::exception& e) {
    // The SYNCUSER transaction is given up before reconnecting as SYSDBA to deactivate the
    // identities.
    connection.MarkTransactionFailed();
    connection.Disconnect();
    // Deviation: the new identities were committed before the export started; left active they
    // would get Sync Out files for copies that never come, and their titles could not be used
    // again. They are taken out with the reason, as when the backup fails (77).
    const QString reason = ExceptionMessage(e);
    try {
      // The deactivation runs in its own transaction and is committed before the failure is
      // raised, so the identities stay deactivated even though the export stops.
      connection.ConnectAsSYSDBA();
      connection.StartTransaction();
      FailAllItems(reason);
      connection.CommitTransaction();
    } catch (...) {
      connection.MarkTransactionFailed();
      connection.Disconnect();
      throw;
    }
    connection.Disconnect();
    throw ELogExceptionError(FailedMessage(reason), ISOFailedMsgNo);
  }
}

QString TSyncExportIBDis::FailedMessage(const QString& reason) {
  return FormatMsg(u"Initial Sync Out Failed.  Deactivating GUID(s).  Reason: %1"_s, reason);
}

void TSyncExportIBDis::FailAllItems(const QString& reason) {
  if (Log())
    Log()->AddError(ActionName(), FailedMessage(reason), ISOFailedMsgNo);
  TExternalItemList& items = OutParams().ExternalItems();
  // Every item is deactivated, whether or not its file was already written or sent.
  for (int i = 0; i < items.Count(); ++i)
    DeactivateSeededIdentity(*this, items.Items(i).ToGUIDNo(), reason,
                             QString::fromUtf16(ISOErrorTitle));
}

void TSyncExportIBDis::Backup() {
  const QString gbkPath = FTempDir + Fgbkfile;
  SetStatus(u"Exporting Initial Sync Out Data ..."_s);
  // The backup is compressed while the server still sends it (the two overlap instead of taking
  // their times one after the other); the raw backup never lands on disk.
  try {
    // The entry is opened before the backup starts, so the backup writes straight into the
    // compressing stream.
    FBackupEntry = TSyncZipper().StreamEntry(FTempDir, Fgbkfile);
    BackupDatabase(*DBInfo(), *FBackupEntry, *this);
    // A false return from Finish becomes an exception, so it is reported under the backup-failed
    // message.
    if (!FBackupEntry->Finish())
      throw EInOutError(u"Cannot write the backup: "_s + FBackupEntry->errorString());
  } catch (const std::exception& e) {
    // Dropping the entry on failure leaves no half-written stream for later steps.
    FBackupEntry.reset();
    RaiseError(ISOBackupFailedMsgNo,
               FormatMsg(u"Database Backup failed.  Error Message: %1"_s, ExceptionMessage(e)));
  }
  SetStatus(u"Exporting Initial Sync Out Data Complete"_s);
  // Even after a successful finish, the entry's data file must exist, because every item's archive
  // copies from it.
  if (!QFile::exists(FBackupEntry->DataFile()))
    RaiseError(ISOBackupMissingMsgNo, FormatMsg(u"Cannot find backup file \"%1\"."_s, gbkPath));
}

TInitialSyncSettings TSyncExportIBDis::SettingsFor(TInitialSyncOutExternalItem& item) {
  const TSyncBaseDB& db = *DBInfo();
  TInitialSyncSettings s;
  s.GbkZipFileName = Fgbkfile;
  s.FromGuidNo = db.MyGUIDInfo()->GuidNo();
  s.FromGuid = db.MyGUIDInfo()->Guid();
  s.SetGuidNo = item.ToGUIDNo();
  s.SetGuidsDBGuid = item.ToGUID();
  s.SetGuidTitle = item.ToGUIDAlias();
  s.InitCheckSum = item.InitCheckSum();
  s.SyncDatabaseVer = db.SyncVerNo();
  s.PLXver = db.ZNWVersion();
  s.QVPver = db.QVPVersionNo();
  // Every item's settings carry the same change log number.
  s.LastSYNCLogNo = OutParams().LatestSyncChangeLogNo();
  s.AllowCC = item.ToGUIDInfo()->AllowCC();
  s.EUAEnabled = db.DatabaseOwnsPassword();
  // The password is written only when the database owns it, and only in enciphered form.
  if (s.EUAEnabled)
    s.DBPassword = Encipher(db.Password());
  // The creation time is taken in UTC and stored as local time.
  s.DateTimeCreated = Clock().NowUtc().toLocalTime();
  return s;
}

void TSyncExportIBDis::WriteItemFile(TInitialSyncOutExternalItem& item) {
  // One settings path serves every item; the file is deleted and rewritten for each one.
  const QString settingsPath = FTempDir + QString::fromUtf16(InitialSyncSettingsFileName);
  if (QFile::exists(settingsPath) && !QFile::remove(settingsPath))
    RaiseError(ISOCannotCreateFileMsgNo, AlreadyOpenMessage(settingsPath));
  const QString text = InitialSyncSettingsText(SettingsFor(item));
  {
    QFile file(settingsPath);
    // Failures to open, write or flush all give the same already-open message.
    if (!file.open(QIODevice::WriteOnly) || file.write(StringToWin1252(text)) < 0 || !file.flush())
      RaiseError(ISOCannotCreateFileMsgNo, AlreadyOpenMessage(settingsPath));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  QString comment;
  {
    // The file is read back so the archive comment and the logged copy are exactly the bytes
    // written, decoded with the same Windows-1252 encoding.
    QFile file(settingsPath);
    if (!file.open(QIODevice::ReadOnly))
      RaiseError(ISOCannotCreateFileMsgNo, AlreadyOpenMessage(settingsPath));
    comment = Win1252ToString(file.readAll());
  }
  // Deviation: the system change log is read by every CRM user; the copy of the settings kept
  // there leaves the (enciphered) database password out.
  dmSyncLogging(GetdmFactory())
      ->LogToSystemChangeLog(AgencyNo(), u"Initial SyncOut"_s, std::nullopt,
                             WithoutPassword(comment), QString(), QString(), QString());
  // Any file already at the item's target name is removed first; if it cannot be removed, that
  // item fails.
  const QString isoFile = item.ISOFileName();
  if (QFile::exists(isoFile) && !QFile::remove(isoFile))
    RaiseError(ISOCannotCreateFileMsgNo, AlreadyOpenMessage(isoFile));
  SetStatus(u"Compressing Initial Sync Out file ..."_s);
  TSyncZipper zipper;
  // The zipper reports action, size and position; SetStatus takes position before size.
  zipper.SetCallbackEvent([this](const QString& action, qint64 size, qint64 position) {
    SetStatus(action, position, size);
  });
  // Deviation: the file carries a whole database, so only its owner may read it.
  zipper.SetOwnerOnly(true);
  try {
    // The settings file goes in as an entry and its text as the archive comment, so the import
    // side can read the settings without extracting anything.
    zipper.CompressWithStreamedEntry(*FBackupEntry, {settingsPath}, comment, isoFile);
  } catch (const std::exception& e) {
    RaiseError(ISOCannotCreateFileMsgNo, ExceptionMessage(e));
  }
}

void TSyncExportIBDis::SendItem(TInitialSyncOutExternalItem& item) {
  // A false return from the delivery stops here and leaves the local file in place.
  if (!DeliverInitialSyncFile(*this, item, OutParams().LatestSyncChangeLogNo()))
    return;
  // A transfer that keeps its own copy (the web service) leaves no second copy of the whole
  // database lying about; the directory transfer delivers the file where it was written.
  TBaseSyncTransfer* transfer = TransferMethod();
  // The local file is kept when there is no transfer or when the transfer does not ask for
  // deletion.
  if (!transfer || !transfer->DeleteFileAfterSuccessfulSend())
    return;
  // A failed removal is logged only as a warning.
  if (QFile::exists(item.ISOFileName()) && !QFile::remove(item.ISOFileName()) && Log())
    Log()->AddWarning(
        ActionName(),
        FormatMsg(u"Unable to delete the sent initial sync file \"%1\"."_s, item.ISOFileName()));
}

void TSyncExportIBDis::Process() {
  TSyncBaseExport::Process();
  TExternalItemList& items = OutParams().ExternalItems();
  if (items.Count() == 0)
    return;
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  try {
    Backup();
    for (int i = 0; i < items.Count(); ++i) {
      // The static cast relies on the params filling the item list with Initial Sync Out items.
      auto& item = static_cast<TInitialSyncOutExternalItem&>(items.Items(i));
      // Only WriteItemFile failures are handled per item; a SendItem failure escapes to the outer
      // catch and deactivates every item.
      try {
        WriteItemFile(item);
      } catch (const std::exception& e) {
        const QString reason = ExceptionMessage(e);
        if (Log())
          Log()->AddError(
              ActionName(),
              FormatMsg(u"Initial Sync Out Failed.  Deactivating GUID.  Reason: %1"_s, reason),
              ISOItemFailedMsgNo);
        DeactivateSeededIdentity(*this, item.ToGUIDNo(), reason, QString::fromUtf16(ISOErrorTitle));
        continue;
      }
      SendItem(item);
    }
  } catch (const std::exception& e) {
    // After every identity is deactivated the failure is not rethrown, and the commit below still
    // runs so the deactivations are kept.
    FailAllItems(ExceptionMessage(e));
  }
  try {
    // A failed commit rolls back, which also discards deactivations made in this transaction, and
    // then rethrows.
    connection.CommitTransaction();
  } catch (...) {
    connection.MarkTransactionFailed();
    connection.RollbackTransaction();
    throw;
  }
}

void TSyncExportIBDis::PostProcess() {
  TSyncBaseExport::PostProcess();
  // The disconnect is skipped when no database info was set.
  if (DBInfo())
    GetdmFactory().ConnectionDM().Disconnect();
}

}  // namespace qvpsync
