#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QList>
#include <QString>

#include "syncfile/SyncValue.h"

// The data form that program versions before the current one wrote into UNRESOLVEDDATA
// (docs/formats/unresolved-data.md, "Older forms"): a zero Byte, a field list and one record of
// the received row. Versions 75 and 86 wrote 8-bit texts, 99 and 111 UTF-16 texts. Nothing here
// reads the database; the link-column names of 75 and 86 are put right by UnresolvedOldFormKeys.

namespace qvpsync {

// Which character form the texts of an older entry take.
enum class TOldFormTexts { Ansi, Utf16 };

// The text form of an older CRM version ("75", "86": 8-bit; "99", "111": UTF-16), or std::nullopt
// for a version that did not write this form.
std::optional<TOldFormTexts> OldFormTextsOfVersion(const QString& qvpVersionNo);

// One column of the record: its name and type from the field list and its value. Values carry
// the stream code of the type (3 for 2, 3, 4; 11 for 9, 10, 11), so they can go into a data block
// as they stand.
struct TOldFormColumn {
  QString Name;
  std::int32_t FieldType = 0;
  std::int32_t Size = 0;
  TSyncValue Value;
};

struct TOldFormRecord {
  QList<TOldFormColumn> Columns;
  // Index of the column of that name (case-insensitive), or -1.
  qsizetype IndexOf(QStringView name) const;
};

// Columns an older record may have; more marks the data as damaged.
inline constexpr qsizetype OldFormMaxColumns = 1000;

// Reads an older entry's data. Strict: a first Byte other than 0, a field list that is not
// "NAME;TYPE;SIZE" lines, a repeated column, a length beyond the data, a float or date that no
// column can hold, or bytes left after the record throw Exception with the reason. A type the form
// does not know throws "Cannot load field.  Reason:  Unknown FieldType.  TableName=..." naming
// tableName. Never reads past the blob's end; allocates no more than the blob's size.
TOldFormRecord ReadOldFormData(const QByteArray& blob, TOldFormTexts texts,
                               const QString& tableName = {});

// The value of a 10-byte extended float (64-bit mantissa with explicit integer bit, 15-bit
// exponent, sign; little-endian) as a double: exact when the double can hold it, else rounded to
// the nearest (ties to even). std::nullopt with `problem` set for infinities, NaNs, encodings the
// format does not define and magnitudes beyond the largest double.
std::optional<double> ExtendedToDouble(const std::array<std::uint8_t, 10>& bytes, QString& problem);

}  // namespace qvpsync
