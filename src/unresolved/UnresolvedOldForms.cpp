/*
 * Reads the data form that older program versions stored for an unresolved entry into a
 * TOldFormRecord. TOldFormReader wraps the blob in a read-only QBuffer under a TSyncStreamReader.
 * It uses the version's text form to decide whether texts are native stream strings or
 * length-prefixed 8-bit bytes. ReadOldFormData checks the leading zero byte, parses and checks the
 * field list, then reads one value per column in list order through ReadValue. ReadValue turns
 * each 10-byte float into a double with ExtendedToDouble. Stream errors become Exception with the
 * reason, and bytes after the last value are refused.
 */
#include "unresolved/UnresolvedOldForms.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <set>

#include <QBuffer>

#include "base/Exception.h"
#include "platform/Win1252.h"
#include "syncfile/SyncFileError.h"
#include "syncfile/SyncStreamConsts.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncStreamTableDef.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

QString Num(qint64 value) { return QString::number(value); }

// Day counts of 1 January 0001 and of the day after 31 December 9999: the dates a column holds.
constexpr double FirstDay = -693593.0;
constexpr double DayAfterLast = 2958466.0;

class TOldFormReader {
public:
  // FBytes is declared before FBuffer so it exists when the buffer is pointed at it. The stream
  // reader is created only after the buffer is open.
  TOldFormReader(const QByteArray& blob, TOldFormTexts texts)
      : FBytes(blob), FBuffer(&FBytes), FTexts(texts) {
    FBuffer.open(QIODevice::ReadOnly);
    FReader = std::make_unique<TSyncStreamReader>(&FBuffer);
  }
  TSyncStreamReader& Reader() { return *FReader; }

  QString ReadText(QStringView what) {
    if (FTexts == TOldFormTexts::Utf16)
      return FReader->ReadString();
    // In the 8-bit form a text is a 32-bit length followed by that many bytes decoded as
    // Windows-1252. A negative length is refused before any bytes are read.
    const std::int32_t length = FReader->ReadInteger();
    if (length < 0)
      throw Exception(u"The entry data gives %1 a length of %2."_s.arg(what, Num(length)));
    return Win1252ToString(FReader->ReadBytes(length, what));
  }

private:
  QByteArray FBytes;
  QBuffer FBuffer;
  TOldFormTexts FTexts;
  std::unique_ptr<TSyncStreamReader> FReader;
};

