// The schedule page's model: its validation with the page's own messages, typed durations, the
// schedule line kept with a task, and the run times a schedule gives.
#include <functional>

#include <gtest/gtest.h>

#include "support/Printers.h"
#include "tasks/TaskSchedule.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// Checks the task schedule model from the schedule page through to its run times. The checks cover
// validation messages per field, parsing and printing of typed durations, and the one-line text
// form of a schedule. They also cover human-readable descriptions and the run times computed after
// a given moment. Each case starts from one valid daily input built by Input and changes only the
// fields under test. Weekdays are bit flags with Sunday in bit 0, so Monday is 2 and Friday is 32.
constexpr quint8 Sunday = 1, Monday = 2, Wednesday = 8, Friday = 32;
// Months use the same layout with January in bit 0, so April is 1 << 3 = 8; days of a month use
// bit n - 1 for day n.
constexpr quint16 January = 1, February = 2, April = 8;

// Parses a local date and minute in the fixed format that NextRuns expectations are written and
// compared in.
QDateTime Local(const QString& text) {
  return QDateTime::fromString(text, u"yyyy-MM-dd HH:mm"_s);
}

// Builds a valid daily schedule at 2026-03-02 10:30 and then applies the case's edit. The time
// limit is switched off explicitly so that only cases turning it on can hit its rules.
TTaskScheduleInput Input(const std::function<void(TTaskScheduleInput&)>& change) {
  TTaskScheduleInput input;
  input.Kind = TScheduleKind::Daily;
  input.Start = Local(u"2026-03-02 10:30"_s);
  input.TimeLimitOn = false;
  change(input);
  return input;
}

using F = TScheduleField;

