#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <variant>

namespace qvpsync {

// One typed value of a sync stream: a field-type code, whether it is null, and its payload. The
// payload kind follows the code: 1 text; 2 16-bit integer; 3 32-bit integer; 6 double; 7 currency
// (a 64-bit integer holding the amount times 10000); 11 day count (SyncDateTime.h); 15, 16, 39
// bytes. Equality compares doubles bit for bit.
class TSyncValue {
public:
  TSyncValue() = default;  // null, code 0: no value yet

  // Requires: code is one of 1, 2, 3, 6, 7, 11, 15, 16, 39 (EDeveloperException otherwise).
  static TSyncValue Null(std::int32_t code);
  static TSyncValue FromString(QString value);
  static TSyncValue FromShort(std::int16_t value);
  static TSyncValue FromInteger(std::int32_t value);
  static TSyncValue FromDouble(double value);
  static TSyncValue FromCurrency(std::int64_t scaledBy10000);
  static TSyncValue FromDateTime(double dayCount);
  // Requires: code is 15, 16 or 39.
  static TSyncValue FromBytes(std::int32_t code, QByteArray value);

  std::int32_t Code() const noexcept { return FCode; }
  bool IsNull() const noexcept { return FIsNull; }

  // Each accessor requires a non-null value of the matching kind (EDeveloperException otherwise).
  const QString& AsString() const;
  std::int16_t AsShort() const;
  std::int32_t AsInteger() const;
  double AsDouble() const;  // codes 6 and 11
  std::int64_t AsCurrency() const;
  double AsDateTime() const;
  const QByteArray& AsBytes() const;

  // Whether the code is one a typed value may carry.
  static bool IsKnownCode(std::int32_t code) noexcept;

  bool operator==(const TSyncValue& other) const;

  // A short readable form for messages and test output: "null(3)", "3:42", "1:\"abc\"".
  QString DebugText() const;

private:
  TSyncValue(std::int32_t code, bool isNull);
  using TPayload = std::variant<std::monostate, QString, std::int16_t, std::int32_t, std::int64_t,
                                double, QByteArray>;
  std::int32_t FCode = 0;
  bool FIsNull = true;
  TPayload FPayload;
};

}  // namespace qvpsync
