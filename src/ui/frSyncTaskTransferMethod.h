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
  // A page of the same form for another choice: the group's title, the line above it, the prefix
  // of the choices' object names and the error when nothing is chosen.
  TfrSyncTaskTransferMethod(IDialogService& dialogs, QWidget* parent, const QString& groupTitle,
                            const QString& hint, QString namePrefix, QString noneChosen);
  // The choice stored last (empty before).
  QString Chosen() const;
  void ClearControls() override;
  void DoLoad() override;
  void DoStore() override;
  void ValidateFields(QList<TFieldError>& errors) override;

private:
  void Rebuild();

  TDeliveryChoice* FDelivery = nullptr;
  QString FNamePrefix;
  QString FNoneChosen;
  QGroupBox* FGroup;
  QVBoxLayout* FChoices;
  QButtonGroup* FButtons;
  QList<QRadioButton*> FRadios;
};

}  // namespace qvpsync
