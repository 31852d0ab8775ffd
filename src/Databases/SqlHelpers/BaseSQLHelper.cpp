/*
 * Static text builders shared by the SQL helpers. None touches a database; each only builds
 * statement text from its arguments.
 */
#include "Databases/SqlHelpers/BaseSQLHelper.h"

#include "base/Exception.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

TBaseSQLHelper::TBaseSQLHelper(TCustomSync* aParent) : TCustomSync(aParent) {}

QString TBaseSQLHelper::GetActionName() const {
  return u"SQLHELPER"_s;
}

QString TBaseSQLHelper::QuotedStr(const QString& text) {
  QString doubled = text;
  doubled.replace(u'\'', u"''"_s);
  return u'\'' + doubled + u'\'';
}

// An empty list gives an empty string.
QString TBaseSQLHelper::JoinNumbers(const QList<int>& numbers) {
  QStringList texts;
  texts.reserve(numbers.size());
  for (int number : numbers)
    texts << QString::number(number);
  return texts.join(u',');
}

void TBaseSQLHelper::CheckKeyCount(int count) {
  // Example: 0 or 4 throws, while 1 to 3 return quietly.
  if (count < 1 || count > 3) {
    throw EDeveloperException(
        u"Cannot create SQL statement.  Key count %1 is outside 1..3."_s.arg(count));
  }
}

// The alias is prefixed as given, so it carries its own dot: "UR." gives
// "UR.AGENCY_LINKNO=:AGENCY_LINKNO".
QString TBaseSQLHelper::Agency(const QString& alias) {
  return u"%1AGENCY_LINKNO=:AGENCY_LINKNO"_s.arg(alias);
}

QStringList TBaseSQLHelper::InsertStatement(const QString& table, const QStringList& columns,
                                            const QHash<QString, QString>& values) {
  QStringList texts;
  texts.reserve(columns.size());
  for (const QString& column : columns)
    texts << values.value(column, u':' + column);
  return QStringList{u"INSERT INTO %1 (%2)"_s.arg(table, columns.join(u", "_s)),
                     u"VALUES (%1)"_s.arg(texts.join(u", "_s))};
}

}  // namespace qvpsync
