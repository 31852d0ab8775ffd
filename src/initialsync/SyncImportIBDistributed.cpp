/*
 * Imports an Initial Sync In file into an InterBase/Firebird database. PreProcess checks the
 * backup service and that the file exists, then makes the working directory. Process extracts only
 * the settings entry, reads and validates it, and then restores the backup straight from the
 * archive. ReadSettings fills the input params with the identity this database takes and the
 * primary the file came from, and keeps the backup entry name and the database password for
 * Restore. Every error is raised through RaiseError with a message number.
 */
#include "initialsync/SyncImportIBDistributed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Databases/DatabaseInfo.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/ProgramVersion.h"
#include "base/SyncLists.h"
#include "framework/ProcessParams.h"
#include "initialsync/BackupLibrary.h"
#include "initialsync/InitialSyncInParams.h"
#include "initialsync/InitialSyncSettingsFile.h"
#include "log/BaseLog.h"
#include "platform/Win1252.h"
#include "syncfile/EntryReadStream.h"
#include "syncfile/PasswordCipher.h"
#include "syncfile/SyncZipper.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// These message numbers are local to the import; the others come from shared headers.
constexpr int FileMissingMsgNo = 86;
constexpr int DropFailedMsgNo = 87;
constexpr int AllowCCMissingMsgNo = 88;
constexpr int EUAMissingMsgNo = 89;
constexpr int EUAPasswordMissingMsgNo = 80;
constexpr int IniMissingMsgNo = 110;
constexpr int DecompressMsgNo = 501;

// Shown for unreadable archives in both Decompress and Restore; the underlying error goes to the
// log as information.
const QString DecompressFailed = u"Could not decompress data. File may be damaged or incomplete."_s;

}  // namespace

QString TSyncImportIBDis::GetActionName() const {
  return u"ISIIMPORT"_s;
}

TInitialSyncInParams& TSyncImportIBDis::InParams() {
  auto* params = dynamic_cast<TInitialSyncInParams*>(ControllerParams().SyncParams());
  if (!params)
    throw EDeveloperException(u"TSyncImportIBDis needs TInitialSyncInParams"_s);
  return *params;
}

void TSyncImportIBDis::PreProcess() {
  TSyncBaseImport::PreProcess();
  ValidateBackupUtility(*DBInfo());
  const QString file = InParams().FileNameDir();
  if (!QFileInfo(file).isFile())
    RaiseError(FileMissingMsgNo, FormatMsg(u"File \"%1\" does not exist."_s, file));
  CreateWorkDir();
}

void TSyncImportIBDis::Process() {
  TSyncBaseImport::Process();
  Decompress();
  ReadSettings();
  Restore();
}

void TSyncImportIBDis::Decompress() {
  SetStatus(u"Decompressing Initial Sync data ..."_s);
  const QString file = InParams().FileNameDir();
  TSyncZipper zipper;
  zipper.SetCallbackEvent([this](const QString& action, qint64 size, qint64 position) {
    SetStatus(action, position, size);
  });
  const QString settingsName = QString::fromUtf16(InitialSyncSettingsFileName);
  int count = 0;
  try {
    // Deviation: the file may come from another site; an entry that is not a plain file name
    // is refused before anything is written.
    FEntryNames = zipper.GetFileNamesInZip(file);
    for (const QString& name : std::as_const(FEntryNames))
      if (!IsPlainFileName(name))
        throw Exception(FormatMsg(
            u"The archive holds an entry that is not a plain file name (\"%1\")."_s, name));
    // Only the settings come out here; the backup is restored from the archive as it is read
    // (Restore), so the disk never holds a second copy of the database.
    if (FEntryNames.contains(settingsName)) {
      zipper.ExtractFile(FTempDir, file, settingsName);
      // A count of 1 means the settings entry was extracted.
      count = 1;
    } else {
      // Without a settings entry, count is the number of entries, so a non-empty archive gets past
      // this point and ReadSettings then reports the missing INI file; an empty archive fails
      // here.
      count = static_cast<int>(FEntryNames.size());
    }
  } catch (const std::exception& e) {
    if (Log())
      Log()->AddInformation(ActionName(), ExceptionMessage(e));
    // Any archive error is logged as information and turned into the generic decompress failure.
    count = 0;
  }
  if (count == 0)
    RaiseError(DecompressMsgNo, DecompressFailed);
}

