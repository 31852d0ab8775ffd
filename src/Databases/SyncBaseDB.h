#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "Databases/DatabaseInfo.h"
#include "base/Exception.h"
#include "base/SyncBase.h"
#include "base/SyncLists.h"

namespace qvpsync {

class TdmSyncInfo;

// The database file (or schema) does not exist; the message is the server's.
class EDBDoesNotExistException : public Exception {
public:
  using Exception::Exception;
};

// SYNCUSER lacks the role that gives it access to the CRM tables.
class EDBUserRoleMissing : public Exception {
public:
  using Exception::Exception;
};

// The exit code of a refused login name and of a database kind this build cannot open.
inline constexpr int CannotConnectErrorCode = 28;

// The one CRM database of an operation: the connection settings chosen by the user or the
// command line, and after RefreshInfo the database information. Kinds: TSyncIB, TSyncOracle.
class TSyncBaseDB : public TCustomSync, public TSyncDatabaseInfoFields {
public:
  explicit TSyncBaseDB(TCustomSync* aParent);
  ~TSyncBaseDB() override;

  // --- settings
  const QString& UserName() const { return FUserName; }
  // "SYNCUSER" is refused: logged error "Cannot connect as %1." (code 28) and
  // ELogExceptionError.
  void SetUserName(const QString& value) { DoSetUserName(value); }
  const QString& Password() const { return FPassword; }
  void SetPassword(const QString& value) { FPassword = value; }
  // The stored server password when the database owns its users, otherwise Password().
  QString ServerPassword() const;
  const QString& StoredServerPassword() const { return FServerPassword; }
  void SetServerPassword(const QString& value) { FServerPassword = value.trimmed(); }
  QString DBPath() const { return GetDBPath(); }
  void SetDBPath(const QString& value) { DoSetDBPath(value); }
  QString DBPathTitle() const { return GetDBPathTitle(); }
  QString DatabaseTypeName() const { return GetDatabaseTypeName(); }
  bool DatabaseOwnsPassword() const { return GetDatabaseOwnsPassword(); }
  const QString& MyGUID() const { return FMyGUID; }
  void SetMyGUID(const QString& value) { FMyGUID = value.trimmed(); }
  bool UseCacheFile() const { return FUseCacheFile; }
  // false also clears RefreshCache and CustomCache.
  void SetUseCacheFile(bool value);
  bool RefreshCache() const { return FRefreshCache; }
  void SetRefreshCache(bool value) { FRefreshCache = value && FUseCacheFile; }
  const QString& CustomCache() const { return FCustomCache; }
  void SetCustomCache(const QString& value) { FCustomCache = FUseCacheFile ? value : QString(); }
  bool SyncCheckValEnabled() const { return FSyncCheckValEnabled; }
  void SetSyncCheckValEnabled(bool value) { FSyncCheckValEnabled = value; }
  bool ReadOnlyMode() const { return FReadOnlyMode; }
  void SetReadOnlyMode(bool value) { FReadOnlyMode = value; }
  // "<client file>: <version>" lines, filled at connect.
  const QStringList& DriverInfo() const { return FDriverInfo; }
  void SetDriverInfo(const QStringList& value) { FDriverInfo = value; }
  int AgencyNo() const { return FAgencyNo; }
  void SetAgencyNo(int value) { FAgencyNo = value; }

  // "Database UserName cannot be blank", "Database Password cannot be blank", "Database path
  // cannot be blank".
  bool SettingsAreValid(QStringList& errors) override;

  // --- database information (read by RefreshInfo, cleared by ClearDatabaseInfo); the values
  // read are those of TSyncDatabaseInfoFields
  bool InterfaceIDDefaultValid() const { return FInterfaceIDDefaultValid; }
  TSyncGUIDList& GuidList() const { return *FGuidList; }
  // Active identities without this database's own.
  const std::vector<TSyncGuidItem*>& ActiveGUIDList() const { return FActiveGUIDList; }
  // This database's own identity (an item of GuidList); nullptr when not activated.
  TSyncGuidItem* MyGUIDInfo() const { return FMyGUIDInfo; }
  bool IsSyncActivated() const { return FMyGUIDInfo != nullptr; }
  bool IsMultiAgencyDB() const { return FAgencyNo > 0; }
  bool AllowCC() const { return FMyGUIDInfo ? FMyGUIDInfo->AllowCC() : true; }

  // Reads and checks the database information (agencyNo from the connection data module). Tells
  // the run report, when one is collected, the database and its own identity.
  void RefreshInfo(TdmSyncInfo* dmSyncInfo, std::optional<int> agencyNo);

  // --- virtual slots, in order
  virtual QString GetDBPath() const = 0;
  virtual void DoSetDBPath(const QString& value) = 0;
  virtual void LoadDatabaseInfo(TdmSyncInfo* dmSyncInfo, std::optional<int> agencyNo);
  virtual void ClearDatabaseInfo();
  virtual QString GetDBPathTitle() const = 0;
  virtual QString GetDatabaseTypeName() const = 0;
  virtual bool GetDatabaseOwnsPassword() const = 0;
  virtual void DoSetUserName(const QString& value);

protected:
  // Raises through the log (when there is one) with the message number, else throws
  // ELogExceptionError.
  [[noreturn]] void RaiseError(const QString& message, int msgNo) const;

  QString FUserName;
  QString FPassword;
  QString FServerPassword;
  QString FMyGUID;
  bool FUseCacheFile = true;
  bool FRefreshCache = false;
  QString FCustomCache;
  bool FSyncCheckValEnabled = true;
  bool FReadOnlyMode = false;
  QStringList FDriverInfo;
  int FAgencyNo = 0;

  // Information part (with FInfo); filled by LoadDatabaseInfo.
  bool FInterfaceIDDefaultValid = false;
  std::unique_ptr<TSyncGUIDList> FGuidList;
  std::vector<TSyncGuidItem*> FActiveGUIDList;
  TSyncGuidItem* FMyGUIDInfo = nullptr;
};

}  // namespace qvpsync
