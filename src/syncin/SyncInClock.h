#pragma once

#include <QDateTime>
#include <QVariant>
#include <optional>

// Modification times in Sync In are clock values without zone (SyncDateTime.h): a QDateTime in
// UTC whose date() and time() are the wall-clock fields, compared to the millisecond.

namespace qvpsync {

class TDSWField;

// The value a statement parameter needs for a clock value: the same wall-clock fields as local
// time, which the access layer stores unchanged. Null stays null.
QVariant ClockParam(const std::optional<QDateTime>& clock);
// The clock value as a date-time the access layer stores unchanged (for the logging module's
// parameters, which take QDateTime); empty gives an invalid date-time.
QDateTime ClockAsLocal(const std::optional<QDateTime>& clock);
// A field's clock value; empty for null.
std::optional<QDateTime> ClockField(const TDSWField& field);
// Whether a is strictly later than b; an empty value is earlier than any time.
bool ClockLater(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b);

}  // namespace qvpsync
