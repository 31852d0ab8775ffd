/*
 * Exact decimal work on a 64-bit integer and a power-of-ten scale. Shift is the shared step: it
 * multiplies by 10^n with overflow detection, or divides with rounding half away from zero, and
 * both RescaleScaledDecimal and ParseScaledDecimal end with it. Parsing builds a non-negative
 * integer mantissa from the digits and keeps only as many fraction digits as the scale asks for.
 * It rounds on the first dropped digit, then shifts to the scale and applies the sign. Overflow is
 * reported as std::nullopt by Shift and the parser, and as EConvertError by the rescale.
 */
#include "Databases/ScaledDecimal.h"

#include <array>
#include <cmath>

#include "base/Exception.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// 10^0 through 10^18, the powers that fit a signed 64-bit integer; the index is the exponent.
constexpr std::array<std::int64_t, 19> PowersOfTen = {1LL,
                                                      10LL,
                                                      100LL,
                                                      1000LL,
                                                      10000LL,
                                                      100000LL,
                                                      1000000LL,
                                                      10000000LL,
                                                      100000000LL,
                                                      1000000000LL,
                                                      10000000000LL,
                                                      100000000000LL,
                                                      1000000000000LL,
                                                      10000000000000LL,
                                                      100000000000000LL,
                                                      1000000000000000LL,
                                                      10000000000000000LL,
                                                      100000000000000000LL,
                                                      1000000000000000000LL};

// value * 10^shift (shift >= 0) or value / 10^-shift rounded half away from zero.
std::optional<std::int64_t> Shift(std::int64_t value, int shift) {
  if (shift == 0) {
    return value;
  }
  if (shift > 0) {
    // 10^19 and above overflow every nonzero value, so only 0 survives.
    if (shift >= static_cast<int>(PowersOfTen.size())) {
      return value == 0 ? std::optional<std::int64_t>(0) : std::nullopt;
    }
    std::int64_t result = 0;
    // Example: Shift(10, 18) would be 10^19 and overflows, giving std::nullopt.
    if (__builtin_mul_overflow(value, PowersOfTen[shift], &result)) {
      return std::nullopt;
    }
    return result;
  }
  if (-shift >= static_cast<int>(PowersOfTen.size())) {
    return 0;
  }
  const std::int64_t divisor = PowersOfTen[-shift];
  // Division truncates, so the remainder has the value's sign. Shift(1250, -2) gives quotient 12
  // and remainder 50, and 50 >= 100 - 50 rounds it to 13. Shift(-1250, -2) gives -12 and -50 and
  // rounds to -13. Shift(1249, -2) stays 12.
  std::int64_t quotient = value / divisor;
  const std::int64_t remainder = value % divisor;
  // |remainder| >= divisor / 2 rounds away from zero; compared without overflow.
  if (remainder >= divisor - remainder && remainder > 0) {
    ++quotient;
  } else if (remainder < 0 && -remainder >= divisor + remainder) {
    --quotient;
  }
  return quotient;
}

}  // namespace

double TScaledDecimal::ToDouble() const {
  // Exact powers exist only for 0 to 18 decimals; other scales fall back to pow.
  if (Scale <= 0 && -Scale < static_cast<int>(PowersOfTen.size())) {
    // Division by an exact power of ten gives the double nearest to the decimal.
    return static_cast<double>(Value) / static_cast<double>(PowersOfTen[-Scale]);
  }
  return static_cast<double>(Value) * std::pow(10.0, Scale);
}