// The value must be present, comparable and not lower than "117"; for example "116" compares Lower
// and raises, "117" passes, and an unparsable value has no order and raises. The template receives
// the program name, the found value and the minimum as %1 to %3.
void TSyncImportIBDis::CheckVersion(const TIniSection& ini, const QString& key, int msgNo,
                                    const QString& messageTemplate) {
  const QString value = ini.Value(key);
  const QString minimum = u"117"_s;
  const std::optional<TVersionOrder> order = CompareVersions(value, minimum);
  if (!ini.Contains(key) || !order || *order == TVersionOrder::Lower)
    RaiseError(msgNo, FormatMsg(messageTemplate, ProgramExeName(), value, minimum));
}

void TSyncImportIBDis::ReadSettings() {
  const QString settingsName = QString::fromUtf16(InitialSyncSettingsFileName);
  QFile settingsFile(FTempDir + settingsName);
  if (!settingsFile.open(QIODevice::ReadOnly))
    RaiseError(IniMissingMsgNo, FormatMsg(u"Cannot find INI file \"%1\"."_s, settingsName));
  // The text is decoded as Windows-1252, the encoding the export writes.
  const TIniSection ini(Win1252ToString(settingsFile.readAll()), u"General"_s);
  settingsFile.close();

  // The name must also be an entry that Decompress listed, because Restore streams the backup from
  // the archive.
  Fgbkfile = ini.Value(u"GbkZipFileName"_s);
  // Deviation: only a plain file name is accepted; the backup is an entry of the archive.
  if (!IsPlainFileName(Fgbkfile) || !FEntryNames.contains(Fgbkfile))
    RaiseError(FileMissingMsgNo, FormatMsg(u"Cannot find backup file \"%1\"."_s, Fgbkfile));

  TInitialSyncInParams& params = InParams();
  const int fromGuidNo = ini.IntValue(u"FromGuidNo"_s, -1);
  const int setGuidNo = ini.IntValue(u"SetGuidNo"_s, -1);
  const QString fromGuid = ini.Value(u"FromGuid"_s);
  const QString setGuid = ini.Value(u"SetGuidsDBGuid"_s);
  // The check value is stored before any validation, so it stays set even when a later check
  // raises.
  params.SetInitCheckSum(ini.Value(u"InitCheckSum"_s));
  const QString setTitle = ini.Value(u"SetGuidTitle"_s);

  const int syncVer = ini.IntValue(u"SyncDatabaseVer"_s, -1);
  // The version must match exactly; the message names the version found in the file.
  if (syncVer != SyncSchemaVersion)
    RaiseError(
        MsgNoSyncVersionMismatch,
        FormatMsg(u"Please upgrade your version of %1 to database version \"%2\" or higher."_s,
                  ProgramExeName(), QString::number(syncVer)));
  CheckVersion(ini, u"PLXver"_s, MsgNoZNWVersionTooOld,
               u"ZNW version (\"%2\") is not compatible with this version of %1.\r\nThe database "
               u"needs minimum version \"%3\" of ZNW"_s);
  CheckVersion(ini, u"QVPver"_s, MsgNoQVPVersionTooOld,
               u"Quorvex version (\"%2\") is not compatible with this version of %1.\r\nThe "
               u"database needs minimum version \"%3\" of Quorvex"_s);
  const int lastLogNo = ini.IntValue(u"LastSYNCLogNo"_s, -1);
  const QString allowCC = ini.Value(u"AllowCC"_s);
  // Only the presence of AllowCC is checked here; later, only "Y" makes it true.
  if (allowCC.isEmpty())
    RaiseError(AllowCCMissingMsgNo, FormatMsg(u"%1 value missing"_s, u"AllowCC"_s));
  const QString eua = ini.Value(u"EUAEnabled"_s);
  if (eua.isEmpty())
    RaiseError(EUAMissingMsgNo, FormatMsg(u"%1 value missing"_s, u"EUAEnabled"_s));
  // As in the validator, only "Y" means the database has its own password.
  FDBHasOwnPassword = eua == u"Y"_s;
  if (FDBHasOwnPassword) {
    const QString password = ini.Value(u"DBPassword"_s);
    if (password.isEmpty())
      RaiseError(EUAPasswordMissingMsgNo,
                 u"This is an EUA enabled database.  Please provide the database password."_s);
    // The password travels enciphered; it is deciphered and kept in this object for Restore.
    FDBPassword = Decipher(password);
  }
  params.SetDateTimeCreated(ParseSettingsDateTime(ini.Value(u"DateTimeCreated"_s)));

  // This database takes the file's target identity: active and not primary.
  auto mine = std::make_unique<TSyncGuidItem>();
  mine->SetGuidNo(setGuidNo);
  mine->SetGuid(setGuid);
  mine->SetAlias(setTitle);
  mine->SetIsActive(true);
  mine->SetIsPrimary(false);
  mine->SetAllowCC(allowCC == u"Y"_s);
  mine->SetIsQVO(false);
  mine->Lock();
  params.SetMyGUIDInfo(std::move(mine));
  // The sender is recorded as the active primary, together with the last change log number the
  // file carries.
  auto from = std::make_unique<TSyncGuidItem>();
  from->SetGuidNo(fromGuidNo);
  from->SetGuid(fromGuid);
  from->SetIsActive(true);
  from->SetIsPrimary(true);
  from->SetLastKnownUpLogFromDB(lastLogNo);
  // The primary always gets AllowCC; the file's AllowCC value applies only to this database's
  // identity.
  from->SetAllowCC(true);
  from->SetIsQVO(false);
  from->Lock();
  params.SetFromGUIDInfo(std::move(from));
}