TSyncValue ReadValue(TOldFormReader& in, const TOldFormColumn& column, const QString& tableName) {
  TSyncStreamReader& reader = in.Reader();
  // Every value starts with a null flag byte, and a null value has nothing after it, so the reader
  // stays aligned on the next column.
  const bool isNull = reader.ReadByte() != 0;
  const std::int32_t type = column.FieldType;
  switch (type) {
    case FieldType::ftString:
      return isNull ? TSyncValue::Null(type) : TSyncValue::FromString(in.ReadText(column.Name));
    case FieldType::ftSmallint:
    case FieldType::ftInteger:
    // All three integer types come back as ftInteger values, and all date and time types below as
    // ftDateTime, matching the stream codes the header gives.
    case FieldType::ftWord:
      return isNull ? TSyncValue::Null(FieldType::ftInteger) : TSyncValue::FromInteger(reader.ReadInteger());
    case FieldType::ftFloat: {
      if (isNull)
        return TSyncValue::Null(type);
      std::array<std::uint8_t, 10> bytes{};
      // Null floats read no bytes. Other floats take exactly ten bytes and are refused when
      // ExtendedToDouble finds them unrepresentable.
      const QByteArray raw = reader.ReadBytes(10, column.Name);
      std::copy(raw.cbegin(), raw.cend(), bytes.begin());
      QString problem;
      const std::optional<double> value = ExtendedToDouble(bytes, problem);
      if (!value)
        throw Exception(u"The value of %1 in the entry data is %2."_s.arg(column.Name, problem));
      return TSyncValue::FromDouble(*value);
    }
    case FieldType::ftCurrency:
      return isNull ? TSyncValue::Null(type) : TSyncValue::FromCurrency(reader.ReadCurrency());
    case FieldType::ftDate:
    case FieldType::ftTime:
    case FieldType::ftDateTime: {
      if (isNull)
        return TSyncValue::Null(FieldType::ftDateTime);
      const double day = reader.ReadDateTime();
      // The range test is negated so that a NaN day, which fails both comparisons, is refused too.
      if (!(day >= FirstDay && day < DayAfterLast))
        throw Exception(u"The date of %1 in the entry data (%2) lies outside the years 1 to 9999."_s.arg(
            column.Name, QString::number(day, 'g', 17)));
      return TSyncValue::FromDateTime(day);
    }
    case FieldType::ftBlob:
    case FieldType::ftMemo:
    case FieldType::ftWideMemo: {
      if (isNull)
        return TSyncValue::Null(type);
      const std::int32_t length = reader.ReadInteger();
      // A length of 0 or less carries no bytes.
      return TSyncValue::FromBytes(type, length > 0 ? reader.ReadBytes(length, column.Name) : QByteArray());
    }
    default:
      // Any type outside the listed ones stops the read, naming the table passed by the caller.
      throw Exception(
          u"Cannot load field.  Reason:  Unknown FieldType.  TableName=\"%1\"  FieldName=\"%2\"  FieldType=\"%3\""_s
              .arg(tableName, column.Name, Num(type)));
  }
}

}  // namespace

std::optional<TOldFormTexts> OldFormTextsOfVersion(const QString& qvpVersionNo) {
  const QString v = qvpVersionNo.trimmed();
  // Versions are compared exactly after trimming; anything else, such as "100", yields nullopt.
  if (v == u"75"_s || v == u"86"_s)
    return TOldFormTexts::Ansi;
  if (v == u"99"_s || v == u"111"_s)
    return TOldFormTexts::Utf16;
  return std::nullopt;
}

