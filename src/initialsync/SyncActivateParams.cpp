/*
 * Names the Sync Activate action and adds a blank-title check to the base settings validation.
 */
#include "initialsync/SyncActivateParams.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QString TSyncActivateParams::GetActionName() const {
  return u"SYNCACTIVATE"_s;
}

bool TSyncActivateParams::SettingsAreValid(QStringList& errors) {
  // Counting from here lets errors the base appends fail the check, while entries already in the
  // list do not.
  const qsizetype before = errors.size();
  TSyncBaseParams::SettingsAreValid(errors);
  if (FDBTitle.isEmpty())
    errors.append(u"Database Title cannot be blank."_s);
  return errors.size() == before;
}

}  // namespace qvpsync
