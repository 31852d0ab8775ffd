/*
 * Pins TZ to the system zone file when it is unset, so the C library reads it only once.
 */
#include "platform/LocalTimeZone.h"

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace qvpsync {

bool PinLocalTimeZone() {
  if (qEnvironmentVariableIsSet("TZ")) {
    return false;
  }
  qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
  tzset();
  return true;
}

}  // namespace qvpsync
