/*
 * Lets the user pick the receiver of a Sync Out file. InitControls lists the database's partners
 * without the "CC Data Allowed" column, and adds receivers expected by the scheduled task that are
 * not listed yet. From a primary or a database without identity, the first choice reads "All Copy
 * Databases" and the list is offered. From a copy, the first choice shows the single partner's
 * name and the list is hidden. Each row keeps its GUID number under GuidNoRole, which DoLoad
 * matches against the params and DoStore writes back.
 */
#include "ui/frSyncOutAgency.h"

#include <QButtonGroup>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Databases/SyncBaseDB.h"
#include "base/SyncLists.h"
#include "desktop/DatabaseView.h"
#include "syncout/SyncOutParams.h"
#include "tasks/TaskNavController.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Role under which each row's column 0 holds its GUID number as an int.
constexpr int GuidNoRole = Qt::UserRole;

// The receiver page lists every partner column but "CC Data Allowed".
QStringList ReceiverColumns() {
  QStringList columns = PartnerColumns();
  // The header must drop the same column that InitControls removes from each row, or the cells
  // would shift under the wrong headings.
  columns.removeAll(u"CC Data Allowed"_s);
  return columns;
}

}  // namespace

TfrSyncOutAgency::TfrSyncOutAgency(IDialogService& dialogs, QWidget* parent)
    : TfrSyncBase(dialogs, parent) {
  setObjectName(u"frSyncOutAgency"_s);
  FPrompt = new QLabel(
      u"Select the agency database to which you want to generate a Sync Out file"_s + u':', this);
  FPrompt->setWordWrap(true);
  FFirst = new QRadioButton(this);
  FFirst->setObjectName(u"rbFirstChoice"_s);
  FSpecific = new QRadioButton(u"A Specific Database"_s, this);
  FSpecific->setObjectName(u"rbSpecificDatabase"_s);
  auto* group = new QButtonGroup(this);
  group->addButton(FFirst);
  group->addButton(FSpecific);
  FList = new QTreeWidget(this);
  FList->setObjectName(u"lvReceivers"_s);
  FList->setRootIsDecorated(false);
  FList->setHeaderLabels(ReceiverColumns());
  FList->setAllColumnsShowFocus(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FPrompt);
  layout->addWidget(FFirst);
  layout->addWidget(FSpecific);
  layout->addWidget(FList, 1);
  // Takes the room of a hidden list, so the choices stay at the top.
  layout->addStretch(0);
  for (QRadioButton* radio : {FFirst, FSpecific})
    connect(radio, &QRadioButton::toggled, this, [this] {
      UpdateEnabled();
      SetSettingsModified(true);
    });
  connect(FList, &QTreeWidget::currentItemChanged, this, [this] { SetSettingsModified(true); });
}

bool TfrSyncOutAgency::AcceptsSyncItem(TCustomSync* item) const {
  return dynamic_cast<TSyncOutParams*>(item) != nullptr;
}

void TfrSyncOutAgency::ApplySetup(const TPageSetup& setup) {
  TfrSyncBase::ApplySetup(setup);
  FDB = setup.Database;
  // Cleared first so a second setup does not pile up receivers; without a task no receivers are
  // expected.
  FExpected.clear();
  if (setup.Task)
    for (const TExpectedReceiver& receiver : setup.Task->ExpectedReceivers)
      FExpected.append({receiver.GuidNo, receiver.Name});
}

bool TfrSyncOutAgency::IsPrimaryOrUnidentified() const {
  // A missing database or own identity counts as primary, which gives the "All Copy Databases"
  // choice.
  return !FDB || !FDB->MyGUIDInfo() || FDB->MyGUIDInfo()->IsPrimary();
}

void TfrSyncOutAgency::ClearControls() {
  FList->clear();
  // Leaves neither option chosen, so ValidateFields asks for one unless DoLoad picks it.
  FFirst->setChecked(false);
  FSpecific->setChecked(false);
}