void TSyncImportIBDis::Restore() {
  TSyncBaseDB& db = *DBInfo();
  // The restore uses the file's password when the database owns one and the configured password
  // otherwise; the configured one is remembered so it can be put back.
  const QString restorePassword = FDBHasOwnPassword ? FDBPassword : db.Password();
  const QString remembered = db.Password();
  SetStatus(u"Importing Initial Sync In Data ..."_s);
  try {
    // The connection is closed before the restore, and a failure to close is ignored.
    GetdmFactory().ConnectionDM().Disconnect();
  } catch (const std::exception&) {
    // Nothing was open that the restore needs.
  }
  std::unique_ptr<TEntryReadStream> backup;
  try {
    backup = TSyncZipper().OpenEntryStream(InParams().FileNameDir(), Fgbkfile);
  } catch (const std::exception& e) {
    if (Log())
      Log()->AddInformation(ActionName(), ExceptionMessage(e));
    RaiseError(DecompressMsgNo, DecompressFailed);
  }
  try {
    // RestoreDatabase reports through FCreatedDatabase whether it created the database, and the
    // catch below depends on that flag.
    RestoreDatabase(db, *backup, *this, FCreatedDatabase);
    SetStatus(u"Importing Initial Sync In Data Complete"_s);
  } catch (const std::exception& e) {
    const QString message =
        FormatMsg(u"Database Restore failed.  Error Message: %1"_s, ExceptionMessage(e));
    // Deviation: only a database this run created is dropped; a restore refused because the
    // file exists, or one that never reached the server, leaves everything as it was.
    if (FCreatedDatabase) {
      // The drop connects with the password the restore used, and the remembered password is put
      // back afterwards whether or not the drop worked.
      db.SetPassword(restorePassword);
      if (Log())
        Log()->AddInformation(ActionName(), u"Dropping database ..."_s);
      try {
        DropRestoredDatabase(db);
      } catch (const std::exception&) {
        if (Log())
          Log()->AddError(ActionName(), u"Unable to drop database after failed Restore."_s,
                          DropFailedMsgNo);
      }
      db.SetPassword(remembered);
    }
    // The restore failure is raised under the decompress message number, carrying the restore's
    // own message.
    RaiseError(DecompressMsgNo, message);
  }
}

}  // namespace qvpsync
