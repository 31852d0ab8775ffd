/*
 * Gives the parameter holder a constant action name, whatever objects it references.
 */
#include "framework/ProcessParams.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QString TProcessParams::GetActionName() const {
  return u"PROCESSPARAMS"_s;
}

}  // namespace qvpsync
