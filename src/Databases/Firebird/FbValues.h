#pragma once

#include <cstdint>
#include <optional>

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QTime>

#include <firebird/Interface.h>

namespace qvpsync {

// An exact decimal as Firebird keeps NUMERIC and DECIMAL columns: Value * 10^Scale.
// Scale is 0 or negative (NUMERIC(9,2) has scale -2).
struct TFbScaled {
  std::int64_t Value = 0;
  int Scale = 0;

  double ToDouble() const;
  // Plain decimal text with exactly -Scale digits after the point ("12.30", "-0.05", "7").
  QString ToString() const;
  friend bool operator==(const TFbScaled&, const TFbScaled&) = default;
};

// Rescales an exact decimal; digits dropped are rounded half away from zero.
// Throws EConvertError when the result does not fit 64 bits.
std::int64_t RescaleFbScaled(const TFbScaled& value, int scale);

// Exact decimal from text such as "-12.345", " 7 " or "1e3" (an exponent goes through double),
// rounded half away from zero to the scale. std::nullopt when the text is no number or the
// result does not fit 64 bits.
std::optional<std::int64_t> ParseFbScaled(QStringView text, int scale);

// Dates and times. Firebird counts days from 17 November 1858 and time of day in units of
// 100 microseconds; QTime holds milliseconds. Reading rounds to the nearest millisecond (a time
// of 23:59:59.9995 or later becomes midnight of the next day in a timestamp, 23:59:59.999 in a
// plain TIME). Timestamps carry no time zone: they are local wall-clock values.
ISC_DATE DateToFbDate(QDate date);
QDate FbDateToDate(ISC_DATE date);
ISC_TIME TimeToFbTime(QTime time);
QTime FbTimeToTime(ISC_TIME time);
// A local date-time (Qt::LocalTime) holding the wall-clock fields. A wall-clock time that the
// local zone skips (the hour clocks jump forward) gives a QDateTime that is not valid but still
// keeps date() and time(), and DateTimeToFbTimestamp() stores those fields back unchanged.
QDateTime FbTimestampToDateTime(const ISC_TIMESTAMP& timestamp);
// The same clock value without any zone work: a QDateTime in UTC whose date() and time() are the
// stored ones (the way sync streams carry clock values).
QDateTime FbTimestampToClockDateTime(const ISC_TIMESTAMP& timestamp);
// Local date-times store their wall-clock fields; others are converted to local time first.
ISC_TIMESTAMP DateTimeToFbTimestamp(const QDateTime& dateTime);

// Every local date-time made or converted asks the C library for the local zone; with TZ unset
// the library then checks /etc/localtime on disk each time (a file-status call per timestamp
// read, the larger part of fetching a row). TZ=":/etc/localtime" names the same zone and lets the
// library keep what it read once. Sets that when TZ is unset and returns whether it did; a TZ
// already set stays. Call once at start-up, before other threads run (it changes the
// environment).
bool PinLocalTimeZone();

}  // namespace qvpsync

Q_DECLARE_METATYPE(qvpsync::TFbScaled)
