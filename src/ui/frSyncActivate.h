#pragma once

#include "ui/frSyncBase.h"

class QCheckBox;
class QLineEdit;

namespace qvpsync {

// Sync Activate's page: the name the database takes in its new group ("My Database Name") and
// whether an Initial Sync Out follows at once. Edits the activation parameters; the choice goes
// to the wizard (TPageSetup::Option), which makes the parameters of the chosen run.
class TfrSyncActivate : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrSyncActivate(IDialogService& dialogs, QWidget* parent = nullptr);
  void ApplySetup(const TPageSetup& setup) override;
  QStringList Summarize() const override;

protected:
  void ClearControls() override;
  void DoLoad() override;
  void DoStore() override;
  void AdjustItemErrors(QList<TFieldError>& errors) override;
  bool AcceptsSyncItem(TCustomSync* item) const override;

private:
  QLineEdit* FTitle;
  QCheckBox* FFollow;
  bool* FOption = nullptr;
};

}  // namespace qvpsync
