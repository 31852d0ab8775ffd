#pragma once

// What a caller of the bare Firebird API has to do with the bytes to hold the same values as our
// access layer hands out: WIN1252 text decoded by a table lookup per byte into a QString sized
// once, and a timestamp rounded to the millisecond as a local QDateTime. Shared by the benchmarks
// that set the bare API beside our layer and beside the dataset wrapper.

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstddef>

#include <ibase.h>

#include "Databases/Firebird/FbAttachment.h"
#include "Databases/Firebird/FbTransaction.h"
#include "platform/Win1252.h"

namespace qvpsync::bench {

using namespace Qt::Literals::StringLiterals;

inline const std::array<char16_t, 256>& Win1252Table() {
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> result{};
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      result[static_cast<std::size_t>(b)] =
          Win1252ToString(QByteArrayView(&byte, 1)).at(0).unicode();
    }
    return result;
  }();
  return table;
}

inline QString DecodeWin1252(const unsigned char* data, unsigned length) {
  const std::array<char16_t, 256>& table = Win1252Table();
  QString result(length, Qt::Uninitialized);
  auto* out = reinterpret_cast<char16_t*>(result.data());
  for (unsigned i = 0; i < length; ++i) {
    out[i] = table[data[i]];
  }
  return result;
}

inline QDateTime LocalDateTime(const ISC_TIMESTAMP& stamp) {
  constexpr qint64 MsPerDay = 86400000;
  qint64 ms = (static_cast<qint64>(stamp.timestamp_time) + 5) / 10;
  QDate date = QDate::fromJulianDay(stamp.timestamp_date + 2400001);
  if (ms >= MsPerDay) {
    ms -= MsPerDay;
    date = date.addDays(1);
  }
  return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::LocalTime);
}

// Outside the timing: a new empty B2.
inline void RecreateInsertTable(TFbAttachment& db) {
  TFbTransaction ddl(db);
  ddl.ExecuteImmediate(
      u"RECREATE TABLE B2 (ID INTEGER NOT NULL, NAME VARCHAR(40), "
      "AMOUNT NUMERIC(9,2), TS TIMESTAMP)"_s);
  ddl.Commit();
}

}  // namespace qvpsync::bench