qsizetype TOldFormRecord::IndexOf(QStringView name) const {
  // Linear scan returning the first case-insensitive match. ReadOldFormData already refuses names
  // that differ only in case.
  for (qsizetype i = 0; i < Columns.size(); ++i)
    if (Columns.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

TOldFormRecord ReadOldFormData(const QByteArray& blob, TOldFormTexts texts, const QString& tableName) {
  TOldFormReader in(blob, texts);
  TSyncStreamReader& reader = in.Reader();
  TOldFormRecord record;
  try {
    const std::uint8_t lead = reader.ReadByte();
    if (lead != 0)
      throw Exception(u"The entry data of an older version starts with %1 instead of 0."_s.arg(Num(lead)));
    QString listText = in.ReadText(u"the field list");
    // The list was written as lines that each end with a line break.
    if (listText.endsWith(u"\r\n"_s))
      listText.chop(2);
    else if (listText.endsWith(u'\n'))
      listText.chop(1);
    QString problem;
    const std::optional<QList<TSyncStreamField>> fields = ParseFieldListText(listText, problem);
    if (!fields)
      throw Exception(u"The field list of the entry data is damaged: %1"_s.arg(problem));
    if (fields->isEmpty())
      throw Exception(u"The field list of the entry data is empty."_s);
    // An upper bound on the column count, so that damaged data cannot make the record grow without
    // limit.
    if (fields->size() > OldFormMaxColumns)
      throw Exception(u"The field list of the entry data names %1 columns."_s.arg(Num(fields->size())));
    std::set<QString> seen;
    for (const TSyncStreamField& field : *fields) {
      // Names are compared upper-cased, so "Name" and "NAME" count as the same column.
      if (!seen.insert(field.FieldName.toUpper()).second)
        throw Exception(u"The field list of the entry data names %1 twice."_s.arg(field.FieldName));
      TOldFormColumn column;
      column.Name = field.FieldName;
      column.FieldType = field.FieldType;
      // Only string columns keep their size; all others carry 0.
      column.Size = field.FieldType == FieldType::ftString ? field.FieldSize : 0;
      record.Columns.append(column);
    }
    // Values follow in the same order as the field list, one per column.
    for (TOldFormColumn& column : record.Columns) column.Value = ReadValue(in, column, tableName);
  } catch (const ESyncStreamError& e) {
    throw Exception(u"The entry data cannot be read: %1"_s.arg(ExceptionMessage(e)));
  }
  // Checked after the try block; leftover bytes mean the field list and the data disagree.
  if (!reader.AtEnd())
    throw Exception(u"The entry data holds %1 bytes after the record."_s.arg(Num(reader.BytesRemaining())));
  return record;
}

std::optional<double> ExtendedToDouble(const std::array<std::uint8_t, 10>& bytes, QString& problem) {
  std::uint64_t mantissa = 0;
  // Bytes 0 to 7 form the mantissa, little-endian. Bytes 8 and 9 hold the sign bit and the 15-bit
  // exponent, whose bias is 16383.
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | bytes[std::size_t(i)];
  const unsigned signExp = unsigned(bytes[8]) | (unsigned(bytes[9]) << 8);
  const bool negative = (signExp & 0x8000u) != 0;
  const int exponent = int(signExp & 0x7FFFu);
  const bool integerBit = (mantissa >> 63) != 0;
  if (exponent == 0x7FFF) {
    // With an all-ones exponent, only a set integer bit with a zero fraction is an infinity; every
    // other mantissa is reported as not a number.
    problem = (mantissa << 1) == 0 && integerBit ? u"infinite"_s : u"not a number"_s;
    return std::nullopt;
  }
  // A nonzero exponent with a clear integer bit is an encoding the format does not define.
  if (exponent != 0 && !integerBit) {
    problem = u"an extended float without its integer bit"_s;
    return std::nullopt;
  }
  const double sign = negative ? -1.0 : 1.0;
  if (mantissa == 0)
    return std::copysign(0.0, sign);
  // The value is mantissa * 2^scale; denormals use the smallest exponent.
  int scale = (exponent == 0 ? 1 : exponent) - 16383 - 63;
  const int bits = 64 - std::countl_zero(mantissa);
  const int top = scale + bits - 1;
  if (top > 1023) {
    problem = u"too large for a float column"_s;
    return std::nullopt;
  }
  // Significant bits a double keeps at this magnitude: 53, fewer among the subnormals.
  const int precision = top >= -1022 ? 53 : top + 1075;
  if (precision <= 0) {
    // Below the smallest subnormal: rounds to it only above its half.
    const bool aboveHalf = precision == 0 && std::popcount(mantissa) > 1;
    return aboveHalf ? sign * std::ldexp(1.0, -1074) : std::copysign(0.0, sign);
  }
  // For 1.0, drop is 11 and rest is 0. The mantissa becomes 2^52 and scale -52, giving ldexp(2^52,
  // -52) = 1.
  const int drop = bits - precision;
  if (drop > 0) {
    const std::uint64_t rest = mantissa & ((std::uint64_t(1) << drop) - 1);
    const std::uint64_t half = std::uint64_t(1) << (drop - 1);
    mantissa >>= drop;
    // Rounds half to even. A carry up to 2^53 is harmless because ldexp scales the whole value.
    if (rest > half || (rest == half && (mantissa & 1)))
      ++mantissa;
    scale += drop;
  }
  const double value = std::ldexp(double(mantissa), scale);
  // Rounding up when top is 1023 can still overflow to infinity, which is caught here.
  if (std::isinf(value)) {
    problem = u"too large for a float column"_s;
    return std::nullopt;
  }
  return sign * value;
}

}  // namespace qvpsync
