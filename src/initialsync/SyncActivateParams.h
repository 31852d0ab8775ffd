#pragma once

#include <QString>

#include "framework/SyncBaseParams.h"

namespace qvpsync {

class TSyncCmdParams;

// Settings of Sync Activate: the title the database gets in its new group.
class TSyncActivateParams : public TSyncBaseParams {
public:
  using TSyncBaseParams::TSyncBaseParams;
  QString GetActionName() const override;

  // Stored upper-cased and trimmed.
  const QString& DBTitle() const { return FDBTitle; }
  void SetDBTitle(const QString& value) { FDBTitle = value.trimmed().toUpper(); }

  // "Database Title cannot be blank." when DBTitle is empty.
  bool SettingsAreValid(QStringList& errors) override;

private:
  QString FDBTitle;
};

// The command-line keys of Sync Activate (CVOFF, BUFFERSIZE, DBTITLE) applied to a
// TSyncActivateParams. Throws EConvertError like the key readers.
void ReadActivateCmdKeys(TCustomSync& object, const TSyncCmdParams& params);

}  // namespace qvpsync
