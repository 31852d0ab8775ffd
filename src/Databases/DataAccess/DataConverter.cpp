/*
 * Turns date-times into timestamp text and into statement parameters. The base class uses the
 * current locale's short date and long time formats and binds the value as a date-time; the
 * derived class builds fixed-layout text and binds that text as the parameter's value.
 */
#include "Databases/DataAccess/DataConverter.h"

#include <QLocale>

#include "Databases/DataAccess/DataSetWrapper.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QString TDataConverter::DateTimeToTimeStampString(const QDateTime& value) const {
  const QLocale locale;
  return locale.toString(value.date(), QLocale::ShortFormat) + u' ' +
         locale.toString(value.time(), QLocale::LongFormat);
}

void TDataConverter::DateTimeToParam(TDSWParam& param, const QDateTime& value) const {
  param.SetAsDateTime(value);
}

QString TDataConverterFDOra::DateTimeToTimeStampString(const QDateTime& value) const {
  const QDate date = value.date();
  const QTime time = value.time();
  // 12-hour clock: hour 0 becomes 12 AM, 12 stays 12 PM, and 13 becomes 1 PM.
  int hour = time.hour() % 12;
  if (hour == 0)
    hour = 12;
  return u"%1-%2-%3 %4.%5.%6.%7 %8"_s.arg(date.day(), 2, 10, QChar(u'0'))
      .arg(QLocale().monthName(date.month(), QLocale::ShortFormat).toUpper())
      .arg(date.year(), 2, 10, QChar(u'0'))
      .arg(hour, 2, 10, QChar(u'0'))
      .arg(time.minute(), 2, 10, QChar(u'0'))
      .arg(time.second(), 2, 10, QChar(u'0'))
      .arg(time.msec(), 3, 10, QChar(u'0'))
      .arg(time.hour() < 12 ? u"AM"_s : u"PM"_s);
}

void TDataConverterFDOra::DateTimeToParam(TDSWParam& param, const QDateTime& value) const {
  param.SetAsDateTime(value);
  param.SetAsString(DateTimeToTimeStampString(value));
}

}  // namespace qvpsync
