#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace qvpsync {

// The schedule of one scheduled task, as the schedule page of the task wizard edits it: once,
// daily, weekly or monthly (by days of the month or by weekdays of a week of the month), with a
// repetition during the day, a random delay, a time limit, an expiry and an enabled flag.
//
// Two forms: TTaskScheduleInput is what a person chose and typed (durations as text such as
// "15 minutes"); ValidateSchedule checks it with the page's messages and gives the
// TTaskSchedule the schedulers work with. Neither touches a widget.

enum class TScheduleKind { Once, Daily, Weekly, Monthly };
// How a monthly schedule picks its days: "Days:" (numbers and "Last") or "On:" (the first,
// second, third, fourth or last of some weekdays).
enum class TMonthlyBy { Days, Weekdays };

// Bit sets of the page's check boxes.
// Weekdays: bit 0 Sunday ... bit 6 Saturday.
inline constexpr quint8 AllWeekdays = 0x7F;
// Months: bit 0 January ... bit 11 December.
inline constexpr quint16 AllMonths = 0xFFF;
// Days of the month: bit 0 day 1 ... bit 30 day 31 ("Last" is a flag of its own).
// Occurrences of a weekday in a month: bit 0 First, 1 Second, 2 Third, 3 Fourth, 4 Last.
inline constexpr quint8 OccurrenceLast = 0x10;

// The page's fields. The duration boxes take the list's texts ("30 minutes", "1 day") or typed
// ones: a whole number, a blank and a unit among second, minute, hour and day (singular or
// plural, any case). RepeatFor also takes "Indefinitely".
struct TTaskScheduleInput {
  std::optional<TScheduleKind> Kind;  // none: nothing chosen in "Schedule Task:"
  QDateTime Start;                    // local date and time of the first run
  bool StartUtc = false;              // "Synchronize across time zones"
  QString DailyEvery = QStringLiteral("1");   // "Recur every:" n "days"
  QString WeeklyEvery = QStringLiteral("1");  // "Recur every:" n "weeks on:"
  quint8 Weekdays = 0;                        // weekly
  quint16 Months = 0;                         // monthly: "Months:"
  std::optional<TMonthlyBy> MonthlyBy;        // monthly: none until an option is chosen
  quint32 Days = 0;                           // monthly "Days:" 1 to 31
  bool LastDay = false;                       // monthly "Days:" "Last"
  quint8 Occurrences = 0;                     // monthly "On:" First ... Last
  quint8 OccurrenceWeekdays = 0;              // monthly "On:" the weekdays
  bool RandomDelayOn = false;
  QString RandomDelay = QStringLiteral("1 hour");
  bool RepeatOn = false;
  QString RepeatEvery = QStringLiteral("1 hour");
  QString RepeatFor = QStringLiteral("1 day");
  bool StopAtRepeatEnd = false;
  bool TimeLimitOn = true;
  QString TimeLimit = QStringLiteral("3 days");
  bool ExpireOn = false;
  QDateTime Expire;  // local date and time
  bool ExpireUtc = false;
  bool Enabled = true;
};

// A checked schedule. Times are wall-clock times of the machine's time zone, or UTC when their
// QDateTime says so (the "Synchronize across time zones" choice); durations are in seconds.
//
// When it runs: on each day the kind selects (on or after Start's date; every Every-th day or
// week counted from Start for daily and weekly) at Start's time of day; with a repetition, also
// every RepeatEvery seconds after that for RepeatFor seconds (runs start within the duration),
// or from the first run on for ever when RepeatFor is empty ("Indefinitely"). Never after
// Expire; never at all when not Enabled. A run starts up to RandomDelay seconds late and is
// stopped after TimeLimit seconds (0: no limit).
struct TTaskSchedule {
  TScheduleKind Kind = TScheduleKind::Daily;
  QDateTime Start;
  int Every = 1;  // daily: days; weekly: weeks
  quint8 Weekdays = 0;  // weekly; monthly by weekdays
  quint16 Months = 0;   // monthly
  TMonthlyBy MonthlyBy = TMonthlyBy::Days;
  quint32 Days = 0;  // monthly by days
  bool LastDay = false;
  quint8 Occurrences = 0;  // monthly by weekdays
  qint64 RandomDelay = 0;
  qint64 RepeatEvery = 0;              // 0: no repetition
  std::optional<qint64> RepeatFor;     // none: indefinitely
  bool StopAtRepeatEnd = false;
  qint64 TimeLimit = 0;
  std::optional<QDateTime> Expire;
  bool Enabled = true;

  friend bool operator==(const TTaskSchedule&, const TTaskSchedule&) = default;
};

// Fields of the page a validation message belongs to.
enum class TScheduleField {
  Kind,
  Start,
  DailyEvery,
  WeeklyEvery,
  Weekdays,
  Months,
  MonthlyBy,
  Days,
  Occurrences,
  OccurrenceWeekdays,
  RandomDelay,
  RepeatEvery,
  RepeatFor,
  TimeLimit,
  Expire,
};

struct TScheduleError {
  TScheduleField Field;
  QString Message;

  friend bool operator==(const TScheduleError&, const TScheduleError&) = default;
};

struct TScheduleValidation {
  std::optional<TTaskSchedule> Schedule;  // set when Errors is empty
  std::vector<TScheduleError> Errors;     // in the order of the page's fields
};

// Checks the page's fields with the page's messages (one per field at most) and converts them.
// Only the fields of the chosen kind and the advanced settings that are switched on are checked.
// A repetition for a duration of 0 counts as "Indefinitely".
TScheduleValidation ValidateSchedule(const TTaskScheduleInput& input);

// The page's fields for a schedule (to edit a task): durations as their largest exact unit.
TTaskScheduleInput InputOf(const TTaskSchedule& schedule);

// A typed duration in seconds; none for anything else. "15 minutes" -> 900, "1 Day" -> 86400.
std::optional<qint64> ParseScheduleDuration(const QString& text);
// Seconds as the boxes show them: "30 seconds", "1 minute", "15 minutes", "2 hours", "1 day".
QString ScheduleDurationText(qint64 seconds);

// The schedule as one line of text without blanks, kept with a task so it can be edited again.
// Format: docs/formats/scheduled-tasks.md. ScheduleFromText gives none for a line it cannot read.
QString ScheduleToText(const TTaskSchedule& schedule);
std::optional<TTaskSchedule> ScheduleFromText(const QString& text);

// What the task list shows as the schedule: "At 10:30 every day, starting 2024-05-01", with the
// repetition and expiry.
QString ScheduleDescription(const TTaskSchedule& schedule);

// Whether the schedule's kind picks `date` (on or after Start's date), whatever the time of day.
bool FiresOn(const TTaskSchedule& schedule, const QDate& date);

// The first `count` run times after `after` (strictly later), in order, by the rules above
// (without the random delay). Looks at most 10 years ahead. Empty when the task is disabled.
QList<QDateTime> NextRuns(const TTaskSchedule& schedule, const QDateTime& after, int count);

}  // namespace qvpsync
