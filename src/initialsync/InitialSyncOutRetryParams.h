#pragma once

#include <QString>

#include "framework/SyncBaseParams.h"

namespace qvpsync {

// Settings of the retry of Initial Sync Out: the initial sync file to send again (FileNameDir).
class TInitialSyncOutRetryParams : public TSyncBaseParams {
public:
  using TSyncBaseParams::TSyncBaseParams;
  QString GetActionName() const override;  // "INITIALSYNCOUTRETRY"

  // Valid only when FileNameDir names an existing file: "File \"%1\" does not exist.".
  bool SettingsAreValid(QStringList& errors) override;
};

}  // namespace qvpsync