QString TScaledDecimal::ToString() const {
  if (Scale >= 0) {
    // A non-negative scale appends zeros, e.g. 7 at scale 2 gives "700", while 0 stays "0".
    QString digits = QString::number(Value);
    if (Value != 0) {
      digits.append(QString(Scale, u'0'));
    }
    return digits;
  }
  const bool negative = Value < 0;
  // Magnitude as unsigned so that INT64_MIN survives.
  const std::uint64_t magnitude = negative ? std::uint64_t(0) - static_cast<std::uint64_t>(Value)
                                           : static_cast<std::uint64_t>(Value);
  QString digits = QString::number(magnitude);
  const int decimals = -Scale;
  // Pads so at least one digit stays before the point: -5 at scale -2 gives "5", padded to "005",
  // then "0.05", then "-0.05".
  if (digits.size() <= decimals) {
    digits.prepend(QString(decimals - digits.size() + 1, u'0'));
  }
  digits.insert(digits.size() - decimals, u'.');
  if (negative) {
    digits.prepend(u'-');
  }
  return digits;
}

std::int64_t RescaleScaledDecimal(const TScaledDecimal& value, int scale) {
  // The shift is the old scale minus the new one. 1230 at -2 rescaled to -1 divides by 10, giving
  // 123; rescaled to -4 it multiplies by 100, giving 123000.
  const auto result = Shift(value.Value, value.Scale - scale);
  if (!result) {
    throw EConvertError(
        u"%1 does not fit a number with %2 decimals"_s.arg(value.ToString()).arg(-scale));
  }
  return *result;
}

std::optional<std::int64_t> ParseScaledDecimal(QStringView text, int scale) {
  text = text.trimmed();
  // Example: "1e3" at scale -2 gives round(1000 * 100) = 100000. The 9.2e18 bound keeps the cast
  // inside the int64 range.
  if (text.contains(u'e', Qt::CaseInsensitive)) {
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok || !std::isfinite(d)) {
      return std::nullopt;
    }
    const double scaled = std::round(d * std::pow(10.0, -scale));
    if (!(std::fabs(scaled) < 9.2e18)) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(scaled);
  }
  qsizetype i = 0;
  bool negative = false;
  // The sign is applied only at the end, so the mantissa stays non-negative while digits are
  // collected.
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Collect the digits as an integer with `fraction` decimals, then shift to the scale.
  std::int64_t mantissa = 0;
  int fraction = 0;
  bool inFraction = false;
  bool anyDigit = false;
  bool roundUp = false;  // first digit that no longer fits was 5..9
  bool dropping = false;
  for (; i < text.size(); ++i) {
    const QChar ch = text[i];
    if (ch == u'.' && !inFraction) {
      inFraction = true;
      continue;
    }
    // isDigit also accepts non-ASCII digits; the unicode() test keeps only '0'..'9'. A second '.'
    // or any other character fails here.
    if (!ch.isDigit() || ch.unicode() > u'9') {
      return std::nullopt;
    }
    anyDigit = true;
    const int digit = ch.unicode() - u'0';
    if (dropping) {
      continue;
    }
    // Once the fraction holds -scale digits, the next digit decides rounding and later digits are
    // only checked for validity. Example: "-12.345" at scale -2 collects 1234, sees 5, ends with
    // 1235 and returns -1235.
    if (inFraction && fraction >= -scale) {
      // Digits beyond the wanted scale only decide the rounding.
      roundUp = digit >= 5;
      dropping = true;
      continue;
    }
    if (__builtin_mul_overflow(mantissa, 10, &mantissa) ||
        __builtin_add_overflow(mantissa, digit, &mantissa)) {
      return std::nullopt;
    }
    if (inFraction) {
      ++fraction;
    }
  }
  // "", "+" and "." contain no digit and fail.
  if (!anyDigit) {
    return std::nullopt;
  }
  if (roundUp && __builtin_add_overflow(mantissa, 1, &mantissa)) {
    return std::nullopt;
  }
  // A short fraction is scaled up: "12.3" at scale -2 has fraction 1, so the shift is 1 and the
  // result is 1230.
  auto result = Shift(mantissa, -scale - fraction);
  if (!result) {
    return std::nullopt;
  }
  return negative ? -*result : *result;
}

}  // namespace qvpsync
