/*
 * Builds and reads typed sync values. Each factory pairs one payload kind with its field-type
 * code. Each accessor goes through Get, which throws EDeveloperException when the value is null or
 * holds another kind. The float and date-time codes share the double payload, so AsDateTime adds
 * its own code check and AsDouble accepts both.
 */
#include "syncfile/SyncValue.h"

#include <bit>
#include <utility>

#include "base/Exception.h"
#include "syncfile/SyncStreamConsts.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Builds a message such as "TSyncValue::AsInteger on a non-null value of code 1", so a wrong
// access names the accessor and the value it met.
[[noreturn]] void WrongKind(const char* accessor, std::int32_t code, bool isNull) {
  throw EDeveloperException(u"TSyncValue::%1 on a %2 value of code %3"_s.arg(
      QLatin1StringView(accessor), isNull ? u"null"_s : u"non-null"_s, QString::number(code)));
}

template <typename T>
const T& Get(const std::variant<std::monostate, QString, std::int16_t, std::int32_t, std::int64_t,
                                double, QByteArray>& payload,
             const char* accessor, std::int32_t code, bool isNull) {
  // A null value keeps the monostate payload, so the null test is what reports it as null rather
  // than as a mismatched kind.
  if (isNull || !std::holds_alternative<T>(payload)) {
    WrongKind(accessor, code, isNull);
  }
  return std::get<T>(payload);
}

}  // namespace

TSyncValue::TSyncValue(std::int32_t code, bool isNull) : FCode(code), FIsNull(isNull) {}

// Only these codes may be given to Null. Code 0, the default-constructed "no value yet", is not
// among them.
bool TSyncValue::IsKnownCode(std::int32_t code) noexcept {
  switch (code) {
    case FieldType::ftString:
    case FieldType::ftSmallint:
    case FieldType::ftInteger:
    case FieldType::ftFloat:
    case FieldType::ftCurrency:
    case FieldType::ftDateTime:
    case FieldType::ftBlob:
    case FieldType::ftMemo:
    case FieldType::ftWideMemo:
      return true;
    default:
      return false;
  }
}

TSyncValue TSyncValue::Null(std::int32_t code) {
  if (!IsKnownCode(code)) {
    throw EDeveloperException(u"TSyncValue::Null: %1 is not a typed-value code"_s.arg(code));
  }
  // The payload stays monostate. A null of any code therefore compares equal only to a null of the
  // same code.
  return TSyncValue(code, true);
}

TSyncValue TSyncValue::FromString(QString value) {
  TSyncValue v(FieldType::ftString, false);
  v.FPayload = std::move(value);
  return v;
}

TSyncValue TSyncValue::FromShort(std::int16_t value) {
  TSyncValue v(FieldType::ftSmallint, false);
  v.FPayload = value;
  return v;
}

TSyncValue TSyncValue::FromInteger(std::int32_t value) {
  TSyncValue v(FieldType::ftInteger, false);
  v.FPayload = value;
  return v;
}

TSyncValue TSyncValue::FromDouble(double value) {
  TSyncValue v(FieldType::ftFloat, false);
  v.FPayload = value;
  return v;
}

// The amount is kept as an integer count of ten-thousandths. For example, 12.34 arrives as 123400
// and AsCurrency hands 123400 back unchanged.
TSyncValue TSyncValue::FromCurrency(std::int64_t scaledBy10000) {
  TSyncValue v(FieldType::ftCurrency, false);
  v.FPayload = scaledBy10000;
  return v;
}

TSyncValue TSyncValue::FromDateTime(double dayCount) {
  TSyncValue v(FieldType::ftDateTime, false);
  v.FPayload = dayCount;
  return v;
}

// The three blob and memo codes share the QByteArray kind; the code alone tells them apart.
TSyncValue TSyncValue::FromBytes(std::int32_t code, QByteArray value) {
  if (code != FieldType::ftBlob && code != FieldType::ftMemo && code != FieldType::ftWideMemo) {
    throw EDeveloperException(u"TSyncValue::FromBytes: %1 is not a blob or memo code"_s.arg(code));
  }
  TSyncValue v(code, false);
  v.FPayload = std::move(value);
  return v;
}

const QString& TSyncValue::AsString() const {
  return Get<QString>(FPayload, "AsString", FCode, FIsNull);
}

std::int16_t TSyncValue::AsShort() const {
  return Get<std::int16_t>(FPayload, "AsShort", FCode, FIsNull);
}

std::int32_t TSyncValue::AsInteger() const {
  return Get<std::int32_t>(FPayload, "AsInteger", FCode, FIsNull);
}

double TSyncValue::AsDouble() const {
  return Get<double>(FPayload, "AsDouble", FCode, FIsNull);
}

std::int64_t TSyncValue::AsCurrency() const {
  return Get<std::int64_t>(FPayload, "AsCurrency", FCode, FIsNull);
}

double TSyncValue::AsDateTime() const {
  // The payload check alone would accept a float, so the code is tested first. AsDouble still
  // reads a date-time value, because it tests only the kind.
  if (FCode != FieldType::ftDateTime) {
    WrongKind("AsDateTime", FCode, FIsNull);
  }
  return Get<double>(FPayload, "AsDateTime", FCode, FIsNull);
}

const QByteArray& TSyncValue::AsBytes() const {
  return Get<QByteArray>(FPayload, "AsBytes", FCode, FIsNull);
}

bool TSyncValue::operator==(const TSyncValue& other) const {
  if (FCode != other.FCode || FIsNull != other.FIsNull) {
    return false;
  }
  if (FIsNull) {
    return true;
  }
  // Bit-for-bit comparison makes two NaNs with the same bits equal, and makes 0.0 and -0.0
  // unequal, unlike ==.
  if (std::holds_alternative<double>(FPayload) && std::holds_alternative<double>(other.FPayload)) {
    return std::bit_cast<std::uint64_t>(std::get<double>(FPayload)) ==
           std::bit_cast<std::uint64_t>(std::get<double>(other.FPayload));
  }
  // The codes already match, so the other kinds compare by variant equality, which compares the
  // held values.
  return FPayload == other.FPayload;
}

QString TSyncValue::DebugText() const {
  if (FIsNull) {
    return u"null(%1)"_s.arg(FCode);
  }
  QString payload;
  if (const auto* s = std::get_if<QString>(&FPayload)) {
    payload = u'"' + *s + u'"';
  } else if (const auto* i16 = std::get_if<std::int16_t>(&FPayload)) {
    payload = QString::number(*i16);
  } else if (const auto* i32 = std::get_if<std::int32_t>(&FPayload)) {
    payload = QString::number(*i32);
  } else if (const auto* i64 = std::get_if<std::int64_t>(&FPayload)) {
    payload = QString::number(*i64);
  } else if (const auto* d = std::get_if<double>(&FPayload)) {
    // Seventeen significant digits are enough to tell any two distinct doubles apart in the text.
    payload = QString::number(*d, 'g', 17);
  } else if (const auto* b = std::get_if<QByteArray>(&FPayload)) {
    // Bytes print as hex, so a blob holding 0x0A 0x1B shows as "15:0a1b".
    payload = QString::fromLatin1(b->toHex());
  }
  return u"%1:%2"_s.arg(QString::number(FCode), payload);
}

}  // namespace qvpsync
