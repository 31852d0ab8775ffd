#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>

#include "base/ProgramVersion.h"

// Constants of the sync stream (docs/formats/sync-stream.md).

namespace qvpsync {

// Format version written as DATAFILEVER and SDFV.
inline constexpr std::int32_t SyncDataFileVersion = SyncFileVersion;

// The last String of every stream.
inline constexpr char16_t SyncDataFileTerminator[] = u"SYNCDATAFILETERMINATOR";

// Name of the column whose values travel as UTC.
inline constexpr char16_t SyncModDateTimeFieldName[] = u"SYNCMODDATETIME";

// Field-type codes: the ordinals of the dataset layer's field types. They appear in table
// definitions and as the code of every typed value.
namespace FieldType {
inline constexpr std::int32_t ftUnknown = 0;
inline constexpr std::int32_t ftString = 1;
inline constexpr std::int32_t ftSmallint = 2;
inline constexpr std::int32_t ftInteger = 3;
inline constexpr std::int32_t ftWord = 4;
inline constexpr std::int32_t ftBoolean = 5;
inline constexpr std::int32_t ftFloat = 6;
inline constexpr std::int32_t ftCurrency = 7;
inline constexpr std::int32_t ftDate = 9;
inline constexpr std::int32_t ftTime = 10;
inline constexpr std::int32_t ftDateTime = 11;
inline constexpr std::int32_t ftBlob = 15;
inline constexpr std::int32_t ftMemo = 16;
inline constexpr std::int32_t ftGraphic = 17;
inline constexpr std::int32_t ftFmtMemo = 18;
inline constexpr std::int32_t ftFMTBcd = 37;
inline constexpr std::int32_t ftWideMemo = 39;
}  // namespace FieldType

// Name of a field-type code ("ftMemo"), or the number in decimal when it has none.
QString FieldTypeName(std::int32_t code);

// The operation byte of a record and the letter of the change log.
enum class TOpType : std::uint8_t {
  sfopNone = 0,
  sfopInsert = 1,
  sfopUpdate = 2,
  sfopDelete = 3,
  sfopUndelete = 4,
  sfopDeleteButDoNotUnresolve = 5,
  sfopDeleteRefresh = 6,
};

// The letter of an operation: "I", "U", "D", "E", "F"; empty for sfopNone and sfopUndelete.
QString OpTypeToLetter(TOpType op);

// The operation of a change-log letter. The empty letter gives sfopNone.
// Throws ESyncFileError "Unknown ActionType (Value="%1") to write." for any other letter.
TOpType OpTypeFromLetter(QStringView letter);

// The operation of a byte read from a stream: values above 6 are taken as sfopNone.
TOpType OpTypeFromByte(std::uint8_t value);

// Whether a record of this operation carries the key-only flag (inserts and updates).
bool OpTypeHasKeyOnlyFlag(TOpType op);

}  // namespace qvpsync
