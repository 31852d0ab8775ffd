#pragma once

#include <QByteArray>
#include <QList>
#include <QTimeZone>
#include <cstdint>
#include <optional>
#include <variant>

#include "syncfile/SyncCompositeEntries.h"
#include "syncfile/SyncStreamTableDef.h"
#include "syncfile/SyncValue.h"

// The two kinds of record block (docs/formats/sync-stream.md, "Records"): the data block of an
// insert or update (one entry per line of the table's field list) and the key block of a delete,
// a delete-refresh or a key-only insert or update.

namespace qvpsync {

class TSyncStreamReader;
class TSyncStreamWriter;

// One entry of a data block: a typed value, or one of the composites.
using TSyncDataEntry = std::variant<TSyncValue, TControlNameEntry, TControlNumericEntry,
                                    TKordoSettingsVendorEntry, TColumnFieldEntry>;
using TSyncDataBlock = QList<TSyncDataEntry>;

// Whether SYNCMODDATETIME values are converted (local on the caller's side, UTC in the stream) or
// passed as they stand in the stream (tools, byte-exact copies).
enum class TSyncModDateTimeMode { Convert, AsInStream };

// The typed-value code a column of this field type is written with (1, 3, 6, 7, 11, 15, 16, 39),
// or 0 when the type cannot be written.
std::int32_t StreamCodeOfFieldType(std::int32_t fieldType);

// The entry kind a field takes in a data block, from its type, its rule and, for KORDO_SETTINGS
// and COLUMNFIELD, the values read before it in the same row.
enum class TSyncEntryKind { Plain, ControlName, ControlNumeric, KordoSettingsVendor, ColumnField };
TSyncEntryKind EntryKindOf(const TSyncStreamTableDef& table, qsizetype fieldIndex,
                           const TSyncDataBlock& before);

// Writes one entry per field of the table, in field-list order. A plain entry must carry the
// field's stream code (or be a default-constructed null); composites must fit the field's rule.
// Throws ESyncFileError "Cannot write field.  Reason:  Unknown FieldType.  TableName="%1"
// FieldName="%2"  FieldType="%3"" (32) for a field type that cannot be written, EDeveloperException
// for an entry that does not fit.
void WriteDataBlock(TSyncStreamWriter& writer, const TSyncStreamTableDef& table,
                    const TSyncDataBlock& block,
                    TSyncModDateTimeMode mode = TSyncModDateTimeMode::Convert);
// Reads exactly one entry per field. Throws ESyncFileError "Cannot load field.  Reason:  Unknown
// FieldType.  TableName="%1"  FieldName="%2"  FieldType="%3"" (32) for a type it cannot read.
TSyncDataBlock ReadDataBlock(TSyncStreamReader& reader, const TSyncStreamTableDef& table,
                             TSyncModDateTimeMode mode = TSyncModDateTimeMode::Convert);

// A key block: is-null and UTC DateTime of SYNCMODDATETIME, then the key Integers (for identity
// keys CREATE_DBGUIDNO then the CREATE_RECNOs; otherwise per key field one Integer, or two for a
// field linked to a table with a generator).
struct TSyncKeyBlock {
  std::optional<double> SyncModDateTimeUtc;
  QList<std::int32_t> Integers;
  bool operator==(const TSyncKeyBlock&) const = default;
};

void WriteKeyBlock(TSyncStreamWriter& writer, const TSyncKeyBlock& block);
// With a layout, reads exactly its Integers; without, every Integer left in the reader.
TSyncKeyBlock ReadKeyBlock(TSyncStreamReader& reader, const std::optional<TSyncKeyLayout>& layout);

// The bytes of one block, as a record entry carries it. A zone, when given, is the one of the
// local SYNCMODDATETIME values (default: the system's).
QByteArray EncodeDataBlock(const TSyncStreamTableDef& table, const TSyncDataBlock& block,
                           TSyncModDateTimeMode mode = TSyncModDateTimeMode::Convert,
                           const QTimeZone* zone = nullptr);
QByteArray EncodeKeyBlock(const TSyncKeyBlock& block);

// Throws ESyncStreamError when a decoded block left bytes unread.
void ExpectBlockEnd(const TSyncStreamReader& reader, QStringView what);

}  // namespace qvpsync
