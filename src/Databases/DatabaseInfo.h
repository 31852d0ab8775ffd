#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace qvpsync {

// The database information one refresh reads: whether the synchronization schema is present, the
// table versions, the schema version and the cipher settings. TdmSyncInfo reads it;
// TSyncBaseDB keeps each value once it has passed the checks before it (a refused database keeps
// only what was checked up to the refusal).
struct TSyncDatabaseInfo {
  bool IsSyncEnabled = false;
  // CRM table version and minor version.
  QString QVPVersionNo;
  QString QVPMinorVersionNo;
  // Back-office table version and minor version.
  QString ZNWVersion;
  QString ZNWMinorVersion;
  // Table versions of two further editions: kept, never compared.
  QString QVBVersionNo;
  QString QVOVersionNo;
  // The synchronization schema version; -1 when not read.
  int SyncVerNo = -1;
  QDateTime SyncVerDate;
  // Field encryption is active (its settings value is not empty).
  bool KordoCipherActive = false;
  // Trimmed; part of the metadata cache name and of the sync stream header.
  QString KordoCipherTest;
};

// Read access to a TSyncDatabaseInfo under the names the program uses, for the data module that
// reads the information and the database object that keeps it.
class TSyncDatabaseInfoFields {
public:
  const TSyncDatabaseInfo& Information() const { return FInfo; }
  bool IsSyncEnabled() const { return FInfo.IsSyncEnabled; }
  const QString& QVPVersionNo() const { return FInfo.QVPVersionNo; }
  const QString& QVPMinorVersionNo() const { return FInfo.QVPMinorVersionNo; }
  const QString& ZNWVersion() const { return FInfo.ZNWVersion; }
  const QString& ZNWMinorVersion() const { return FInfo.ZNWMinorVersion; }
  const QString& QVBVersionNo() const { return FInfo.QVBVersionNo; }
  const QString& QVOVersionNo() const { return FInfo.QVOVersionNo; }
  int SyncVerNo() const { return FInfo.SyncVerNo; }
  const QDateTime& SyncVerDate() const { return FInfo.SyncVerDate; }
  bool KordoCipherActive() const { return FInfo.KordoCipherActive; }
  const QString& KordoCipherTest() const { return FInfo.KordoCipherTest; }

protected:
  TSyncDatabaseInfo FInfo;
};

// The lowest CRM (Quorvex) table version this program works with.
inline constexpr char16_t MinimumQVPVersion[] = u"117";
// The lowest back-office (ZNW) table version this program works with.
inline constexpr char16_t MinimumZNWVersion[] = u"117";

// Message numbers of the database-information checks (they become the exit code).
inline constexpr int MsgNoSyncNotEnabled = 17;
inline constexpr int MsgNoSyncNotActivated = 18;  // raised by the operations that need activation
inline constexpr int MsgNoDatabaseFailFlagSet = 20;
inline constexpr int MsgNoMyGuidMismatch = 26;
inline constexpr int MsgNoUnidentifiedDatabase = 27;
inline constexpr int MsgNoInvalidAgencyNo = 29;
inline constexpr int MsgNoSyncVersionMismatch = 30;
inline constexpr int MsgNoQVPVersionTooOld = 108;
inline constexpr int MsgNoZNWVersionTooOld = 109;
inline constexpr int MsgNoSyncDbGuidFieldsMissing = 117;
// The interface-ID default of new profiles comes from the profile number or a generator.
inline constexpr int MsgNoInterfaceIDDefault = 37;

// The message of MsgNoInterfaceIDDefault (activation and Sync Out refuse such a database).
QString InterfaceIDDefaultMessage();

enum class TVersionOrder { Lower, Equal, Higher };

// Compares a database's table version with a minimum version. Both texts are split at "."
// and compared part by part as whole numbers; an empty version is Lower. nullopt when a part is
// not a number (empty parts included), so the versions cannot be compared.
std::optional<TVersionOrder> CompareVersions(const QString& version, const QString& minimum);

// The program's file name as messages show it ("qvpsync"): the running executable's name.
QString ProgramExeName();

}  // namespace qvpsync