void TfrSyncOutAgency::InitControls() {
  if (!FDB)
    return;
  const QStringList columns = PartnerColumns();
  const qsizetype ccColumn = columns.indexOf(u"CC Data Allowed"_s);
  for (const TSyncGuidItem* item : PartnerIdentities(*FDB)) {
    QStringList row = PartnerRow(*item);
    // Removes the same index that ReceiverColumns dropped from the header.
    row.removeAt(ccColumn);
    auto* entry = new QTreeWidgetItem(FList, row);
    entry->setData(0, GuidNoRole, item->GuidNo());
  }
  for (const auto& [guidNo, name] : FExpected) {
    // Numbers 0 and 1 are never added, and an expected receiver already among the partners is not
    // listed twice.
    bool listed = guidNo <= 1;
    for (int i = 0; i < FList->topLevelItemCount(); ++i)
      listed = listed || FList->topLevelItem(i)->data(0, GuidNoRole).toInt() == guidNo;
    if (listed)
      continue;
    // Fills the four leading columns: number, name, an empty third column and "No".
    auto* entry = new QTreeWidgetItem(FList, {QString::number(guidNo), name, QString(), u"No"_s});
    entry->setData(0, GuidNoRole, guidNo);
  }
  for (int i = 0; i < FList->columnCount(); ++i)
    FList->resizeColumnToContents(i);
  const bool primary = IsPrimaryOrUnidentified();
  const int rows = FList->topLevelItemCount();
  if (primary) {
    FFirst->setText(u"All Copy Databases"_s);
    // The specific choice appears only when there is at least one row to pick.
    FList->setVisible(rows > 0);
    FSpecific->setVisible(rows > 0);
  } else {
    // From a copy with exactly one partner, the first choice is named after it (column 1). With
    // zero or several partners it has no caption.
    FFirst->setText(rows == 1 ? FList->topLevelItem(0)->text(1) : QString());
    FList->setVisible(false);
    FSpecific->setVisible(false);
  }
  UpdateEnabled();
}

void TfrSyncOutAgency::UpdateEnabled() {
  FList->setEnabled(FSpecific->isChecked());
}

int TfrSyncOutAgency::FocusedGuidNo() const {
  const QTreeWidgetItem* current = FList->currentItem();
  // -1 marks no current row; DoStore treats any value up to 0 as no receiver.
  return current ? current->data(0, GuidNoRole).toInt() : -1;
}

void TfrSyncOutAgency::DoLoad() {
  if (!SyncItem())
    return;
  const auto& params = *static_cast<TSyncOutParams*>(SyncItem());
  FFirst->setChecked(true);
  // The first choice is the default. A stored receiver switches to the specific choice only when
  // the params do not target all databases and the list has other than one row. If several rows
  // match, the last one becomes current.
  if (params.ToGUIDNo() && !params.SyncToAllExternalDBs() && FList->topLevelItemCount() != 1) {
    for (int i = 0; i < FList->topLevelItemCount(); ++i)
      if (FList->topLevelItem(i)->data(0, GuidNoRole).toInt() == *params.ToGUIDNo()) {
        FList->setCurrentItem(FList->topLevelItem(i));
        FSpecific->setChecked(true);
      }
  }
  UpdateEnabled();
}

void TfrSyncOutAgency::DoStore() {
  auto& params = *static_cast<TSyncOutParams*>(SyncItem());
  // Every store sets the date-and-log-number file naming method.
  params.SetFileNameGenMethod(TSyncOutFileNameGen::sofnCreateDateLogNo);
  if (FFirst->isChecked()) {
    // The first choice targets all databases from a primary, the single partner's number from a
    // copy with one partner, and an empty GUID otherwise.
    if (IsPrimaryOrUnidentified())
      params.SetToGUID(QString::fromUtf16(TSyncOutParams::AllGUIDs));
    else if (FList->topLevelItemCount() == 1)
      params.SetToGUIDNo(FList->topLevelItem(0)->data(0, GuidNoRole).toInt());
    else
      params.SetToGUID(QString());
  } else if (FSpecific->isChecked()) {
    // A specific choice without a positive GUID number stores an empty GUID.
    if (FocusedGuidNo() > 0)
      params.SetToGUIDNo(FocusedGuidNo());
    else
      params.SetToGUID(QString());
  }
}

void TfrSyncOutAgency::ValidateFields(QList<TFieldError>& errors) {
  // Requires one of the two options, and for the specific option a current row.
  if (!FFirst->isChecked() && !FSpecific->isChecked())
    errors.append({u"Please Select An Option"_s, FFirst});
  else if (FSpecific->isChecked() && !FList->currentItem())
    errors.append({u"Please select a database."_s, FList});
}

QStringList TfrSyncOutAgency::Summarize() const {
  QStringList lines{u"Agency Database to Synchronize With"_s};
  if (FFirst->isChecked())
    lines << SummaryLine(FFirst->text());
  if (FSpecific->isChecked()) {
    lines << SummaryLine(FSpecific->text());
    // Column 1 is the database name and column 2 its GUID.
    if (const QTreeWidgetItem* current = FList->currentItem())
      lines << SummaryLine(u"DATABASE"_s, current->text(1))
            << SummaryLine(u"GUID"_s, current->text(2));
  }
  return lines;
}

}  // namespace qvpsync
