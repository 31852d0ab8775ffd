#include "initialsync/NewDatabaseGUID.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QString NewDatabaseGUID(int guidNo, const QString& title) {
  Q_UNUSED(title);
  // The system generator is seeded by the operating system, which serves at least as well as a
  // clock seed: two databases created in the same millisecond still differ.
  const quint32 random = QRandomGenerator::system()->bounded(1u, 10000u);
  // The braced text form with upper-case digits, as GUIDs are written everywhere else in the
  // group's data (identities are compared in upper case).
  const QString guid =
      QUuid::createUuid().toString(QUuid::WithBraces).toUpper().replace(u' ', u'_');
  const QString text = QString::number(guidNo - 1) + QString::number(random) + u'-' +
                       QDateTime::currentDateTime().toString(u"yyyyMMddhhmmsszzz"_s) + u'-' + guid;
  return text.left(128);
}

}  // namespace qvpsync
