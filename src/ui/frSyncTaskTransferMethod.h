#pragma once

#include <QList>

#include "ui/frSyncBase.h"

class QButtonGroup;
class QGroupBox;
class QRadioButton;
class QVBoxLayout;

namespace qvpsync {

// "Delivery Method": one choice per delivery method the wizard offers; the choice is written to
// the navigation controller's delivery choice, which decides the next page.
class TfrSyncTaskTransferMethod : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrSyncTaskTransferMethod(IDialogService& dialogs, QWidget* parent = nullptr);
  void ApplySetup(const TPageSetup& setup) override;
  QStringList Summarize() const override;

protected:
  void ClearControls() override;
  void DoLoad() override;
  void DoStore() override;
  void ValidateFields(QList<TFieldError>& errors) override;

private:
  void Rebuild();

  TDeliveryChoice* FDelivery = nullptr;
  QGroupBox* FGroup;
  QVBoxLayout* FChoices;
  QButtonGroup* FButtons;
  QList<QRadioButton*> FRadios;
};

}  // namespace qvpsync
