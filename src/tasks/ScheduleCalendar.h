#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "tasks/TaskSchedule.h"

namespace qvpsync {

// A schedule in the form one scheduler understands, or why it has none. Lines is exact: the
// scheduler starts the task at the times NextRuns gives (the random delay and the time limit are
// the scheduler's own settings, not part of these lines). A disabled schedule converts like an
// enabled one: the scheduler keeps it switched off.
struct TScheduleConversion {
  QStringList Lines;      // the form; empty when CannotExpress is set
  QString CannotExpress;  // for the person: what this scheduler cannot do, and what it can

  bool IsExact() const { return CannotExpress.isEmpty(); }
};

// OnCalendar= values of a systemd timer (one per line; the timer fires at each), in the machine's
// time zone or with " UTC" for a schedule kept in UTC. The start and the expiry become year,
// month and day ranges, so nothing runs before the start or from the expiry on. Cannot express:
// every n days or weeks for n > 1; an indefinite repetition whose interval does not divide a day;
// a repetition past midnight of a weekly or monthly schedule; stopping the runs at the end of the
// repetition.
TScheduleConversion OnCalendarOf(const TTaskSchedule& schedule);

// Time fields of crontab lines ("minute hour day-of-month month day-of-week", one line each), in
// the machine's time zone. Cron has no year and no seconds, and runs a line when either its day
// of the month or its weekday matches, so on top of what OnCalendarOf cannot express, cron cannot:
// run once (other than from the start on for ever); expire; hold a task back until a start that
// lies after its next run at `now`; start on a second other than :00; keep time in UTC; pick the
// last day of a month or a weekday of some week of a month.
TScheduleConversion CronTimesOf(const TTaskSchedule& schedule, const QDateTime& now);

}  // namespace qvpsync
