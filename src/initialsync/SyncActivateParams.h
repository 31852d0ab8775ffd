#pragma once

#include <QString>

#include "framework/SyncBaseParams.h"

namespace qvpsync {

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

}  // namespace qvpsync
