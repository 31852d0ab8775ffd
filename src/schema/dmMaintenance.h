#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "Databases/SyncBaseData.h"

namespace qvpsync {

class TSyncDMFactoryBase;

class TDataSetWrapper;

// The message number of a check-value mismatch.
inline constexpr int SyncCheckValMismatchMsgNo = 111;

// "SYNCCHECKVAL mismatch between local value and the database.\r\nLocal Value: %1\r\nDatabase
// Value: %2\r\nDatabase Path: %3" filled in.
QString SyncCheckValMismatchMessage(const QString& localValue, const QString& dbValue,
                                    const QString& dbPath);

// A renewal of the check value that has been prepared but not yet finished. The database row was
// written in the caller's open transaction and the new value's file is already in place, so the
// database never holds a value that has no file. After the caller committed it calls
// FinishSyncCheckValRenewal (removes the previous value's file); when the commit failed or the
// transaction was rolled back it calls AbandonSyncCheckValRenewal (removes the new file, the
// previous one stays and still matches the database).
struct TSyncCheckValRenewal {
  QString NewValue;  // upper-cased, trimmed, as stored in the database
  QString NewFile;   // full path of the new value's file
  QString OldFile;   // full path of the previous value's file; empty when there was none
};

// Database maintenance: the check value (database row and this machine's value files), the
// identity status statements, and the fail flag of an agency. Every statement runs in the
// caller's transaction.
class TdmMaintenance : public TdmSyncBaseData {
public:
  explicit TdmMaintenance(TCustomSync* aParent);
  QString GetActionName() const override;

  // --- check value
  // The folder of the value files: CommonAppDataFolder() + "/KORDO/SYNCCHECKVAL", created and
  // proven writable on first use (and again when it vanished). Throws Exception with the
  // folder messages ("Unable to create/read directory ...", ...).
  QString SyncCheckValDirectory();
  // The file of a value: the folder, the value and ".dat". Throws Exception when the value is
  // not a plain check value (only letters, digits and "{}-_" may name a file).
  QString SyncCheckValFileName(const QString& value);
  // The database's value for the agency; empty when there is none. Throws on a settings row
  // that has FIELDNO 50 or FIELDNAME "SYNCDBCHECKVAL" but not both.
  QString GetDBSyncCheckVal(int agencyNo);
  // The local value for the database value, path and own identity: the database value when its
  // file exists (the file is validated against mySyncGuid first), otherwise the value of the
  // first file (by name) whose PATH equals dbPath ignoring case and whose MYSYNCGUID is
  // mySyncGuid (the agencies of one centralized database each have their own); empty when there
  // is none.
  // Throws the invalid-file message for a file of another identity, and the value-name message
  // for a database value that cannot name a file.
  QString GetLocalSyncCheckVal(const QString& dbCheckVal, const QString& dbPath,
                               const QString& mySyncGuid);
  // true when the database value and the local value are equal; both are returned.
  bool IsSyncCheckValOk(int agencyNo, const QString& dbPath, QString& dbCheckVal,
                        QString& localCheckVal, const QString& mySyncGuid);
  // Prepares a new value replacing the local one; throws Exception with
  // SyncCheckValMismatchMessage (number SyncCheckValMismatchMsgNo) when the check fails.
  TSyncCheckValRenewal UpdateSyncCheckVal(int agencyNo, const QString& dbPath,
                                          const QString& mySyncGuid);
  // Prepares a new value without a previous one (a database that has just been given its own
  // identity, or whose identities were removed).
  TSyncCheckValRenewal InsertNewSyncCheckVal(int agencyNo, const QString& dbPath,
                                             const QString& mySyncGuid);
  // A run with the check switched off: prepares a new value whatever the database and the
  // machine held, replacing the local value (when there is one), so both sides agree again. A
  // database value that cannot name a file is replaced as well (the local value is then found
  // by the path and the identity). Still throws the invalid-file message when the local value's
  // file belongs to another identity.
  TSyncCheckValRenewal RepairSyncCheckVal(int agencyNo, const QString& dbPath,
                                          const QString& mySyncGuid);
  // After the commit: removes the previous value's file. A file that cannot be removed is left
  // (it no longer matches the database) and reported through the return value's text; empty
  // when all went well.
  static QString FinishSyncCheckValRenewal(const TSyncCheckValRenewal& renewal);
  // After a failed commit or a rollback: removes the new value's file.
  static void AbandonSyncCheckValRenewal(const TSyncCheckValRenewal& renewal) noexcept;

  // --- identity status
  // ISACTIVE "N" for the identity and its unresolved items marked removed; whether the identity
  // row changed.
  bool DeactivateGUID(int agencyNo, int guidNo);
  void UpdateAllActiveIsQVOToUnknown(int agencyNo);
  // ISQVO "N" (single-agency) or "Y" (multi-agency) for the identity; whether a row changed.
  bool UpdateGUIDIsQVO(int agencyNo, int guidNo);
  // Throws "AGENCY_VERSCHEDULE cannot be cleared on a centralized database." for agencyNo != 0.
  void ClearAGENCY_VERSCHEDULE(int agencyNo);

  // --- unresolved log
  // The agency's active unresolved entries.
  qint64 ActiveUnresolvedCount(int agencyNo);

  // --- fail flag
  // Sets the agency's fail flag unless it is set already (the first reason stays): application
  // = this executable's full path, version = its file version, error message = the local date
  // and time (short date, long time) + ": " + errorMsg, display message = displayMsg. Nothing
  // when the database has no settings table.
  void SetDBErrorFlag(int agencyNo, const QString& errorMsg, const QString& displayMsg);
  // Removes the agency's fail flag.
  void ClearDBErrorFlag(int agencyNo);

private:
  // A wrapper for the statement with AGENCY_LINKNO set when the statement has it.
  std::unique_ptr<TDataSetWrapper> MakeStatement(int dataSetType, const QStringList& sql,
                                                 int agencyNo);
  // Checks, stores the new value in the database row and writes its file; previousValue is
  // the value being replaced (may be empty).
  TSyncCheckValRenewal NewSyncCheckVal(int agencyNo, const QString& previousValue,
                                       const QString& dbPath, const QString& mySyncGuid);
  // The value of the first file whose own section's PATH equals dbPath ignoring case and that
  // belongs to the identity mySyncGuid (a file without MYSYNCGUID, or an empty mySyncGuid,
  // goes by the path alone).
  QString FindLocalSyncCheckVal(const QString& dbPath, const QString& mySyncGuid);
  // Throws the invalid-file message when the file's MYSYNCGUID names another identity.
  static void ValidateSyncCheckValFile(const QString& fileName, const QString& value,
                                       const QString& mySyncGuid);
  void StoreDBSyncCheckVal(int agencyNo, const QString& value);
  void WriteSyncCheckValFile(const QString& fileName, const QString& value, const QString& dbPath,
                             const QString& mySyncGuid);

  QString FSCVDirectory;
};

// The maintenance data module of the factory's database, created on first use.
TdmMaintenance* dmMaintenance(TSyncDMFactoryBase& factory);

}  // namespace qvpsync
