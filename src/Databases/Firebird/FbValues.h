#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <firebird/Interface.h>

namespace qvpsync {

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

}  // namespace qvpsync
