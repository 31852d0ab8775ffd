#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QtGlobal>

namespace qvpsync {

// Wall-clock arithmetic for schedules: a date and a time of day as one count of seconds in which
// every day has 86400 of them, whatever the clock does on the day daylight saving time starts or
// ends. Schedules run at wall-clock times (as the calendar of a timer or a crontab does), so
// "every 15 minutes" stays on :00, :15, :30 and :45.

inline qint64 WallSeconds(const QDate& date, qint64 secondsOfDay) {
  return date.toJulianDay() * 86400 + secondsOfDay;
}

inline qint64 WallSeconds(const QDateTime& time) {
  return WallSeconds(time.date(), time.time().msecsSinceStartOfDay() / 1000);
}

inline QDate WallDate(qint64 wall) {
  return QDate::fromJulianDay(wall / 86400);
}

inline int WallTimeOfDay(qint64 wall) {
  return static_cast<int>(wall % 86400);
}

// The wall-clock time as a QDateTime of the given time kind (local time or UTC).
inline QDateTime FromWallSeconds(qint64 wall, Qt::TimeSpec timeSpec) {
  return QDateTime(WallDate(wall), QTime::fromMSecsSinceStartOfDay(WallTimeOfDay(wall) * 1000),
                   timeSpec);
}

}  // namespace qvpsync
