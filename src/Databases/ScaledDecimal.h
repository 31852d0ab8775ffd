#pragma once

#include <QMetaType>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace qvpsync {

// An exact decimal as databases keep NUMERIC and DECIMAL columns: Value * 10^Scale.
// Scale is 0 or negative (NUMERIC(9,2) has scale -2).
struct TScaledDecimal {
  std::int64_t Value = 0;
  int Scale = 0;

  double ToDouble() const;
  // Plain decimal text with exactly -Scale digits after the point ("12.30", "-0.05", "7").
  QString ToString() const;
  friend bool operator==(const TScaledDecimal&, const TScaledDecimal&) = default;
};

// Rescales an exact decimal; digits dropped are rounded half away from zero.
// Throws EConvertError when the result does not fit 64 bits.
std::int64_t RescaleScaledDecimal(const TScaledDecimal& value, int scale);

// Exact decimal from text such as "-12.345", " 7 " or "1e3" (an exponent goes through double),
// rounded half away from zero to the scale. std::nullopt when the text is no number or the
// result does not fit 64 bits.
std::optional<std::int64_t> ParseScaledDecimal(QStringView text, int scale);

}  // namespace qvpsync

Q_DECLARE_METATYPE(qvpsync::TScaledDecimal)
