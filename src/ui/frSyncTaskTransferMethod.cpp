/*
 * Builds a page of mutually exclusive radio buttons from the option list of a delivery choice
 * given by the page setup, and writes the checked option's text back into that choice. ApplySetup
 * takes the choice and rebuilds the buttons. DoLoad checks the button whose text equals the stored
 * choice. ValidateFields stores only when some button is checked and otherwise reports the page's
 * no-choice error. The protected constructor lets a derived page reuse this form with its own
 * title, hint, name prefix and error text.
 */
#include "ui/frSyncTaskTransferMethod.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "base/FormatMsg.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TfrSyncTaskTransferMethod::TfrSyncTaskTransferMethod(IDialogService& dialogs, QWidget* parent)
    : TfrSyncTaskTransferMethod(dialogs, parent, u"Delivery Method"_s,
                                u"How do the sync files travel?"_s, u"rbMethod"_s,
                                u"Please select an item"_s) {}

TfrSyncTaskTransferMethod::TfrSyncTaskTransferMethod(IDialogService& dialogs, QWidget* parent,
                                                     const QString& groupTitle,
                                                     const QString& hint, QString namePrefix,
                                                     QString noneChosen)
    : TfrSyncBase(dialogs, parent),
      FNamePrefix(std::move(namePrefix)),
      FNoneChosen(std::move(noneChosen)),
      FGroup(new QGroupBox(groupTitle, this)),
      FChoices(new QVBoxLayout(FGroup)),
      FButtons(new QButtonGroup(this)) {
  setObjectName(u"frSyncTaskTransferMethod"_s);
  auto* layout = new QVBoxLayout(this);
  auto* hintLabel = new QLabel(hint, this);
  hintLabel->setWordWrap(true);
  layout->addWidget(hintLabel);
  layout->addWidget(FGroup);
  layout->addStretch();
}

void TfrSyncTaskTransferMethod::ApplySetup(const TPageSetup& setup) {
  TfrSyncBase::ApplySetup(setup);
  FDelivery = setup.Delivery;
  Rebuild();
}

// Removes and deletes the previous buttons first, so applying a setup again leaves no stale
// choices; without a delivery choice the group stays empty.
void TfrSyncTaskTransferMethod::Rebuild() {
  for (QRadioButton* radio : FRadios) {
    FButtons->removeButton(radio);
    delete radio;
  }
  FRadios.clear();
  if (!FDelivery)
    return;
  for (const QString& option : FDelivery->Options) {
    auto* radio = new QRadioButton(option, FGroup);
    // Object name is the prefix plus the option with its spaces removed, e.g. prefix "rbMethod"
    // and option "Shared Folder" give "rbMethodSharedFolder".
    radio->setObjectName(FNamePrefix + QString(option).remove(u' '));
    FChoices->addWidget(radio);
    FButtons->addButton(radio);
    FRadios.append(radio);
    // Every toggle marks the settings modified, including the unchecking of the previously checked
    // button.
    connect(radio, &QRadioButton::toggled, this, [this] { SetSettingsModified(true); });
  }
}

void TfrSyncTaskTransferMethod::ClearControls() {
  // An exclusive button group will not let its checked button be unchecked, so exclusivity is
  // turned off while all buttons are cleared and then restored.
  FButtons->setExclusive(false);
  for (QRadioButton* radio : FRadios)
    radio->setChecked(false);
  FButtons->setExclusive(true);
}

void TfrSyncTaskTransferMethod::DoLoad() {
  if (!FDelivery)
    return;
  for (QRadioButton* radio : FRadios)
    radio->setChecked(radio->text() == FDelivery->Chosen);
}

void TfrSyncTaskTransferMethod::DoStore() {
  if (!FDelivery)
    return;
  for (QRadioButton* radio : FRadios)
    if (radio->isChecked())
      FDelivery->Chosen = radio->text();
}

void TfrSyncTaskTransferMethod::ValidateFields(QList<TFieldError>& errors) {
  // The choice is written to the delivery choice only here, once a checked button is found.
  for (QRadioButton* radio : FRadios)
    if (radio->isChecked()) {
      DoStore();
      return;
    }
  // The error points at the first button, or at no control when there are no options.
  errors.append({FNoneChosen, FRadios.isEmpty() ? nullptr : FRadios.first()});
}

QString TfrSyncTaskTransferMethod::Chosen() const {
  return FDelivery ? FDelivery->Chosen : QString();
}

QStringList TfrSyncTaskTransferMethod::Summarize() const {
  return {FGroup->title(), SummaryLine(FDelivery ? FDelivery->Chosen : QString())};
}

}  // namespace qvpsync
