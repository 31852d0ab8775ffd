/*
 * Turns the schedule page's text and check-box input into a checked TTaskSchedule, and InputOf
 * turns one back for editing. A schedule is stored as a single "key=value;…" line, and reading it
 * back checks each value's range. ScheduleDescription writes a schedule as an English sentence.
 * FiresOn decides which dates a schedule fires on, and NextRuns adds the times of day and the
 * repeat offsets to those dates. Durations are whole seconds throughout and are read and written
 * as "N unit(s)".
 */
#include "tasks/TaskSchedule.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <array>
#include <set>

#include "tasks/WallClock.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The page's messages (their spelling is the page's own).
const QString MsgSelectItem = u"Please select an item"_s;
const QString MsgNotANumber = u"Input is not a number."_s;
const QString MsgGreaterThan0 = u"Input must be greater than 0"_s;
const QString MsgNotValid = u"Input not valid."_s;
const QString MsgWeeksRange = u"Value must be between 1 and 52"_s;
const QString MsgSelectDay = u"Please select at least 1 day"_s;
const QString MsgSelectMonth = u"Please select at least 1 month"_s;
const QString MsgSelectOption = u"Please select an option"_s;
const QString MsgSelectDayInstance = u"Please select at least 1 day instance"_s;
const QString MsgDayNotInMonths = u"Day does not exist in any selected month(s)."_s;
const QString MsgRandomDelayRange =
    u"Input must be greater than 0 minutes and less than or equal to 31 days."_s;
const QString MsgRepeatEvery = u"Input must be equal to or greater than 1 minute."_s;
const QString MsgRepeatFor =
    u"Input must be equal to or greater than 1 minute or set to \"Indefinately\"."_s;
const QString MsgTimeLimit = u"Input must be greater than 0 minutes."_s;
const QString MsgExpire = u"Expire Date/Time must be greater than the Start Date/Time."_s;
// Not among the page's messages: the page always has a start, a caller without one gets this.
const QString MsgStart = u"Please enter a start date and time."_s;

// Compared without case to the repeat-for text to mean "no end"; InputOf writes it back for a
// schedule with no RepeatFor.
const QString Indefinitely = u"Indefinitely"_s;

struct TUnit {
  const char16_t* Name;
  qint64 Seconds;
};
// Ordered from largest to smallest so ScheduleDurationText picks the largest unit that divides the
// value exactly.
constexpr std::array<TUnit, 4> Units{{{u"day", 86400}, {u"hour", 3600}, {u"minute", 60},
                                      {u"second", 1}}};

// Index 0 is Sunday, matching bit 0 of the weekday masks and dayOfWeek() % 7 in FiresOn.
const std::array<QString, 7> WeekdayNames{u"Sunday"_s,   u"Monday"_s, u"Tuesday"_s,
                                          u"Wednesday"_s, u"Thursday"_s, u"Friday"_s,
                                          u"Saturday"_s};
const std::array<QString, 12> MonthNames{
    u"January"_s, u"February"_s, u"March"_s,     u"April"_s,   u"May"_s,      u"June"_s,
    u"July"_s,    u"August"_s,   u"September"_s, u"October"_s, u"November"_s, u"December"_s};
// Bits 0 to 4 of Occurrences in order, so index 4 names the last-week bit in descriptions.
const std::array<QString, 5> OccurrenceNames{u"first"_s, u"second"_s, u"third"_s, u"fourth"_s,
                                             u"last"_s};

