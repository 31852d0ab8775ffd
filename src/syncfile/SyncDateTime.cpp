#include "syncfile/SyncDateTime.h"

#include <algorithm>
#include <cmath>

namespace qvpsync {

namespace {

constexpr qint64 MsecsPerDay = 86'400'000;
constexpr qint64 FbTicksPerDay = 864'000'000;  // 1/10000 s
// Days from 17 November 1858 (Firebird's day 0) to 30 December 1899.
constexpr std::int32_t FbDateOffset = 15018;

QDate DayZero() {
  return QDate(1899, 12, 30);
}

// Splits a day count into whole days and a fraction of a day counted in `unitsPerDay`, rounded.
void SplitDayCount(double dayCount, qint64 unitsPerDay, qint64& days, qint64& units) {
  const double whole = std::trunc(dayCount);
  days = static_cast<qint64>(whole);
  units = std::llround(std::fabs(dayCount - whole) * static_cast<double>(unitsPerDay));
  if (units >= unitsPerDay) {
    // Rounding reached midnight of the next day (on the side away from day zero).
    units = 0;
    days += dayCount < 0 ? -1 : 1;
  }
}

double JoinDayCount(qint64 days, qint64 units, qint64 unitsPerDay) {
  const double fraction = static_cast<double>(units) / static_cast<double>(unitsPerDay);
  return days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
}

qint64 MsecsAsUtc(double dayCount) {
  return DayCountToDateTime(dayCount).toMSecsSinceEpoch();
}

double DayCountOfMsecs(qint64 msecs) {
  return DateTimeToDayCount(QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()));
}

}  // namespace

QDateTime DayCountToDateTime(double dayCount) {
  qint64 days = 0;
  qint64 msecs = 0;
  SplitDayCount(dayCount, MsecsPerDay, days, msecs);
  return QDateTime(DayZero().addDays(days),
                   QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)), QTimeZone::utc());
}

double DateTimeToDayCount(const QDateTime& clockValue) {
  return JoinDayCount(DayZero().daysTo(clockValue.date()), clockValue.time().msecsSinceStartOfDay(),
                      MsecsPerDay);
}

double RoundDayCountToMilliseconds(double dayCount) {
  return DateTimeToDayCount(DayCountToDateTime(dayCount));
}

double FbTimestampToDayCount(TFbTimestamp value) {
  return JoinDayCount(static_cast<qint64>(value.Date) - FbDateOffset, value.Time, FbTicksPerDay);
}

TFbTimestamp DayCountToFbTimestamp(double dayCount) {
  qint64 days = 0;
  qint64 ticks = 0;
  SplitDayCount(dayCount, FbTicksPerDay, days, ticks);
  return {static_cast<std::int32_t>(days + FbDateOffset), static_cast<std::uint32_t>(ticks)};
}

double LocalDayCountToUtc(double localDayCount, const QTimeZone& zone) {
  // The local clock value read as if it were UTC; the offset to subtract is one the zone uses
  // within a day of it.
  const qint64 local = MsecsAsUtc(localDayCount);
  const qint64 dayMs = MsecsPerDay;
  const int offsets[] = {
      zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(local - dayMs, QTimeZone::utc())),
      zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(local + dayMs, QTimeZone::utc()))};
  bool found = false;
  qint64 best = 0;
  bool bestIsDaylight = false;
  for (int offset : offsets) {
    const qint64 utc = local - qint64(offset) * 1000;
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(utc, QTimeZone::utc());
    if (zone.offsetFromUtc(instant) != offset) {
      continue;  // this offset is not in force at that instant
    }
    const bool isDaylight = zone.isDaylightTime(instant);
    if (!found || (isDaylight && !bestIsDaylight)) {
      best = utc;
      bestIsDaylight = isDaylight;
      found = true;
    }
  }
  if (!found) {
    // The clock value falls in the hour skipped when daylight saving starts: read it with the
    // daylight offset, the larger of the two.
    const int offset = std::max(offsets[0], offsets[1]);
    best = local - qint64(offset) * 1000;
  }
  return DayCountOfMsecs(best);
}

double UtcDayCountToLocal(double utcDayCount, const QTimeZone& zone) {
  // Deviation: the exact offset in force at the instant is used. Testing daylight time on the
  // standard-time reading would put the hour after the autumn change one hour late.
  const qint64 utc = MsecsAsUtc(utcDayCount);
  const int offset = zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utc, QTimeZone::utc()));
  return DayCountOfMsecs(utc + qint64(offset) * 1000);
}

}  // namespace qvpsync
