#include "initialsync/SyncActivateParams.h"

#include "startup/CmdLineHelpers.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QString TSyncActivateParams::GetActionName() const { return u"SYNCACTIVATE"_s; }

bool TSyncActivateParams::SettingsAreValid(QStringList& errors) {
  const qsizetype before = errors.size();
  TSyncBaseParams::SettingsAreValid(errors);
  if (FDBTitle.isEmpty())
    errors.append(u"Database Title cannot be blank."_s);
  return errors.size() == before;
}

void ReadActivateCmdKeys(TCustomSync& object, const TSyncCmdParams& params) {
  auto& syncParams = static_cast<TSyncActivateParams&>(object);
  TSyncActivateKeySettings settings;
  static_cast<TSyncBaseParamsKeySettings&>(settings) = BaseParamsKeySettingsOf(syncParams);
  settings.DBTitle = syncParams.DBTitle();
  ReadOperationKeys(settings, params);
  ApplyBaseParamsKeySettings(syncParams, settings);
  syncParams.SetDBTitle(settings.DBTitle);
}

}  // namespace qvpsync
