// Schedules as a systemd timer's OnCalendar= lines and as crontab times. systemd's own calendar
// (systemd-analyze calendar, no service manager needed) must give the run times the schedule's
// rules give.
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "support/Printers.h"
#include "tasks/ScheduleCalendar.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// One bit per weekday starting with Sunday at bit 0, so Wednesday is bit 3 and Friday bit 5.
constexpr quint8 Sunday = 1, Monday = 2, Wednesday = 8, Friday = 32;
// One bit per month starting with January at bit 0, so April is bit 3 and December bit 11.
constexpr quint16 January = 1, February = 2, April = 8, December = 2048;

// With no zone in the format, the text is read as local time.
QDateTime Local(const QString& text) {
  return QDateTime::fromString(text, u"yyyy-MM-dd HH:mm:ss"_s);
}

// Every case starts from a daily schedule at 10:30 on Monday 2026-03-02 with no time limit, and
// the lambda changes only what that case needs. An invalid input fails the current test, and a
// default schedule keeps the case table buildable.
TTaskSchedule Schedule(const std::function<void(TTaskScheduleInput&)>& change) {
  TTaskScheduleInput input;
  input.Kind = TScheduleKind::Daily;
  input.Start = Local(u"2026-03-02 10:30:00"_s);
  input.TimeLimitOn = false;
  change(input);
  const TScheduleValidation validation = ValidateSchedule(input);
  EXPECT_TRUE(validation.Errors.empty());
  return validation.Schedule.value_or(TTaskSchedule{});
}

// "Indefinitely" makes the repetition run all day, every day, rather than for a window after each
// start.
void RepeatIndefinitely(TTaskScheduleInput& i, const QString& every) {
  i.RepeatOn = true;
  i.RepeatEvery = every;
  i.RepeatFor = u"Indefinitely"_s;
}

// The first `count` elapses after `base` of all the lines together, by systemd-analyze.
QStringList SystemdElapses(const QStringList& lines, const QString& base, int count) {
  QProcess analyze;
  // systemd-analyze takes all the lines in one call and prints the next elapses of each line
  // separately.
  analyze.start(u"systemd-analyze"_s, QStringList{u"calendar"_s, u"--base-time="_s + base,
                                                  u"--iterations="_s + QString::number(count)} +
                                          lines);
  EXPECT_TRUE(analyze.waitForFinished(30000));
  const QString output = QString::fromUtf8(analyze.readAllStandardOutput());
  EXPECT_EQ(analyze.exitCode(), 0) << analyze.readAllStandardError().toStdString() << "\n"
                                   << lines.join(u'\n').toStdString();
  // The set merges elapses of overlapping lines and sorts them; as "yyyy-MM-dd HH:mm:ss" text,
  // string order is time order.
  std::set<QString> elapses;
  for (const QString& raw : output.split(u'\n')) {
    const QString line = raw.trimmed();
    // The first elapse of each line is printed as "Next elapse:", and later ones as "Iter. #n:".
    if (!line.startsWith(u"Next elapse:"_s) && !line.startsWith(u"Iter. #"_s))
      continue;
    // "Next elapse: Mon 2026-03-02 10:30:00 CET": local time, as this process keeps it (TZ).
    const QStringList parts = line.mid(line.indexOf(u':') + 1).split(u' ', Qt::SkipEmptyParts);
    if (parts.size() >= 3)
      elapses.insert(parts[1] + u' ' + parts[2]);
  }
  QStringList first(elapses.begin(), elapses.end());
  // Each line gives up to count elapses, so the merged set can hold more; only the earliest count
  // are compared.
  return first.mid(0, count);
}

QStringList ModelRuns(const TTaskSchedule& schedule, const QString& base, int count) {
  QStringList runs;
  for (const QDateTime& run : NextRuns(schedule, Local(base), count))
    runs.append(run.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s));
  return runs;
}

