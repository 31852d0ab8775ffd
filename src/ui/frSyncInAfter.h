#pragma once

#include "ui/frSyncBase.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qvpsync {

// "After Sync In Options": what happens to a sync file once Sync In applied it. Edits a
// TSyncInParams.
class TfrSyncInAfter : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrSyncInAfter(IDialogService& dialogs, QWidget* parent = nullptr);
  QStringList Summarize() const override;

protected:
  void ClearControls() override;
  void DoLoad() override;
  void DoStore() override;
  void AdjustItemErrors(QList<TFieldError>& errors) override;
  bool AcceptsSyncItem(TCustomSync* item) const override;

private:
  void UpdateEnabled();

  QRadioButton* FDoNothing;
  QRadioButton* FDelete;
  QRadioButton* FRename;
  QRadioButton* FMove;
  QLineEdit* FExtension;
  QLineEdit* FDirectory;
  QPushButton* FBrowse;
};

}  // namespace qvpsync