// The days a month has at most: February counts 29.
constexpr std::array<int, 12> MaxDaysOfMonth{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Surrounding blanks are allowed and so is a sign: " -3 " reads as -3, and the caller's range
// check then rejects it.
std::optional<int> WholeNumber(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

// Bit d-1 stands for day d; gives the highest day set, or 0 when no bit is set.
int HighestDay(quint32 days) {
  for (int day = 31; day >= 1; --day)
    if (days & (1u << (day - 1)))
      return day;
  return 0;
}

// Names of the set bits in bit order, bit i naming names[i].
QStringList NamesOf(quint32 bits, const auto& names) {
  QStringList result;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (bits & (1u << i))
      result.append(names[i]);
  return result;
}

// "a, b and c".
QString Listed(const QStringList& items) {
  // With one item it is returned as it is; with none, value(0) gives empty text.
  if (items.size() <= 1)
    return items.value(0);
  return items.mid(0, items.size() - 1).join(u", "_s) + u" and "_s + items.last();
}

QString TimeText(const QDateTime& time) {
  // Seconds are shown only when they are not zero; a UTC time is marked, e.g. 06:30 UTC.
  const QString text = time.time().toString(time.time().second() ? u"HH:mm:ss"_s : u"HH:mm"_s);
  return time.timeSpec() == Qt::UTC ? text + u" UTC"_s : text;
}

// A QDateTime as the schedule line keeps it: local "yyyy-MM-ddTHH:mm:ss", UTC with "Z".
QString DateTimeField(const QDateTime& time) {
  const QString text = time.toString(u"yyyy-MM-ddTHH:mm:ss"_s);
  return time.timeSpec() == Qt::UTC ? text + u'Z' : text;
}

// Reverses DateTimeField: a trailing Z makes the parsed time UTC, otherwise it stays local; text
// that does not parse gives no value.
std::optional<QDateTime> DateTimeFromField(QString text) {
  const bool utc = text.endsWith(u'Z');
  if (utc)
    text.chop(1);
  QDateTime time = QDateTime::fromString(text, u"yyyy-MM-ddTHH:mm:ss"_s);
  if (!time.isValid())
    return std::nullopt;
  if (utc)
    time = QDateTime(time.date(), time.time(), Qt::UTC);
  return time;
}

}  // namespace

// ---- Durations ----

std::optional<qint64> ParseScheduleDuration(const QString& text) {
  // Up to nine digits, blanks, then a unit word; one trailing "s" is dropped, so "90 minutes"
  // reads as 5400 and "1 minute" as 60.
  static const QRegularExpression form(u"^\\s*(\\d{1,9})\\s+([A-Za-z]+)\\s*$"_s);
  const QRegularExpressionMatch match = form.match(text);
  if (!match.hasMatch())
    return std::nullopt;
  const qint64 number = match.captured(1).toLongLong();
  QString unit = match.captured(2).toLower();
  if (unit.endsWith(u's'))
    unit.chop(1);
  for (const TUnit& u : Units)
    if (unit == QString::fromUtf16(u.Name))
      return number * u.Seconds;
  return std::nullopt;
}

QString ScheduleDurationText(qint64 seconds) {
  for (const TUnit& u : Units) {
    // Zero matches only the one-second unit and is written "0 seconds"; 5400 is not a whole number
    // of hours, so it becomes "90 minutes".
    if (seconds % u.Seconds == 0 && (seconds != 0 || u.Seconds == 1)) {
      const qint64 count = seconds / u.Seconds;
      return QString::number(count) + u' ' + QString::fromUtf16(u.Name) +
             (count == 1 ? QString() : u"s"_s);
    }
  }
  return {};
}

// ---- Validation ----

TScheduleValidation ValidateSchedule(const TTaskScheduleInput& input) {
  TScheduleValidation result;
  // A bad field adds its message and checking goes on, so every bad field is reported at once; the
  // schedule is filled in only when none failed.
  auto fail = [&result](TScheduleField field, const QString& message) {
    result.Errors.push_back({field, message});
  };
  TTaskSchedule schedule;

  if (!input.Kind)
    fail(TScheduleField::Kind, MsgSelectItem);
  else
    schedule.Kind = *input.Kind;
  if (!input.Start.isValid())
    fail(TScheduleField::Start, MsgStart);
  else
    schedule.Start = input.StartUtc ? input.Start.toUTC() : input.Start.toLocalTime();

  if (input.Kind == TScheduleKind::Daily) {
    const std::optional<int> every = WholeNumber(input.DailyEvery);
    if (!every)
      fail(TScheduleField::DailyEvery, MsgNotANumber);
    else if (*every <= 0)
      fail(TScheduleField::DailyEvery, MsgGreaterThan0);
    else
      schedule.Every = *every;
  } else if (input.Kind == TScheduleKind::Weekly) {
    const std::optional<int> every = WholeNumber(input.WeeklyEvery);
    if (!every)
      fail(TScheduleField::WeeklyEvery, MsgNotValid);
    else if (*every < 1 || *every > 52)
      fail(TScheduleField::WeeklyEvery, MsgWeeksRange);
    else
      schedule.Every = *every;
    // Bits outside the seven weekdays are ignored both in the check and in what is kept.
    if ((input.Weekdays & AllWeekdays) == 0)
      fail(TScheduleField::Weekdays, MsgSelectDay);
    schedule.Weekdays = input.Weekdays & AllWeekdays;
  } else if (input.Kind == TScheduleKind::Monthly) {
    schedule.Months = input.Months & AllMonths;
    if (schedule.Months == 0)
      fail(TScheduleField::Months, MsgSelectMonth);
    if (!input.MonthlyBy) {
      fail(TScheduleField::MonthlyBy, MsgSelectOption);
    } else if (*input.MonthlyBy == TMonthlyBy::Weekdays) {
      schedule.MonthlyBy = TMonthlyBy::Weekdays;
      // 0x1F keeps the five occurrence bits, first to fourth and last.
      schedule.Occurrences = input.Occurrences & 0x1F;
      schedule.Weekdays = input.OccurrenceWeekdays & AllWeekdays;
      if (schedule.Occurrences == 0)
        fail(TScheduleField::Occurrences, MsgSelectDayInstance);
      if (schedule.Weekdays == 0)
        fail(TScheduleField::OccurrenceWeekdays, MsgSelectDay);
    } else {
      schedule.MonthlyBy = TMonthlyBy::Days;
      // Bits 0 to 30 stand for days 1 to 31.
      schedule.Days = input.Days & 0x7FFFFFFFu;
      schedule.LastDay = input.LastDay;
      if (schedule.Days == 0 && !schedule.LastDay) {
        fail(TScheduleField::Days, MsgSelectDayInstance);
      } else if (!schedule.LastDay && schedule.Months != 0) {
        const int highest = HighestDay(schedule.Days);
        bool exists = false;
        for (int month = 0; month < 12; ++month)
          if ((schedule.Months & (1u << month)) && highest <= MaxDaysOfMonth[month])
            exists = true;
        if (!exists)
          fail(TScheduleField::Days, MsgDayNotInMonths);
      }
    }
  }

  if (input.RandomDelayOn) {
    const std::optional<qint64> delay = ParseScheduleDuration(input.RandomDelay);
    // The delay must be more than zero and at most 31 days (2678400 seconds).
    if (!delay)
      fail(TScheduleField::RandomDelay, MsgNotValid);
    else if (*delay <= 0 || *delay > 31 * 86400)
      fail(TScheduleField::RandomDelay, MsgRandomDelayRange);
    else
      schedule.RandomDelay = *delay;
  }
  if (input.RepeatOn) {
    const std::optional<qint64> every = ParseScheduleDuration(input.RepeatEvery);
    if (!every)
      fail(TScheduleField::RepeatEvery, MsgNotValid);
    else if (*every < 60)
      fail(TScheduleField::RepeatEvery, MsgRepeatEvery);
    else
      schedule.RepeatEvery = *every;
    // Any text other than "Indefinitely" must be a duration; a duration of 0 is accepted and also
    // leaves RepeatFor empty, meaning no end.
    if (input.RepeatFor.trimmed().compare(Indefinitely, Qt::CaseInsensitive) != 0) {
      const std::optional<qint64> duration = ParseScheduleDuration(input.RepeatFor);
      if (!duration)
        fail(TScheduleField::RepeatFor, MsgNotValid);
      else if (*duration != 0 && *duration < 60)
        fail(TScheduleField::RepeatFor, MsgRepeatFor);
      else if (*duration != 0)
        schedule.RepeatFor = *duration;
    }
    schedule.StopAtRepeatEnd = input.StopAtRepeatEnd;
  }
  if (input.TimeLimitOn) {
    const std::optional<qint64> limit = ParseScheduleDuration(input.TimeLimit);
    if (!limit)
      fail(TScheduleField::TimeLimit, MsgNotValid);
    else if (*limit <= 0)
      fail(TScheduleField::TimeLimit, MsgTimeLimit);
    else
      schedule.TimeLimit = *limit;
  }
  if (input.ExpireOn) {
    const QDateTime expire = input.ExpireUtc ? input.Expire.toUTC() : input.Expire.toLocalTime();
    // The expiry is converted as its own UTC flag says and must come after the converted start;
    // the comparison is skipped when the start is missing, since that error is already reported.
    if (!input.Expire.isValid() || (input.Start.isValid() && expire <= schedule.Start))
      fail(TScheduleField::Expire, MsgExpire);
    else
      schedule.Expire = expire;
  }
  schedule.Enabled = input.Enabled;

  if (result.Errors.empty())
    result.Schedule = schedule;
  return result;
}

TTaskScheduleInput InputOf(const TTaskSchedule& schedule) {
  TTaskScheduleInput input;
  input.Kind = schedule.Kind;
  // A UTC start comes back as local time with StartUtc set, so ValidateSchedule converts it back
  // to UTC.
  input.StartUtc = schedule.Start.timeSpec() == Qt::UTC;
  input.Start = schedule.Start.toLocalTime();
  if (schedule.Kind == TScheduleKind::Daily)
    input.DailyEvery = QString::number(schedule.Every);
  if (schedule.Kind == TScheduleKind::Weekly) {
    input.WeeklyEvery = QString::number(schedule.Every);
    input.Weekdays = schedule.Weekdays;
  }
  if (schedule.Kind == TScheduleKind::Monthly) {
    input.Months = schedule.Months;
    input.MonthlyBy = schedule.MonthlyBy;
    if (schedule.MonthlyBy == TMonthlyBy::Days) {
      input.Days = schedule.Days;
      input.LastDay = schedule.LastDay;
    } else {
      input.Occurrences = schedule.Occurrences;
      input.OccurrenceWeekdays = schedule.Weekdays;
    }
  }
  // A delay, repeat or limit of zero shows as switched off on the page.
  input.RandomDelayOn = schedule.RandomDelay > 0;
  if (input.RandomDelayOn)
    input.RandomDelay = ScheduleDurationText(schedule.RandomDelay);
  input.RepeatOn = schedule.RepeatEvery > 0;
  if (input.RepeatOn) {
    input.RepeatEvery = ScheduleDurationText(schedule.RepeatEvery);
    input.RepeatFor = schedule.RepeatFor ? ScheduleDurationText(*schedule.RepeatFor) : Indefinitely;
    input.StopAtRepeatEnd = schedule.StopAtRepeatEnd;
  }
  input.TimeLimitOn = schedule.TimeLimit > 0;
  if (input.TimeLimitOn)
    input.TimeLimit = ScheduleDurationText(schedule.TimeLimit);
  input.ExpireOn = schedule.Expire.has_value();
  if (schedule.Expire) {
    input.ExpireUtc = schedule.Expire->timeSpec() == Qt::UTC;
    input.Expire = schedule.Expire->toLocalTime();
  }
  input.Enabled = schedule.Enabled;
  return input;
}

// ---- The schedule line ----

QString ScheduleToText(const TTaskSchedule& s) {
  // Indexed by the TScheduleKind value; ScheduleFromText uses the same order to turn the name back
  // into the kind.
  static const std::array<QString, 4> kinds{u"once"_s, u"daily"_s, u"weekly"_s, u"monthly"_s};
  QStringList fields;
  // Every field is written for every kind, unused ones included, so the reader always finds all
  // keys; a schedule without expiry writes "expire=" with nothing after it.
  fields << u"kind="_s + kinds[static_cast<std::size_t>(s.Kind)]
         << u"start="_s + DateTimeField(s.Start) << u"every="_s + QString::number(s.Every)
         << u"weekdays="_s + QString::number(s.Weekdays)
         << u"months="_s + QString::number(s.Months)
         << u"by="_s + (s.MonthlyBy == TMonthlyBy::Days ? u"days"_s : u"weekdays"_s)
         << u"days="_s + QString::number(s.Days) << u"last="_s + QString::number(s.LastDay ? 1 : 0)
         << u"occurrences="_s + QString::number(s.Occurrences)
         << u"delay="_s + QString::number(s.RandomDelay)
         << u"repeat="_s + QString::number(s.RepeatEvery)
         << u"for="_s + (s.RepeatFor ? QString::number(*s.RepeatFor) : u"indefinitely"_s)
         << u"stop="_s + QString::number(s.StopAtRepeatEnd ? 1 : 0)
         << u"limit="_s + QString::number(s.TimeLimit)
         << u"expire="_s + (s.Expire ? DateTimeField(*s.Expire) : QString())
         << u"enabled="_s + QString::number(s.Enabled ? 1 : 0);
  return fields.join(u';');
}

std::optional<TTaskSchedule> ScheduleFromText(const QString& text) {
  QHash<QString, QString> fields;
  // A field without "=" or with an empty key rejects the whole line; a key that is repeated keeps
  // its last value.
  for (const QString& field : text.trimmed().split(u';')) {
    const qsizetype equals = field.indexOf(u'=');
    if (equals <= 0)
      return std::nullopt;
    fields.insert(field.left(equals), field.mid(equals + 1));
  }
  bool ok = true;
  // A bad or out-of-range value does not stop reading: it clears ok and the line is rejected at
  // the end. A missing key reads as empty text and fails the same way.
  auto number = [&](const QString& key, qint64 low, qint64 high) -> qint64 {
    bool valid = false;
    const qint64 value = fields.value(key).toLongLong(&valid);
    if (!valid || value < low || value > high)
      ok = false;
    return value;
  };
  TTaskSchedule s;
  static const QStringList kinds{u"once"_s, u"daily"_s, u"weekly"_s, u"monthly"_s};
  const qsizetype kind = kinds.indexOf(fields.value(u"kind"_s));
  if (kind < 0)
    return std::nullopt;
  s.Kind = static_cast<TScheduleKind>(kind);
  const std::optional<QDateTime> start = DateTimeFromField(fields.value(u"start"_s));
  if (!start)
    return std::nullopt;
  s.Start = *start;
  // "every" must be at least 1 for every kind, so the modulo in FiresOn never divides by zero.
  s.Every = static_cast<int>(number(u"every"_s, 1, 1000000));
  s.Weekdays = static_cast<quint8>(number(u"weekdays"_s, 0, AllWeekdays));
  s.Months = static_cast<quint16>(number(u"months"_s, 0, AllMonths));
  const QString by = fields.value(u"by"_s);
  if (by != u"days" && by != u"weekdays")
    return std::nullopt;
  s.MonthlyBy = by == u"days" ? TMonthlyBy::Days : TMonthlyBy::Weekdays;
  s.Days = static_cast<quint32>(number(u"days"_s, 0, 0x7FFFFFFF));
  s.LastDay = number(u"last"_s, 0, 1) == 1;
  s.Occurrences = static_cast<quint8>(number(u"occurrences"_s, 0, 0x1F));
  s.RandomDelay = number(u"delay"_s, 0, 31 * 86400);
  s.RepeatEvery = number(u"repeat"_s, 0, Q_INT64_C(1) << 40);
  // A "for" other than "indefinitely" must be a number of at least 1 second.
  if (fields.value(u"for"_s) != u"indefinitely")
    s.RepeatFor = number(u"for"_s, 1, Q_INT64_C(1) << 40);
  s.StopAtRepeatEnd = number(u"stop"_s, 0, 1) == 1;
  s.TimeLimit = number(u"limit"_s, 0, Q_INT64_C(1) << 40);
  if (!fields.value(u"expire"_s).isEmpty()) {
    s.Expire = DateTimeFromField(fields.value(u"expire"_s));
    if (!s.Expire)
      return std::nullopt;
  }
  s.Enabled = number(u"enabled"_s, 0, 1) == 1;
  if (!ok)
    return std::nullopt;
  return s;
}

// ---- Description ----

QString ScheduleDescription(const TTaskSchedule& s) {
  QString text = u"At "_s + TimeText(s.Start);
  const QString startDate = s.Start.date().toString(u"yyyy-MM-dd"_s);
  switch (s.Kind) {
    case TScheduleKind::Once:
      text += u" on "_s + startDate;
      break;
    case TScheduleKind::Daily:
      text += s.Every == 1 ? u" every day"_s : u" every %1 days"_s.arg(s.Every);
      text += u", starting "_s + startDate;
      break;
    case TScheduleKind::Weekly:
      text += u" every "_s + Listed(NamesOf(s.Weekdays, WeekdayNames)) +
              (s.Every == 1 ? u" of every week"_s : u" of every %1 weeks"_s.arg(s.Every));
      text += u", starting "_s + startDate;
      break;
    case TScheduleKind::Monthly: {
      if (s.MonthlyBy == TMonthlyBy::Days) {
        QStringList days;
        for (int day = 1; day <= 31; ++day)
          if (s.Days & (1u << (day - 1)))
            days.append(QString::number(day));
        if (s.LastDay)
          days.append(u"the last day"_s);
        // Example: days 1 and 15 with the last day give " on day 1, 15 and the last day"; the last
        // day alone gives " on the last day".
        text += (days.size() == 1 && s.LastDay ? u" on "_s : u" on day "_s) + Listed(days);
      } else {
        text += u" on the "_s + Listed(NamesOf(s.Occurrences, OccurrenceNames)) + u' ' +
                Listed(NamesOf(s.Weekdays, WeekdayNames));
      }
      text += s.Months == AllMonths ? u" of every month"_s
                                    : u" of "_s + Listed(NamesOf(s.Months, MonthNames));
      text += u", starting "_s + startDate;
      break;
    }
  }
  if (s.RepeatEvery > 0) {
    text += u"; every "_s + ScheduleDurationText(s.RepeatEvery) +
            (s.RepeatFor ? u" for "_s + ScheduleDurationText(*s.RepeatFor) : u" indefinitely"_s);
  }
  if (s.Expire)
    text += u"; expires "_s + s.Expire->date().toString(u"yyyy-MM-dd"_s) + u' ' + TimeText(*s.Expire);
  if (!s.Enabled)
    text += u" (disabled)"_s;
  return text;
}

// ---- Run times ----

bool FiresOn(const TTaskSchedule& s, const QDate& date) {
  const QDate first = s.Start.date();
  if (date < first)
    return false;
  // dayOfWeek() gives 1 to 7 with Sunday as 7, so % 7 makes Sunday bit 0.
  const int weekdayBit = 1 << (date.dayOfWeek() % 7);
  switch (s.Kind) {
    case TScheduleKind::Once:
      return date == first;
    case TScheduleKind::Daily:
      // Every 3 days from the 1st fires on the 1st, 4th, 7th and so on; Every is at least 1 in a
      // checked schedule.
      return first.daysTo(date) % s.Every == 0;
    case TScheduleKind::Weekly: {
      // Weeks count from the Sunday of the start's week.
      const QDate startSunday = first.addDays(-(first.dayOfWeek() % 7));
      // Example: start on a Wednesday, every 2 weeks: the start's week is week 0 and fires, and
      // the week from the next Sunday is week 1 and is skipped.
      return (s.Weekdays & weekdayBit) && (startSunday.daysTo(date) / 7) % s.Every == 0;
    }
    case TScheduleKind::Monthly: {
      if (!(s.Months & (1 << (date.month() - 1))))
        return false;
      const bool lastDay = date.day() == date.daysInMonth();
      if (s.MonthlyBy == TMonthlyBy::Days)
        return (s.Days & (1u << (date.day() - 1))) || (s.LastDay && lastDay);
      if (!(s.Weekdays & weekdayBit))
        return false;
      // Days 1 to 7 are week 0 and days 29 to 31 are week 4, which only the "last" bit can pick.
      // The last-week test covers the final seven days on its own, so the 25th of a 31-day month
      // counts as both fourth and last.
      const int week = (date.day() - 1) / 7;  // 0 to 4
      const bool inLastWeek = date.day() + 7 > date.daysInMonth();
      return (week < 4 && (s.Occurrences & (1 << week))) ||
             ((s.Occurrences & OccurrenceLast) && inLastWeek);
    }
  }
  return false;
}

QList<QDateTime> NextRuns(const TTaskSchedule& s, const QDateTime& after, int count) {
  QList<QDateTime> runs;
  if (!s.Enabled || count <= 0 || !s.Start.isValid())
    return runs;
  const Qt::TimeSpec timeSpec = s.Start.timeSpec();
  // Times are converted to the start's time spec and compared as WallSeconds values;
  // FromWallSeconds turns the results back into QDateTime.
  const qint64 from = WallSeconds(after.toTimeSpec(timeSpec));
  const qint64 startOfDay = s.Start.time().msecsSinceStartOfDay() / 1000;
  const std::optional<qint64> expire =
      s.Expire ? std::optional<qint64>(WallSeconds(s.Expire->toTimeSpec(timeSpec))) : std::nullopt;
  // The search ends ten years after the later of the start and "after", so the loop ends even for
  // a schedule that never fires again.
  const QDate limit = std::max(s.Start.date(), WallDate(from)).addYears(10);
  auto add = [&](qint64 wall) {
    if (wall > from && (!expire || wall < *expire))
      runs.append(FromWallSeconds(wall, timeSpec));
  };

  // With endless repeats, only the first firing day counts, since its repeats never stop. k is the
  // first repeat after "from": a first run at 06:00, every 3600 s, from 08:30 gives k = 3, i.e.
  // 09:00.
  if (s.RepeatEvery > 0 && !s.RepeatFor) {
    // From the first run on, for ever.
    for (QDate date = s.Start.date(); date <= limit; date = date.addDays(1)) {
      if (!FiresOn(s, date))
        continue;
      const qint64 first = WallSeconds(date, startOfDay);
      qint64 k = from < first ? 0 : (from - first) / s.RepeatEvery + 1;
      for (; runs.size() < count; ++k) {
        const qint64 wall = first + k * s.RepeatEvery;
        if (expire && wall >= *expire)
          break;
        add(wall);
      }
      break;
    }
    return runs;
  }

  // Runs of a day may reach into the next days: start early enough to see them.
  const qint64 span = s.RepeatEvery > 0 ? *s.RepeatFor : 0;
  QDate date = std::max(s.Start.date(), FromWallSeconds(from - span, timeSpec).date());
  // The set orders the runs and drops duplicates where the repeats of different days meet.
  std::set<qint64> found;
  for (; date <= limit; date = date.addDays(1)) {
    const qint64 first = WallSeconds(date, startOfDay);
    // Once count runs are known and this day's first run is later than the count-th earliest, no
    // later day can add an earlier run, so the scan stops.
    if (static_cast<int>(found.size()) >= count && first > *std::next(found.begin(), count - 1))
      break;
    if (!FiresOn(s, date))
      continue;
    auto take = [&](qint64 wall) {
      if (wall > from && (!expire || wall < *expire))
        found.insert(wall);
    };
    // Without repeats a day gives one run. With repeats it gives runs at offsets 0, every, 2×every
    // and so on, below the span: every 1800 for 3600 gives two runs.
    if (s.RepeatEvery == 0)
      take(first);
    for (qint64 offset = 0; s.RepeatEvery > 0 && offset < span; offset += s.RepeatEvery)
      take(first + offset);
  }
  for (const qint64 wall : found) {
    if (runs.size() >= count)
      break;
    add(wall);
  }
  return runs;
}

}  // namespace qvpsync