TEST(ScheduleCalendarTest, SystemdRunsTheScheduleAtItsRunTimes) {
  if (QStandardPaths::findExecutable(u"systemd-analyze"_s).isEmpty())
    GTEST_FAIL() << "systemd-analyze missing (package systemd)";
  struct TCase {
    const char* Name;
    TTaskSchedule Schedule;
    const char* Base;
    // Twelve runs per case unless the case asks for more or fewer.
    int Count = 12;
  };
  const TCase cases[] = {
      {"daily", Schedule([](auto&) {}), "2026-02-20 00:00:07"},
      {"daily, seen from later years", Schedule([](auto&) {}), "2029-12-30 11:00:07", 5},
      {"every 15 minutes from 10:37 on", Schedule([](auto& i) {
         i.Start = Local(u"2026-03-02 10:37:00"_s);
         RepeatIndefinitely(i, u"15 minutes"_s);
       }),
       "2026-03-02 09:00:07", 30},
      {"every 2 hours from a Wednesday on", Schedule([](auto& i) {
         i.Kind = TScheduleKind::Weekly;
         i.Weekdays = Wednesday;
         RepeatIndefinitely(i, u"2 hours"_s);
       }),
       "2026-03-01 00:00:07", 20},
      {"weekly, hourly for 3 hours", Schedule([](auto& i) {
         i.Kind = TScheduleKind::Weekly;
         i.Weekdays = Monday | Wednesday | Sunday;
         i.RepeatOn = true;
         i.RepeatEvery = u"1 hour"_s;
         i.RepeatFor = u"3 hours"_s;
       }),
       "2026-03-01 00:00:07", 20},
      {"days 1, 15 and the last of some months", Schedule([](auto& i) {
         i.Kind = TScheduleKind::Monthly;
         i.Months = January | February | April | December;
         i.MonthlyBy = TMonthlyBy::Days;
         // Day n is bit n-1, so bit 0 and bit 14 are days 1 and 15.
         i.Days = 1u | (1u << 14);
         i.LastDay = true;
         i.Start = Local(u"2026-12-20 06:00:00"_s);
       }),
       "2026-11-01 00:00:07", 14},
      {"first and last Friday and Sunday, starting late in a month", Schedule([](auto& i) {
         i.Kind = TScheduleKind::Monthly;
         i.Months = AllMonths;
         i.MonthlyBy = TMonthlyBy::Weekdays;
         // Occurrence n is bit n-1, so 1 is the first; OccurrenceLast adds the last.
         i.Occurrences = 1 | OccurrenceLast;
         i.OccurrenceWeekdays = Friday | Sunday;
         i.Start = Local(u"2026-03-27 18:00:00"_s);
       }),
       "2026-03-01 00:00:07", 14},
      {"second and third Monday, expiring", Schedule([](auto& i) {
         i.Kind = TScheduleKind::Monthly;
         i.Months = AllMonths;
         i.MonthlyBy = TMonthlyBy::Weekdays;
         // 2 and 4 are bits 1 and 2, the second and third occurrences, matching the case name.
         i.Occurrences = 2 | 4;
         i.OccurrenceWeekdays = Monday;
         i.ExpireOn = true;
         i.Expire = Local(u"2027-02-09 12:00:00"_s);
       }),
       "2026-03-01 00:00:07", 30},
      {"once, every 30 minutes for 2 hours past midnight", Schedule([](auto& i) {
         i.Kind = TScheduleKind::Once;
         // Runs at 23:15, 23:45, 00:15 and 00:45 cross into April 1, so the lines must carry the
         // date change.
         i.Start = Local(u"2026-03-31 23:15:00"_s);
         i.RepeatOn = true;
         i.RepeatEvery = u"30 minutes"_s;
         i.RepeatFor = u"2 hours"_s;
       }),
       "2026-03-01 00:00:07"},
      {"once", Schedule([](auto& i) { i.Kind = TScheduleKind::Once; }), "2026-01-01 00:00:07"},
      {"daily, expiring the next year", Schedule([](auto& i) {
         i.Start = Local(u"2026-12-30 08:00:00"_s);
         i.ExpireOn = true;
         i.Expire = Local(u"2027-01-02 08:00:00"_s);
       }),
       "2026-12-01 00:00:07"},
      {"daily in UTC", Schedule([](auto& i) {
         i.StartUtc = true;
         i.Start = Local(u"2026-07-01 09:00:00"_s);
       }),
       "2026-06-29 00:00:07", 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TScheduleConversion calendar = OnCalendarOf(c.Schedule);
    // Only an exact conversion can be compared; otherwise CannotExpress gives the reason.
    ASSERT_TRUE(calendar.IsExact()) << calendar.CannotExpress.toStdString();
    const QString base = QString::fromUtf8(c.Base);
    // The joined lines are printed on a mismatch so the calendar systemd was given can be seen.
    EXPECT_EQ(SystemdElapses(calendar.Lines, base, c.Count), ModelRuns(c.Schedule, base, c.Count))
        << calendar.Lines.join(u'\n').toStdString();
  }
}

TEST(ScheduleCalendarTest, EveryQuarterHourFromNewYear) {
  const TTaskSchedule schedule = Schedule([](auto& i) {
    i.Start = Local(u"2027-01-01 00:00:00"_s);
    RepeatIndefinitely(i, u"15 minutes"_s);
  });
  // A calendar line cannot state "from this date on", so the runs are split into the start day,
  // the rest of its month, the remaining months of its year, and every later year.
  EXPECT_EQ(OnCalendarOf(schedule).Lines,
            (QStringList{u"2027-01-01 *:00/15:00"_s, u"2027-01-02..31 *:00/15:00"_s,
                         u"2027-02..12-* *:00/15:00"_s, u"2028/1-*-* *:00/15:00"_s}));
}

TEST(ScheduleCalendarTest, WhatCalendarsCannotExpress) {
  struct TCase {
    const char* Name;
    TTaskSchedule Schedule;
    const char* Reason;  // the start of the reason
  };
  const TCase cases[] = {
      {"every 2 days", Schedule([](auto& i) { i.DailyEvery = u"2"_s; }),
       "A task cannot recur every 2 days"},
      {"every 3 weeks", Schedule([](auto& i) {
         i.Kind = TScheduleKind::Weekly;
         i.WeeklyEvery = u"3"_s;
         i.Weekdays = Monday;
       }),
       "A task cannot recur every 3 weeks"},
      {"every 7 hours indefinitely",
       Schedule([](auto& i) { RepeatIndefinitely(i, u"7 hours"_s); }),
       "A task that repeats indefinitely must repeat at an interval that divides a day"},
      {"weekly past midnight", Schedule([](auto& i) {
         i.Kind = TScheduleKind::Weekly;
         i.Weekdays = Monday;
         // 22:00 plus 4 hours reaches 02:00 on Tuesday, beyond the Monday the weekly line names.
         i.Start = Local(u"2026-03-02 22:00:00"_s);
         i.RepeatOn = true;
         i.RepeatEvery = u"1 hour"_s;
         i.RepeatFor = u"4 hours"_s;
       }),
       "A repetition that goes on past midnight"},
      {"stop at the end of the repetition", Schedule([](auto& i) {
         i.RepeatOn = true;
         i.RepeatEvery = u"1 hour"_s;
         i.RepeatFor = u"4 hours"_s;
         i.StopAtRepeatEnd = true;
       }),
       "Stopping running tasks at the end of the repetition"},
      {"expiring before its first run", Schedule([](auto& i) {
         i.Kind = TScheduleKind::Weekly;
         // The first Friday, 2026-03-06, comes after the expiry on 2026-03-04.
         i.Weekdays = Friday;  // 2026-03-02 is a Monday
         i.ExpireOn = true;
         i.Expire = Local(u"2026-03-04 00:00:00"_s);
       }),
       "The schedule has no run before it expires."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TScheduleConversion calendar = OnCalendarOf(c.Schedule);
    EXPECT_TRUE(calendar.Lines.isEmpty());
    EXPECT_TRUE(calendar.CannotExpress.startsWith(QString::fromUtf8(c.Reason)))
        << calendar.CannotExpress.toStdString();
  }
}

TEST(ScheduleCalendarTest, CrontabTimes) {
  // now is after the default start of 2026-03-02, so no case below needs its start held back.
  const QDateTime now = Local(u"2026-03-10 09:00:00"_s);
  struct TCase {
    const char* Name;
    TTaskSchedule Schedule;
    QStringList Lines;
  };
  const TCase cases[] = {
      {"daily", Schedule([](auto&) {}), {u"30 10 * * *"_s}},
      {"every 15 minutes", Schedule([](auto& i) {
         i.Start = Local(u"2026-03-02 10:45:00"_s);
         RepeatIndefinitely(i, u"15 minutes"_s);
       }),
       {u"*/15 * * * *"_s}},
      {"every 20 minutes from :05", Schedule([](auto& i) {
         i.Start = Local(u"2026-03-02 10:05:00"_s);
         RepeatIndefinitely(i, u"20 minutes"_s);
       }),
       {u"5-59/20 * * * *"_s}},
      {"hourly from 8 for 4 hours", Schedule([](auto& i) {
         i.Start = Local(u"2026-03-02 08:00:00"_s);
         i.RepeatOn = true;
         i.RepeatEvery = u"1 hour"_s;
         i.RepeatFor = u"4 hours"_s;
       }),
       {u"0 8-11 * * *"_s}},
      {"every 40 minutes for 2 hours", Schedule([](auto& i) {
         i.Start = Local(u"2026-03-02 08:00:00"_s);
         i.RepeatOn = true;
         i.RepeatEvery = u"40 minutes"_s;
         i.RepeatFor = u"2 hours"_s;
       }),
       {u"0,40 8 * * *"_s, u"20 9 * * *"_s}},
      {"Monday and Wednesday", Schedule([](auto& i) {
         i.Kind = TScheduleKind::Weekly;
         i.Weekdays = Monday | Wednesday;
       }),
       {u"30 10 * * 1,3"_s}},
      {"days 1 and 15 of January and April", Schedule([](auto& i) {
         i.Kind = TScheduleKind::Monthly;
         i.Months = January | April;
         i.MonthlyBy = TMonthlyBy::Days;
         i.Days = 1u | (1u << 14);
       }),
       {u"30 10 1,15 1,4 *"_s}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // now decides whether the start still lies ahead, which cron cannot wait for.
    const TScheduleConversion cron = CronTimesOf(c.Schedule, now);
    EXPECT_EQ(cron.CannotExpress, QString());
    EXPECT_EQ(cron.Lines, c.Lines);
  }
}

TEST(ScheduleCalendarTest, WhatCronCannotExpress) {
  const QDateTime now = Local(u"2026-03-10 09:00:00"_s);
  struct TCase {
    const char* Name;
    TTaskSchedule Schedule;
    const char* Reason;
  };
  const TCase cases[] = {
      {"once", Schedule([](auto& i) { i.Kind = TScheduleKind::Once; }),
       "cron cannot run a task only once"},
      {"expiry", Schedule([](auto& i) {
         i.ExpireOn = true;
         i.Expire = Local(u"2027-01-01 00:00:00"_s);
       }),
       "cron cannot stop running a task at an expiry date."},
      {"UTC", Schedule([](auto& i) { i.StartUtc = true; }), "cron keeps the machine's time zone"},
      {"last day", Schedule([](auto& i) {
         i.Kind = TScheduleKind::Monthly;
         i.Months = January;
         i.MonthlyBy = TMonthlyBy::Days;
         i.LastDay = true;
       }),
       "cron cannot run a task on the last day of a month."},
      {"first Monday", Schedule([](auto& i) {
         i.Kind = TScheduleKind::Monthly;
         i.Months = January;
         i.MonthlyBy = TMonthlyBy::Weekdays;
         i.Occurrences = 1;
         i.OccurrenceWeekdays = Monday;
       }),
       "cron cannot run a task on the first, second"},
      {"seconds", Schedule([](auto& i) { i.Start = Local(u"2026-03-02 10:30:15"_s); }),
       "cron starts tasks on whole minutes only"},
      {"a later start", Schedule([](auto& i) { i.Start = Local(u"2026-04-01 10:30:00"_s); }),
       "cron cannot hold a task back until a later start: it would run at 2026-03-10 10:30"},
      {"every 2 days", Schedule([](auto& i) { i.DailyEvery = u"2"_s; }),
       "A task cannot recur every 2 days"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TScheduleConversion cron = CronTimesOf(c.Schedule, now);
    EXPECT_TRUE(cron.Lines.isEmpty());
    EXPECT_TRUE(cron.CannotExpress.startsWith(QString::fromUtf8(c.Reason)))
        << cron.CannotExpress.toStdString();
  }
  // A start later today that is the next run holds nothing back.
  EXPECT_TRUE(CronTimesOf(Schedule([](auto& i) { i.Start = Local(u"2026-03-10 10:30:00"_s); }),
                          now)
                  .IsExact());
}

}  // namespace
}  // namespace qvpsync