// Each case lists every error it expects, in order. A schedule is produced exactly when that list
// is empty.
TEST(TaskScheduleTest, ValidationMessagesOfThePage) {
  struct TCase {
    const char* Name;
    TTaskScheduleInput Input;
    std::vector<TScheduleError> Errors;
  };
  const TCase cases[] = {
      {"no kind", Input([](auto& i) { i.Kind.reset(); }), {{F::Kind, u"Please select an item"_s}}},
      {"daily count not a number", Input([](auto& i) { i.DailyEvery = u"two"_s; }),
       {{F::DailyEvery, u"Input is not a number."_s}}},
      {"daily count 0", Input([](auto& i) { i.DailyEvery = u"0"_s; }),
       {{F::DailyEvery, u"Input must be greater than 0"_s}}},
      {"weekly count not a number, no weekday",
       Input([](auto& i) {
         i.Kind = TScheduleKind::Weekly;
         i.WeeklyEvery = u"x"_s;
       }),
       {{F::WeeklyEvery, u"Input not valid."_s}, {F::Weekdays, u"Please select at least 1 day"_s}}},
      {"weekly count 53",
       Input([](auto& i) {
         i.Kind = TScheduleKind::Weekly;
         i.WeeklyEvery = u"53"_s;
         i.Weekdays = Monday;
       }),
       {{F::WeeklyEvery, u"Value must be between 1 and 52"_s}}},
      {"monthly without month and option", Input([](auto& i) { i.Kind = TScheduleKind::Monthly; }),
       {{F::Months, u"Please select at least 1 month"_s},
        {F::MonthlyBy, u"Please select an option"_s}}},
      {"monthly days without a day",
       Input([](auto& i) {
         i.Kind = TScheduleKind::Monthly;
         i.Months = January;
         i.MonthlyBy = TMonthlyBy::Days;
       }),
       {{F::Days, u"Please select at least 1 day instance"_s}}},
      {"February with day 30",
       Input([](auto& i) {
         i.Kind = TScheduleKind::Monthly;
         i.Months = February;
         i.MonthlyBy = TMonthlyBy::Days;
         // Bit 29 is day 30, which February never has, so the day alone makes the input invalid.
         i.Days = 1u << 29;
       }),
       {{F::Days, u"Day does not exist in any selected month(s)."_s}}},
      {"day 31 in April and February",
       Input([](auto& i) {
         i.Kind = TScheduleKind::Monthly;
         i.Months = February | April;
         i.MonthlyBy = TMonthlyBy::Days;
         // Days 31 and 1 are chosen. Day 1 exists, but day 31 exists in neither February nor
         // April, and that single impossible day is enough to fail.
         i.Days = (1u << 30) | 1u;
       }),
       {{F::Days, u"Day does not exist in any selected month(s)."_s}}},
      {"February with day 30 and Last",
       Input([](auto& i) {
         i.Kind = TScheduleKind::Monthly;
         i.Months = February;
         i.MonthlyBy = TMonthlyBy::Days;
         i.Days = 1u << 29;
         // The same impossible day 30 passes once the last day is also chosen.
         i.LastDay = true;
       }),
       {}},
      {"February 29", Input([](auto& i) {
         i.Kind = TScheduleKind::Monthly;
         i.Months = February;
         i.MonthlyBy = TMonthlyBy::Days;
         // Bit 28 is day 29, accepted because February has it in leap years.
         i.Days = 1u << 28;
       }),
       {}},
      {"monthly on: nothing chosen",
       Input([](auto& i) {
         i.Kind = TScheduleKind::Monthly;
         i.Months = January;
         i.MonthlyBy = TMonthlyBy::Weekdays;
       }),
       {{F::Occurrences, u"Please select at least 1 day instance"_s},
        {F::OccurrenceWeekdays, u"Please select at least 1 day"_s}}},
      {"random delay 45 days",
       Input([](auto& i) {
         i.RandomDelayOn = true;
         i.RandomDelay = u"45 days"_s;
       }),
       {{F::RandomDelay,
         u"Input must be greater than 0 minutes and less than or equal to 31 days."_s}}},
      {"random delay 2 hours",
       Input([](auto& i) {
         i.RandomDelayOn = true;
         i.RandomDelay = u"2 hours"_s;
       }),
       {}},
      {"random delay 0 minutes",
       Input([](auto& i) {
         i.RandomDelayOn = true;
         // Zero is outside the range as well, because the lower bound excludes 0 minutes.
         i.RandomDelay = u"0 minutes"_s;
       }),
       {{F::RandomDelay,
         u"Input must be greater than 0 minutes and less than or equal to 31 days."_s}}},
      {"unreadable delay",
       Input([](auto& i) {
         i.RandomDelayOn = true;
         i.RandomDelay = u"2 fortnights"_s;
       }),
       {{F::RandomDelay, u"Input not valid."_s}}},
      {"repetition every 30 seconds for 30 seconds",
       Input([](auto& i) {
         i.RepeatOn = true;
         i.RepeatEvery = u"30 seconds"_s;
         i.RepeatFor = u"30 seconds"_s;
       }),
       {{F::RepeatEvery, u"Input must be equal to or greater than 1 minute."_s},
        {F::RepeatFor,
         u"Input must be equal to or greater than 1 minute or set to \"Indefinately\"."_s}}},
      {"repetition every 15 minutes indefinitely",
       Input([](auto& i) {
         i.RepeatOn = true;
         i.RepeatEvery = u"15 minutes"_s;
         // The word for an endless repetition is accepted in lower case here and capitalised
         // elsewhere.
         i.RepeatFor = u"indefinitely"_s;
       }),
       {}},
      {"time limit 0 hours",
       Input([](auto& i) {
         i.TimeLimitOn = true;
         i.TimeLimit = u"0 hours"_s;
       }),
       {{F::TimeLimit, u"Input must be greater than 0 minutes."_s}}},
      {"expiry at the start",
       Input([](auto& i) {
         i.ExpireOn = true;
         // An expiry equal to the start is rejected; it must be strictly later.
         i.Expire = i.Start;
       }),
       {{F::Expire, u"Expire Date/Time must be greater than the Start Date/Time."_s}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TScheduleValidation validation = ValidateSchedule(c.Input);
    EXPECT_EQ(validation.Errors, c.Errors);
    // Ties the optional schedule to the error list, so a valid input never comes back without a
    // schedule.
    EXPECT_EQ(validation.Schedule.has_value(), c.Errors.empty());
  }
}

// Units are read case-insensitively, in singular or plural, with surrounding blanks ignored. Bare
// numbers, fractions, negative values and weeks give no value.
TEST(TaskScheduleTest, TypedDurations) {
  struct TCase {
    const char* Text;
    std::optional<qint64> Seconds;
  };
  const TCase cases[] = {{"30 seconds", 30},   {"1 minute", 60},      {"15 Minutes", 900},
                         {" 2 HOURS ", 7200}, {"1 day", 86400},      {"3 days", 259200},
                         {"1 second", 1},      {"90", std::nullopt}, {"1.5 hours", std::nullopt},
                         {"-1 day", std::nullopt}, {"1 week", std::nullopt}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseScheduleDuration(QString::fromUtf8(c.Text)), c.Seconds);
  }
  // As these three show, printing uses the largest unit that divides the seconds exactly. For
  // example, 90 is not a whole number of minutes, so it stays in seconds.
  EXPECT_EQ(ScheduleDurationText(900), u"15 minutes"_s);
  EXPECT_EQ(ScheduleDurationText(86400), u"1 day"_s);
  EXPECT_EQ(ScheduleDurationText(90), u"90 seconds"_s);
}

// Each valid schedule must survive two round trips unchanged. The first is to its text line and
// back; the second is back to page input and through validation again.
TEST(TaskScheduleTest, ValidatedSchedulesSurviveTheirLineAndThePage) {
  const TTaskScheduleInput inputs[] = {
      Input([](auto& i) {
        i.RepeatOn = true;
        i.RepeatEvery = u"15 minutes"_s;
        i.RepeatFor = u"Indefinitely"_s;
        i.TimeLimitOn = true;
        i.TimeLimit = u"1 hour"_s;
      }),
      Input([](auto& i) {
        i.Kind = TScheduleKind::Monthly;
        i.Months = January | April;
        i.MonthlyBy = TMonthlyBy::Weekdays;
        // Occurrence flags combine a numbered instance with the last instance: here the first and
        // the last Monday and Friday of January and April.
        i.Occurrences = 1 | OccurrenceLast;
        i.OccurrenceWeekdays = Monday | Friday;
        i.StartUtc = true;
        i.RandomDelayOn = true;
        i.RandomDelay = u"30 seconds"_s;
        i.ExpireOn = true;
        i.Expire = Local(u"2027-01-01 00:00"_s);
        i.Enabled = false;
      }),
      Input([](auto& i) {
        i.Kind = TScheduleKind::Monthly;
        i.Months = February;
        i.MonthlyBy = TMonthlyBy::Days;
        // Days 1 and 15 (bit 14), plus the last day, in February.
        i.Days = 1u | (1u << 14);
        i.LastDay = true;
        i.RepeatOn = true;
        i.RepeatEvery = u"1 hour"_s;
        i.RepeatFor = u"12 hours"_s;
      }),
  };
  for (const TTaskScheduleInput& input : inputs) {
    const std::optional<TTaskSchedule> schedule = ValidateSchedule(input).Schedule;
    ASSERT_TRUE(schedule);
    const QString line = ScheduleToText(*schedule);
    SCOPED_TRACE(line.toStdString());
    // The line must contain no spaces, so it stays a single token however it is stored.
    EXPECT_FALSE(line.contains(u' '));
    EXPECT_EQ(ScheduleFromText(line), schedule);
    EXPECT_EQ(ValidateSchedule(InputOf(*schedule)).Schedule, schedule) << "edited again";
  }
  // An unknown kind makes the whole line unreadable rather than partly read.
  EXPECT_EQ(ScheduleFromText(u"kind=hourly;start=2026-01-01T00:00:00"_s), std::nullopt);
  EXPECT_EQ(ScheduleFromText(u"garbage"_s), std::nullopt);
}

TEST(TaskScheduleTest, Descriptions) {
  // Dereferences the schedule without a check, so every input passed here must validate.
  const auto describe = [](const TTaskScheduleInput& input) {
    return ScheduleDescription(*ValidateSchedule(input).Schedule);
  };
  EXPECT_EQ(describe(Input([](auto& i) {
              i.RepeatOn = true;
              i.RepeatEvery = u"15 minutes"_s;
              i.RepeatFor = u"Indefinitely"_s;
            })),
            u"At 10:30 every day, starting 2026-03-02; every 15 minutes indefinitely"_s);
  EXPECT_EQ(describe(Input([](auto& i) {
              i.Kind = TScheduleKind::Weekly;
              i.WeeklyEvery = u"2"_s;
              i.Weekdays = Monday | Wednesday;
            })),
            u"At 10:30 every Monday and Wednesday of every 2 weeks, starting 2026-03-02"_s);
  EXPECT_EQ(describe(Input([](auto& i) {
              i.Kind = TScheduleKind::Monthly;
              i.Months = AllMonths;
              i.MonthlyBy = TMonthlyBy::Days;
              i.Days = 1u;
              i.LastDay = true;
              // A disabled schedule is still described, with a trailing marker.
              i.Enabled = false;
            })),
            u"At 10:30 on day 1 and the last day of every month, starting 2026-03-02 (disabled)"_s);
}

// Run times by the rules of the schedule (the calendar tests compare them with systemd's).
TEST(TaskScheduleTest, NextRuns) {
  // After is exclusive: a run exactly at that time is not counted.
  struct TCase {
    const char* Name;
    TTaskScheduleInput Input;
    const char* After;
    QStringList Runs;
    // When set, one extra run is requested, and getting only the listed runs proves the schedule
    // has no more.
    bool Complete = false;  // no run after these
  };
  const TCase cases[] = {
      {"once, later", Input([](auto& i) { i.Kind = TScheduleKind::Once; }), "2026-03-01 00:00",
       {u"2026-03-02 10:30"_s}, true},
      {"once, past", Input([](auto& i) { i.Kind = TScheduleKind::Once; }), "2026-03-02 10:30",
       {}, true},
      {"every 3 days", Input([](auto& i) { i.DailyEvery = u"3"_s; }), "2026-03-02 12:00",
       {u"2026-03-05 10:30"_s, u"2026-03-08 10:30"_s}},
      {"weekly on Sunday and Monday",
       Input([](auto& i) {
         i.Kind = TScheduleKind::Weekly;
         i.Weekdays = Sunday | Monday;
       }),
       "2026-03-02 12:00", {u"2026-03-08 10:30"_s, u"2026-03-09 10:30"_s, u"2026-03-15 10:30"_s}},
      {"last Friday of a month",
       Input([](auto& i) {
         i.Kind = TScheduleKind::Monthly;
         i.Months = AllMonths;
         i.MonthlyBy = TMonthlyBy::Weekdays;
         i.Occurrences = OccurrenceLast;
         i.OccurrenceWeekdays = Friday;
       }),
       "2026-03-02 00:00", {u"2026-03-27 10:30"_s, u"2026-04-24 10:30"_s}},
      {"last day of February",
       Input([](auto& i) {
         i.Kind = TScheduleKind::Monthly;
         i.Months = February;
         i.MonthlyBy = TMonthlyBy::Days;
         i.LastDay = true;
       }),
       "2027-01-01 00:00", {u"2027-02-28 10:30"_s, u"2028-02-29 10:30"_s}},
      {"hourly for 2 hours across midnight",
       Input([](auto& i) {
         i.Start = Local(u"2026-03-02 23:00"_s);
         i.RepeatOn = true;
         i.RepeatEvery = u"1 hour"_s;
         i.RepeatFor = u"2 hours"_s;
       }),
       "2026-03-02 22:00", {u"2026-03-02 23:00"_s, u"2026-03-03 00:00"_s, u"2026-03-03 23:00"_s}},
      {"every 15 minutes from a Wednesday on, expiring",
       Input([](auto& i) {
         i.Kind = TScheduleKind::Weekly;
         i.Weekdays = Wednesday;
         i.RepeatOn = true;
         i.RepeatEvery = u"15 minutes"_s;
         i.RepeatFor = u"Indefinitely"_s;
         i.ExpireOn = true;
         i.Expire = Local(u"2026-03-04 11:00"_s);
       }),
       "2026-03-01 00:00", {u"2026-03-04 10:30"_s, u"2026-03-04 10:45"_s}, true},
      {"disabled", Input([](auto& i) { i.Enabled = false; }), "2026-03-01 00:00", {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<TTaskSchedule> schedule = ValidateSchedule(c.Input).Schedule;
    ASSERT_TRUE(schedule);
    QStringList runs;
    // Asks for exactly the expected number of runs, or one more for complete cases, so the
    // comparison fails if too many or too few are returned.
    const int count = static_cast<int>(c.Runs.size()) + (c.Complete ? 1 : 0);
    for (const QDateTime& run : NextRuns(*schedule, Local(QString::fromUtf8(c.After)), count))
      runs.append(run.toString(u"yyyy-MM-dd HH:mm"_s));
    EXPECT_EQ(runs, c.Runs);
  }
}

}  // namespace
}  // namespace qvpsync
