/*
 * Returns the one fixed title that windows and message boxes share.
 */
#include "ui/AppTitle.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QString ApplicationTitle() {
  return u"Quorvex Synchronization"_s;
}

}  // namespace qvpsync
