#pragma once

#include <optional>

#include <QString>

namespace qvpsync {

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
