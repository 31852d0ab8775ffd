#include "platform/LocalTimeZone.h"

#include <ctime>

#include <QByteArray>
#include <QtGlobal>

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
