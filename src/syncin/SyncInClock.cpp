/*
 * Converts zone-less clock values between optional date-times, statement parameters and fields,
 * and orders them so that an empty value counts as earliest.
 */
#include "syncin/SyncInClock.h"

#include "Databases/DataAccess/DataSetWrapper.h"

namespace qvpsync {

QVariant ClockParam(const std::optional<QDateTime>& clock) {
  if (!clock || !clock->isValid())
    return QVariant(QMetaType(QMetaType::QDateTime));
  return ClockAsLocal(clock);
}

QDateTime ClockAsLocal(const std::optional<QDateTime>& clock) {
  if (!clock || !clock->isValid())
    return QDateTime();
  // The wall-clock fields are kept and only the zone tag becomes local time, so the stored fields
  // match the received ones.
  return QDateTime(clock->date(), clock->time(), Qt::LocalTime);
}

std::optional<QDateTime> ClockField(const TDSWField& field) {
  if (field.IsNull())
    return std::nullopt;
  return field.AsClockDateTime();
}

bool ClockLater(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
  if (!a)
    return false;
  if (!b)
    return true;
  return a->toMSecsSinceEpoch() > b->toMSecsSinceEpoch();
}

}  // namespace qvpsync
