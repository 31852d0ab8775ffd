#pragma once

#include <QDateTime>
#include <QString>

#include "Databases/DataAccess/FieldTypes.h"

namespace qvpsync {

class TDSWParam;

// How date-time values travel as parameters: the one rule in which the database kinds differ at
// the dataset level.
class TDataConverter {
public:
  TDataConverter() = default;
  TDataConverter(const TDataConverter&) = delete;
  TDataConverter& operator=(const TDataConverter&) = delete;
  virtual ~TDataConverter() = default;

  // InterBase: the program's short date and long time format of the current locale.
  virtual QString DateTimeToTimeStampString(const QDateTime& value) const;
  // InterBase: AsDateTime.
  virtual void DateTimeToParam(TDSWParam& param, const QDateTime& value) const;
  // InterBase: ftDateTime.
  virtual TFieldType DateTimeFieldTypeUsed() const { return TFieldType::ftDateTime; }
};

class TDataConverterFD : public TDataConverter {};

// Oracle: date-times travel as text "09-DEC-2026 02.05.07.123 PM" (upper-cased short month name
// of the current locale).
class TDataConverterFDOra : public TDataConverter {
public:
  QString DateTimeToTimeStampString(const QDateTime& value) const override;
  // AsDateTime, then overwritten with AsString = the timestamp text.
  void DateTimeToParam(TDSWParam& param, const QDateTime& value) const override;
  TFieldType DateTimeFieldTypeUsed() const override { return TFieldType::ftString; }
};

}  // namespace qvpsync
