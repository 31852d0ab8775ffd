/*
 * Builds the pages of the Initial Sync Out and Initial Sync In wizards, moves their values between
 * the fields and the sync item (DoLoad, DoStore), checks them and ties the item's errors to
 * fields, and gives their summary lines. TfrInititalSyncOut keeps its new databases as the rows of
 * a QTreeWidget. Its fields edit the row EditedRow picks, and FShowing stops ShowRow's own field
 * changes from being written back into a row. TfrInitialSyncFile is the base of the retry and
 * Initial Sync In pages and calls their ShowFileFacts whenever the file is named.
 * TfrVellInitialSyncOut holds only widgets and hands their values to the controller ApplySetup
 * gave it, for loading, storing and checks.
 */
#include "ui/frInitialSyncOut.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "desktop/DatabaseView.h"
#include "desktop/DialogService.h"
#include "desktop/InitialSyncNavControllers.h"
#include "framework/SyncBaseParams.h"
#include "initialsync/InitialSyncInParams.h"
#include "initialsync/InitialSyncOutParams.h"
#include "initialsync/InitialSyncOutRetryParams.h"
#include "tasks/TaskNavController.h"
#include "tasks/TaskScheduler.h"
#include "transfer/SyncWebService.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// These strings serve as list headers, labels and summary captions. The error texts are both
// appended by ValidateFields and passed to Attach and Translate, so the page's own errors and the
// item's use identical strings.
const QString NameCaption = u"Destination Database Name"_s;
const QString ISOFileCaption = u"Initial Sync Out File Name"_s;
const QString ISIFileCaption = u"Initial Sync In File Name"_s;
const QString NoCCCaption =
    u"Do not allow credit card information to be sent or stored on this database"_s;
const QString NameUnique = u"Destination Database Name must be unique."_s;
const QString FileUnique = u"Destination Database Filename must be unique."_s;
const QString EnterName = u"Please enter a Destination Database Name"_s;
const QString FileBlank = u"Destination Database Filename Cannot Be Blank"_s;
const QString NameInUse =
    u"This destination database name is already in use. Please enter a different name."_s;

// Column indices of FList. ColCC holds YesNo(!excludeCC), so "No" in that column means card data
// is excluded.
enum TColumn { ColName, ColFile, ColCC };

// The exact text TfrInitialSyncFile::AdjustItemErrors attaches, built from the file name as it
// stands now.
QString FileMissing(const QString& path) {
  return FormatMsg(u"File \"%1\" does not exist."_s, path);
}

// An initial sync file chooser: the title, ".tis" and its filter.
TFileChoice InitialSyncFileChoice(const QString& title, const QString& current,
                                  const QString& initialDirectory) {
  // The start path falls back to initialDirectory only when the field is empty. For the title
  // "Initial Sync Out File" the filter reads "Initial Sync Out File (*.tis);;All Files (*.*)".
  TFileChoice choice;
  choice.Title = title;
  choice.StartPath = current.isEmpty() ? initialDirectory : current;
  choice.DefaultSuffix = u"tis"_s;
  choice.Filter = FormatMsg(u"%1 (*.%2);;All Files (*.*)"_s, title, u"tis"_s);
  return choice;
}

// A field with its "..." chooser button beside it, under its caption.
QPushButton* AddFileField(QVBoxLayout* layout, QWidget* page, const QString& caption,
                          QLineEdit* field) {
  // The label is the field's buddy, so its "&" mnemonic focuses the field. The field takes the
  // row's spare width, and the button is returned for the caller to connect.
  auto* label = new QLabel(caption, page);
  label->setBuddy(field);
  auto* browse = new QPushButton(u"..."_s, page);
  browse->setObjectName(u"btnBrowse"_s);
  browse->setToolTip(u"Browse"_s);
  browse->setAccessibleName(u"Browse"_s);
  auto* row = new QHBoxLayout();
  row->addWidget(field, 1);
  row->addWidget(browse);
  layout->addWidget(label);
  layout->addLayout(row);
  return browse;
}

QLabel* WrappedText(const QString& text, QWidget* page) {
  auto* label = new QLabel(text, page);
  label->setObjectName(u"lblExplanation"_s);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// ------------------------------------------------------------------ the new databases

TfrInititalSyncOut::TfrInititalSyncOut(IDialogService& dialogs, QWidget* parent)
    : TfrSyncBase(dialogs, parent),
      FName(new QLineEdit(this)),
      FFileName(new QLineEdit(this)),
      FNoCCData(new QCheckBox(NoCCCaption, this)),
      FAdd(new QPushButton(u"&Add Another Database"_s, this)),
      FRemove(new QPushButton(u"R&emove Database"_s, this)),
      FList(new QTreeWidget(this)) {
  // Object names let the widgets be found by name with findChild.
  setObjectName(u"frInititalSyncOut"_s);
  FName->setObjectName(u"edtDestDatabaseName"_s);
  FFileName->setObjectName(u"edtISOFileName"_s);
  FNoCCData->setObjectName(u"cbNoCCData"_s);
  FAdd->setObjectName(u"btnAddDatabase"_s);
  FRemove->setObjectName(u"btnRemoveDatabase"_s);
  FList->setObjectName(u"lvNewDatabases"_s);
  FList->setRootIsDecorated(false);
  FList->setHeaderLabels({NameCaption, ISOFileCaption, u"CC Data Allowed"_s});
  // With the last section not stretching, the file column alone takes the spare width, while the
  // name and CC columns fit their contents.
  FList->header()->setStretchLastSection(false);
  FList->header()->setSectionResizeMode(ColName, QHeaderView::ResizeToContents);
  FList->header()->setSectionResizeMode(ColFile, QHeaderView::Stretch);
  FList->header()->setSectionResizeMode(ColCC, QHeaderView::ResizeToContents);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WrappedText(
      u"Assign a unique name to the database you are running the Initial Sync Out for.  Make "
      u"sure the name you choose is unique to all other databases you will be synchronizing "
      u"with.  Use something simple that will be easy to identify.  For example, \"Dallas "
      u"Branch\" or \"Sync Copy\" or \"Copy Dallas\" etc."_s,
      this));
  layout->addSpacing(8);
  auto* nameLabel = new QLabel(u"Destination Database Na&me"_s, this);
  nameLabel->setBuddy(FName);
  layout->addWidget(nameLabel);
  layout->addWidget(FName);
  FBrowse = AddFileField(layout, this, u"Initial Sync Out &File Name"_s, FFileName);
  layout->addWidget(FNoCCData);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(FAdd);
  buttons->addWidget(FRemove);
  buttons->addStretch();
  layout->addLayout(buttons);
  layout->addWidget(FList, 1);
  layout->addStretch();

  // textEdited fires only on user edits, not on setText, so ShowRow filling the fields marks
  // nothing modified and proposes no file.
  connect(FName, &QLineEdit::textEdited, this, &TfrInititalSyncOut::NameEdited);
  connect(FFileName, &QLineEdit::textEdited, this, [this] { SetSettingsModified(true); });
  // Leaving either field writes all three values into the edited row.
  for (QLineEdit* field : {FName, FFileName})
    connect(field, &QLineEdit::editingFinished, this, &TfrInititalSyncOut::WriteRow);
  // The checkbox is written to the row at once, since a toggle has no editingFinished.
  connect(FNoCCData, &QCheckBox::toggled, this, [this] {
    WriteRow();
    SetSettingsModified(true);
  });
  connect(FBrowse, &QPushButton::clicked, this, &TfrInititalSyncOut::Browse);
  connect(FAdd, &QPushButton::clicked, this, &TfrInititalSyncOut::AddDatabase);
  connect(FRemove, &QPushButton::clicked, this, &TfrInititalSyncOut::RemoveDatabase);
  connect(FList, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { ShowRow(current); });
}

// Only Initial Sync Out parameters are edited by this page.
bool TfrInititalSyncOut::AcceptsSyncItem(TCustomSync* item) const {
  return dynamic_cast<TInitialSyncOutParams*>(item) != nullptr;
}

void TfrInititalSyncOut::ApplySetup(const TPageSetup& setup) {
  TfrSyncBase::ApplySetup(setup);
  // The database and the reserved name are kept for ValidateFields and AdjustItemErrors.
  FDB = setup.Database;
  FMyDataBaseName = setup.ReservedName;
  // Without the cipher's test value card data cannot be kept apart: the choice is not offered.
  if (FDB && FDB->KordoCipherTest().isEmpty()) {
    // It is unchecked before being disabled. Because ShowRow also tests isEnabled, a disabled box
    // never shows checked, and any row the fields are written into gets "Yes".
    FNoCCData->setChecked(false);
    FNoCCData->setEnabled(false);
    FNoCCData->setVisible(false);
  }
}

int TfrInititalSyncOut::RowCount() const {
  return FList->topLevelItemCount();
}

QTreeWidgetItem* TfrInititalSyncOut::AddRow(const QString& name, const QString& file,
                                            bool excludeCC) {
  // Passing FList as parent appends the item as a top-level row. The CC column stores the inverse
  // of excludeCC, and the list's visibility is updated for the new count.
  auto* row = new QTreeWidgetItem(FList, {name, file, YesNo(!excludeCC)});
  UpdateListShown();
  return row;
}

// While the list is hidden with one row, there may be no current item. The fallback then picks
// that row, and nullptr comes back only when the list is empty.
QTreeWidgetItem* TfrInititalSyncOut::EditedRow() const {
  if (QTreeWidgetItem* current = FList->currentItem())
    return current;
  const int count = FList->topLevelItemCount();
  return count ? FList->topLevelItem(count - 1) : nullptr;
}

void TfrInititalSyncOut::WriteRow() {
  // While ShowRow or ClearControls fills the fields, editingFinished or toggled would otherwise
  // write half-shown values into a row.
  if (FShowing)
    return;
  QTreeWidgetItem* row = EditedRow();
  if (!row)
    return;
  // Name and file are stored trimmed. The CC column gets "No" when the box is checked.
  row->setText(ColName, FName->text().trimmed());
  row->setText(ColFile, FFileName->text().trimmed());
  row->setText(ColCC, YesNo(!FNoCCData->isChecked()));
}

void TfrInititalSyncOut::ShowRow(QTreeWidgetItem* row) {
  // A null row leaves the fields as they are.
  if (!row)
    return;
  FShowing = true;
  FName->setText(row->text(ColName));
  FFileName->setText(row->text(ColFile));
  // "No" means excluded, hence checked. A disabled box stays unchecked whatever the row says.
  FNoCCData->setChecked(FNoCCData->isEnabled() && row->text(ColCC) == u"No"_s);
  FShowing = false;
}

void TfrInititalSyncOut::NameEdited(const QString& name) {
  SetSettingsModified(true);
  // Only a non-blank name proposes a file, from the name and the current file. The row then
  // receives both values.
  if (!name.trimmed().isEmpty())
    FFileName->setText(ProposedISOFileName(name, FFileName->text()));
  WriteRow();
}

void TfrInititalSyncOut::AddDatabase() {
  // The fields are saved into the row being left first. Making the new row current shows its empty
  // values through currentItemChanged.
  WriteRow();
  QTreeWidgetItem* row = AddRow(QString(), QString(), false);
  FList->setCurrentItem(row);
  FName->setFocus();
  SetSettingsModified(true);
}

void TfrInititalSyncOut::RemoveDatabase() {
  QTreeWidgetItem* row = FList->currentItem();
  // The last remaining row is never removed, and neither is anything when no row is focused. The
  // list therefore keeps at least one row once ClearControls has run.
  if (!row || RowCount() < 2)
    return;
  delete row;
  // The fields show whichever row is current after the delete, or else the last row.
  ShowRow(FList->currentItem() ? FList->currentItem() : EditedRow());
  UpdateListShown();
  SetSettingsModified(true);
}

void TfrInititalSyncOut::UpdateListShown() {
  // With one row, the list and the remove button are hidden, and the fields alone edit that row
  // through EditedRow's fallback.
  const bool several = RowCount() >= 2;
  FList->setVisible(several);
  FRemove->setVisible(several);
}

void TfrInititalSyncOut::Browse() {
  // The save chooser starts at the current file, with no start directory. Cancelling (an empty
  // result) changes nothing.
  const QString chosen = Dialogs().ChooseSaveFile(
      this, InitialSyncFileChoice(u"Initial Sync Out File"_s, FFileName->text().trimmed(),
                                  QString()));
  if (chosen.isEmpty())
    return;
  FFileName->setText(chosen);
  WriteRow();
  SetSettingsModified(true);
}

void TfrInititalSyncOut::ClearControls() {
  FList->clear();
  // The guard keeps setChecked's toggled from writing into a row while the list is empty.
  // Afterwards, one empty row is made current, so a fresh page always has a row to edit.
  FShowing = true;
  FName->clear();
  FFileName->clear();
  FNoCCData->setChecked(false);
  FShowing = false;
  FList->setCurrentItem(AddRow(QString(), QString(), false));
}

void TfrInititalSyncOut::DoLoad() {
  const auto* params = dynamic_cast<TInitialSyncOutParams*>(SyncItem());
  // With no stored databases, the single empty row ClearControls left is kept.
  if (!params || params->NewISODatabases().empty())
    return;
  // Deviation: the entries take the place of the empty row Clear left rather than following it,
  // which would leave a row without name that no check lets pass.
  FList->clear();
  for (const auto& database : params->NewISODatabases())
    AddRow(database->DatabaseName(), database->ISOFileName(), database->ExcludeCCData());
  // The first row is made current and explicitly shown, so the fields hold its values.
  FList->setCurrentItem(FList->topLevelItem(0));
  ShowRow(FList->currentItem());
}

void TfrInititalSyncOut::DoStore() {
  // Writing first carries edits whose editingFinished has not fired into the row before the rows
  // are copied out.
  WriteRow();
  auto* params = dynamic_cast<TInitialSyncOutParams*>(SyncItem());
  if (!params)
    return;
  // The stored list is replaced in full by the rows in their order. Exclusion is read back from
  // the "No" text.
  params->NewISODatabases().clear();
  for (int i = 0; i < RowCount(); ++i) {
    const QTreeWidgetItem* row = FList->topLevelItem(i);
    params->AddNewISODatabase(row->text(ColName), row->text(ColFile),
                              row->text(ColCC) == u"No"_s);
  }
}

void TfrInititalSyncOut::Focus(int row, QWidget* field) {
  // An out-of-range row only focuses the field, and a null field only selects the row.
  if (row >= 0 && row < RowCount())
    FList->setCurrentItem(FList->topLevelItem(row));
  if (field)
    field->setFocus();
}

// The checks run in order: the reserved name, then blank names, then blank files, then duplicate
// files, then duplicate names. The first failure makes its row current, so the fields show it, and
// only that one error is added. Example: rows "Dallas"/"a.tis" and "dallas"/"b.tis" pass the first
// three checks and stop at NameUnique on row 1, since names compare case-insensitively.
void TfrInititalSyncOut::ValidateFields(QList<TFieldError>& errors) {
  WriteRow();
  const int count = RowCount();
  auto text = [this](int row, TColumn column) { return FList->topLevelItem(row)->text(column); };
  auto fail = [&](int row, const QString& message, QLineEdit* field) {
    Focus(row, nullptr);
    errors.append({message, field});
  };
  // The reserved-name check applies only when a reserved name was set.
  for (int row = 0; row < count; ++row)
    if (text(row, ColName).compare(FMyDataBaseName, Qt::CaseInsensitive) == 0 &&
        !FMyDataBaseName.isEmpty())
      return fail(row, NameUnique, FName);
  for (int row = 0; row < count; ++row)
    if (text(row, ColName).isEmpty())
      return fail(row, EnterName, FName);
  for (int row = 0; row < count; ++row)
    if (text(row, ColFile).isEmpty())
      return fail(row, FileBlank, FFileName);
  // Each tuple pairs a column with its message and field. Files are checked before names, so two
  // rows equal in both report FileUnique.
  for (const auto& [column, message, field] :
       {std::tuple{ColFile, FileUnique, FFileName}, std::tuple{ColName, NameUnique, FName}})
    for (int row = 1; row < count; ++row)
      for (int earlier = 0; earlier < row; ++earlier)
        if (text(row, column).compare(text(earlier, column), Qt::CaseInsensitive) == 0)
          return fail(row, message, field);
}

void TfrInititalSyncOut::AdjustItemErrors(QList<TFieldError>& errors) {
  // Errors from the item's own check are tied to this page's fields here. The two blank-name texts
  // go to Translate with EnterName, and the others to Attach with the field they concern.
  Translate(errors, u"No New Initial Sync Out databases have been added."_s, EnterName, FName);
  Translate(errors, u"Destination Database Name Cannot Be Blank"_s, EnterName, FName);
  Attach(errors, FileBlank, FFileName);
  Attach(errors, NameUnique, FName);
  Attach(errors, FileUnique, FFileName);
  Attach(errors, u"Destination Database Name is My Database Name"_s, FName);
  for (const TFieldError& error : errors)
    if (error.Text == NameInUse) {
      const auto* params = dynamic_cast<TInitialSyncOutParams*>(SyncItem());
      if (FDB && params)
        Focus(NewDatabaseNameInUse(*FDB, params->NewISODatabases()), nullptr);
    }
  Attach(errors, NameInUse, FName);
}

QStringList TfrInititalSyncOut::Summarize() const {
  const int count = RowCount();
  // The heading is singular for one row. Example: two rows give "** For Databases", then name and
  // file lines, an empty line, and the second row's name and file lines.
  QStringList lines{FormatMsg(u"** %1"_s, count < 2 ? u"For Database"_s : u"For Databases"_s)};
  for (int i = 0; i < count; ++i) {
    const QTreeWidgetItem* row = FList->topLevelItem(i);
    if (i > 0)
      lines.append(QString());
    // Names are summarized in upper case. The card-data line appears only for rows marked "No".
    lines << SummaryLine(NameCaption, row->text(ColName).toUpper())
          << SummaryLine(ISOFileCaption, row->text(ColFile));
    if (row->text(ColCC) == u"No"_s)
      lines << SummaryLine(NoCCCaption);
  }
  return lines;
}

// ------------------------------------------------------------------ the first choice

TfrInitialSyncOutOptions::TfrInitialSyncOutOptions(IDialogService& dialogs, QWidget* parent)
    : TfrSyncTaskTransferMethod(dialogs, parent, u"Please Select An Option"_s,
                                u"An Initial Sync Out file has not reached the database it was "
                                u"made for. You can make new ones or send that file again."_s,
                                u"rbOption"_s, u"Please Select An Option"_s) {
  // The heading, the explanation and the option prefix are passed to the base, so only the object
  // name is set here.
  setObjectName(u"frInitialSyncOutOptions"_s);
}

QStringList TfrInitialSyncOutOptions::Summarize() const {
  // One line: the chosen option.
  return {FormatMsg(u"** %1"_s, Chosen())};
}

// ------------------------------------------------------------------ the server password

TfrServerPwd::TfrServerPwd(IDialogService& dialogs, QWidget* parent)
    : TfrSyncBase(dialogs, parent), FPassword(new QLineEdit(this)), FConfirm(new QLineEdit(this)) {
  setObjectName(u"frServerPwd"_s);
  FPassword->setObjectName(u"edtPassword"_s);
  FConfirm->setObjectName(u"edtConfirmPassword"_s);
  // Both fields are masked, and user edits mark the page modified.
  for (QLineEdit* field : {FPassword, FConfirm}) {
    field->setEchoMode(QLineEdit::Password);
    connect(field, &QLineEdit::textEdited, this, [this] { SetSettingsModified(true); });
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WrappedText(
      u"In order to perform the Initial Sync Out, you need to provide the InterBase Server "
      u"SYSDBA password.\n\nNote:  This password might not be the same as the \"database\" "
      u"password used to login to Sync."_s,
      this));
  layout->addSpacing(8);
  auto* form = new QGridLayout();
  auto* passwordLabel = new QLabel(u"Pass&word"_s, this);
  passwordLabel->setBuddy(FPassword);
  auto* confirmLabel = new QLabel(u"Con&firm Password"_s, this);
  confirmLabel->setBuddy(FConfirm);
  form->addWidget(passwordLabel, 0, 0);
  form->addWidget(FPassword, 0, 1);
  form->addWidget(confirmLabel, 1, 0);
  form->addWidget(FConfirm, 1, 1);
  form->setColumnStretch(1, 1);
  layout->addLayout(form);
  layout->addStretch();
}

bool TfrServerPwd::AcceptsSyncItem(TCustomSync* item) const {
  // This page edits the database object itself, not a parameters item.
  return dynamic_cast<TSyncBaseDB*>(item) != nullptr;
}

void TfrServerPwd::ClearControls() {
  FPassword->clear();
  FConfirm->clear();
}

void TfrServerPwd::DoLoad() {
  if (const auto* db = dynamic_cast<TSyncBaseDB*>(SyncItem())) {
    // Both fields get the stored password, so an unchanged password passes the confirmation check.
    FPassword->setText(db->StoredServerPassword());
    FConfirm->setText(db->StoredServerPassword());
  }
}

void TfrServerPwd::DoStore() {
  // Only the password is stored. The confirmation serves the checks alone.
  if (auto* db = dynamic_cast<TSyncBaseDB*>(SyncItem()))
    db->SetServerPassword(FPassword->text());
}

void TfrServerPwd::ValidateFields(QList<TFieldError>& errors) {
  // Only the first failing check is reported. The blank tests trim, so "   " counts as blank, but
  // the equality test compares the texts as typed.
  if (FPassword->text().trimmed().isEmpty())
    errors.append({u"Password cannot be blank."_s, FPassword});
  else if (FConfirm->text().trimmed().isEmpty())
    errors.append({u"Confirm Password cannot be blank."_s, FConfirm});
  else if (FPassword->text() != FConfirm->text())
    errors.append({u"Confirm Password does not equal Password."_s, FConfirm});
}

void TfrServerPwd::AdjustItemErrors(QList<TFieldError>& errors) {
  // The item's invalid-password error is placed at the password field.
  Attach(errors, u"Server Passwordt is invalid."_s, FPassword);
}

// ------------------------------------------------------------------ a page naming one file

TfrInitialSyncFile::TfrInitialSyncFile(IDialogService& dialogs, QWidget* parent,
                                       const QString& text, const QString& caption,
                                       QString chooserTitle)
    : TfrSyncBase(dialogs, parent),
      FChooserTitle(std::move(chooserTitle)),
      FColumn(new QVBoxLayout(this)),
      FFileName(new QLineEdit(this)) {
  // FColumn is this page's layout, created in the initializer list, and derived constructors
  // append their widgets below the field.
  FColumn->addWidget(WrappedText(text, this));
  FColumn->addSpacing(8);
  QPushButton* browse = AddFileField(FColumn, this, caption, FFileName);
  connect(FFileName, &QLineEdit::textEdited, this, [this] { SetSettingsModified(true); });
  // Facts refresh only when editing finishes or a file is chosen, not on every keystroke.
  connect(FFileName, &QLineEdit::editingFinished, this, [this] { ShowFileFacts(); });
  connect(browse, &QPushButton::clicked, this, &TfrInitialSyncFile::Browse);
}

void TfrInitialSyncFile::ApplySetup(const TPageSetup& setup) {
  TfrSyncBase::ApplySetup(setup);
  // The open chooser starts here when the field is empty.
  FInitialDirectory = setup.InitialDirectory;
}

QString TfrInitialSyncFile::FileName() const {
  // Every read of the name, for the chooser, storing and messages, is trimmed.
  return FFileName->text().trimmed();
}

void TfrInitialSyncFile::Browse() {
  const QString chosen =
      Dialogs().ChooseOpenFile(this, InitialSyncFileChoice(FChooserTitle, FileName(),
                                                           FInitialDirectory));
  if (chosen.isEmpty())
    return;
  FFileName->setText(chosen);
  ShowFileFacts();
  SetSettingsModified(true);
}

void TfrInitialSyncFile::ClearControls() {
  FFileName->clear();
}

void TfrInitialSyncFile::DoLoad() {
  // When the item is not a parameters object, the field stays as it was, but the facts are still
  // refreshed.
  if (const auto* params = dynamic_cast<TSyncBaseParams*>(SyncItem()))
    FFileName->setText(params->FileNameDir());
  ShowFileFacts();
}

void TfrInitialSyncFile::DoStore() {
  // The trimmed name is stored, and the facts are refreshed for it.
  if (auto* params = dynamic_cast<TSyncBaseParams*>(SyncItem()))
    params->SetFileNameDir(FileName());
  ShowFileFacts();
}

void TfrInitialSyncFile::AdjustItemErrors(QList<TFieldError>& errors) {
  // The message is built from the current name, so it matches only an error reported for that same
  // name.
  Attach(errors, FileMissing(FileName()), FFileName);
}

// ------------------------------------------------------------------ the retry

TfrSyncRetryISO::TfrSyncRetryISO(IDialogService& dialogs, QWidget* parent)
    : TfrInitialSyncFile(dialogs, parent,
                         u"Please select an Initial Sync Out file you wish to retry sending."_s,
                         u"Initial Sync Out &File Name"_s, u"Initial Sync Out File"_s),
      FDestination(new QLineEdit(this)) {
  setObjectName(u"frSyncRetryISO"_s);
  // The inherited field is renamed, so this page and the new-database page share the name
  // edtISOFileName.
  FileField()->setObjectName(u"edtISOFileName"_s);
  FDestination->setObjectName(u"edtDestDatabaseName"_s);
  FDestination->setReadOnly(true);
  // The field is read-only, and ClickFocus keeps it out of the tab order.
  FDestination->setFocusPolicy(Qt::ClickFocus);
  auto* destinationLabel = new QLabel(NameCaption, this);
  destinationLabel->setBuddy(FDestination);
  Column()->addWidget(destinationLabel);
  Column()->addWidget(FDestination);
  Column()->addStretch();
}

bool TfrSyncRetryISO::AcceptsSyncItem(TCustomSync* item) const {
  return dynamic_cast<TInitialSyncOutRetryParams*>(item) != nullptr;
}

void TfrSyncRetryISO::ShowFileFacts() {
  // The destination is the ReceiverAlias the file records. An unreadable file leaves it empty.
  const std::optional<TInitialSyncFileFacts> facts = ReadInitialSyncFileFacts(FileName());
  FDestination->setText(facts ? facts->ReceiverAlias : QString());
}

void TfrSyncRetryISO::ClearControls() {
  TfrInitialSyncFile::ClearControls();
  FDestination->clear();
}

void TfrSyncRetryISO::ValidateFields(QList<TFieldError>&) {
  // The file is judged against this database by the wizard's check; without one the page would
  // let any file pass.
  if (!HasOnValidate())
    throw EDeveloperException(u"OnValidate event required"_s);
}

void TfrSyncRetryISO::AdjustItemErrors(QList<TFieldError>& errors) {
  // The file-missing error is placed first. Then every error beginning with the invalid-file text
  // is moved to the file field as well.
  TfrInitialSyncFile::AdjustItemErrors(errors);
  for (TFieldError& error : errors)
    if (error.Text.startsWith(u"This file is invalid for the following reasons: "_s))
      error.Control = FileField();
}

QStringList TfrSyncRetryISO::Summarize() const {
  // Three lines: the heading, the destination read from the file, and the file.
  return {FormatMsg(u"** %1"_s, u"For Database"_s), SummaryLine(NameCaption, FDestination->text()),
          SummaryLine(ISOFileCaption, FileName())};
}

// ------------------------------------------------------------------ Initial Sync In

TfrInitialSyncIn::TfrInitialSyncIn(IDialogService& dialogs, QWidget* parent)
    : TfrInitialSyncFile(dialogs, parent, u"Please select an Initial Sync In file."_s,
                         u"Initial Sync In &File Name"_s, u"Initial Sync In File"_s),
      FCreated(new QLabel(this)) {
  setObjectName(u"frInitialSyncIn"_s);
  FileField()->setObjectName(u"edtISIFileName"_s);
  FCreated->setObjectName(u"lblDateCreated"_s);
  // The creation label sits below the file field.
  Column()->addWidget(FCreated);
  Column()->addStretch();
}

bool TfrInitialSyncIn::AcceptsSyncItem(TCustomSync* item) const {
  return dynamic_cast<TInitialSyncInParams*>(item) != nullptr;
}

void TfrInitialSyncIn::ShowFileFacts() {
  const std::optional<TInitialSyncFileFacts> facts = ReadInitialSyncFileFacts(FileName());
  // A file without facts or without a valid creation time clears the label.
  if (!facts || !facts->Created.isValid()) {
    FCreated->clear();
    return;
  }
  // Staleness is judged against the current time. The local time is shown in the form "yyyy-MM-dd
  // hh:mm", red when stale and blue otherwise, and the "stale" property records the state without
  // going through the colour.
  const bool stale = IsInitialSyncFileStale(facts->Created, QDateTime::currentDateTime());
  FCreated->setText(FormatMsg(u"Created: %1"_s,
                              facts->Created.toLocalTime().toString(u"yyyy-MM-dd hh:mm"_s)));
  FCreated->setStyleSheet(stale ? u"color: red;"_s : u"color: blue;"_s);
  FCreated->setProperty("stale", stale);
}

void TfrInitialSyncIn::ClearControls() {
  TfrInitialSyncFile::ClearControls();
  FCreated->clear();
}

void TfrInitialSyncIn::AdjustItemErrors(QList<TFieldError>& errors) {
  // The item's blank-name error is turned into this page's wording at the field before the base
  // attaches the file-missing error.
  Translate(errors, u"File Name is blank"_s, u"You must identify the Initial Sync In file."_s,
            FileField());
  TfrInitialSyncFile::AdjustItemErrors(errors);
}

QStringList TfrInitialSyncIn::Summarize() const {
  // Two lines: the heading and the file.
  return {FormatMsg(u"** %1"_s, u"Initial Sync In"_s), SummaryLine(ISIFileCaption, FileName())};
}

// ------------------------------------------------------------------ the sibling edition's page

namespace {

// These captions are shared by the group box or checkbox text and the summary headings.
const QString VellGroupCaption = u"Vell Web Service Settings"_s;
const QString CreateTaskCaption = u"Create Scheduled Task"_s;

// Makes a named field under parent, masked when password is set.
QLineEdit* NamedField(const QString& name, QWidget* parent, bool password = false) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  if (password)
    field->setEchoMode(QLineEdit::Password);
  return field;
}

}  // namespace

TfrVellInitialSyncOut::TfrVellInitialSyncOut(IDialogService& dialogs, QWidget* parent)
    : TfrSyncBase(dialogs, parent),
      FName(NamedField(u"edtDestDatabaseName"_s, this)),
      FFileName(NamedField(u"edtISOFileName"_s, this)) {
  setObjectName(u"frVellInitialSyncOut"_s);
  // Unlike the list page, this page has one database and keeps no rows.
  auto* layout = new QVBoxLayout(this);
  auto* nameLabel = new QLabel(u"Destination Database Na&me"_s, this);
  nameLabel->setBuddy(FName);
  layout->addWidget(nameLabel);
  layout->addWidget(FName);
  QPushButton* browse = AddFileField(layout, this, u"Initial Sync Out &File Name"_s, FFileName);

  // The service fields are children of the group box, laid out by a form inside it.
  auto* service = new QGroupBox(VellGroupCaption, this);
  FURL = NamedField(u"edtURL"_s, service);
  FUserName = NamedField(u"edtUserName"_s, service);
  FPassword = NamedField(u"edtPassword"_s, service, true);
  FConfirm = NamedField(u"edtVerify"_s, service, true);
  auto* serviceForm = new QFormLayout(service);
  serviceForm->addRow(u"&URL"_s, FURL);
  serviceForm->addRow(u"User &Name"_s, FUserName);
  serviceForm->addRow(u"&Password"_s, FPassword);
  serviceForm->addRow(u"&Confirm Password"_s, FConfirm);
  layout->addWidget(service);

  FCreateTask = new QCheckBox(u"Create Scheduled &Task"_s, this);
  FCreateTask->setObjectName(u"cbCreateTask"_s);
  FTaskName = NamedField(u"edtTaskName"_s, this);
  FRunsAs = new QLabel(this);
  FRunsAs->setObjectName(u"lblRunsAs"_s);
  FRunsAs->setWordWrap(true);
  auto* taskForm = new QFormLayout();
  taskForm->addRow(u"Task N&ame"_s, FTaskName);
  layout->addWidget(FCreateTask);
  layout->addLayout(taskForm);
  layout->addWidget(FRunsAs);
  layout->addStretch();

  connect(FName, &QLineEdit::textEdited, this, &TfrVellInitialSyncOut::NameEdited);
  // The name field is left out of this loop because NameEdited marks the page modified itself.
  for (QLineEdit* field : {FFileName, FURL, FUserName, FPassword, FConfirm, FTaskName})
    connect(field, &QLineEdit::textEdited, this, [this] { SetSettingsModified(true); });
  // The task name can be edited only while a task is to be created.
  connect(FCreateTask, &QCheckBox::toggled, this, [this](bool on) {
    FTaskName->setEnabled(on);
    SetSettingsModified(true);
  });
  connect(browse, &QPushButton::clicked, this, &TfrVellInitialSyncOut::Browse);
}

bool TfrVellInitialSyncOut::AcceptsSyncItem(TCustomSync* item) const {
  // This page edits the web-service transfer.
  return dynamic_cast<TSyncWebService*>(item) != nullptr;
}

void TfrVellInitialSyncOut::ApplySetup(const TPageSetup& setup) {
  TfrSyncBase::ApplySetup(setup);
  // FVell may be null. In that case DoLoad, DoStore and ValidateFields do nothing. The label names
  // the current user.
  FVell = setup.Vell;
  FRunsAs->setText(FormatMsg(
      u"The task runs as %1, as if you started it: no account password is asked. Its passwords "
      u"are kept in its secrets file, which only you can read."_s,
      CurrentUserName()));
}

void TfrVellInitialSyncOut::ClearControls() {
  for (QLineEdit* field : {FName, FFileName, FURL, FUserName, FPassword, FConfirm, FTaskName})
    field->clear();
  // Clearing turns task creation on. toggled fires only if the box was off, and only then is the
  // task name's enabled state changed.
  FCreateTask->setChecked(true);
}

void TfrVellInitialSyncOut::DoLoad() {
  if (!FVell)
    return;
  const TVellSeedingInput& input = FVell->Input();
  FName->setText(input.DatabaseName);
  FFileName->setText(input.FileName);
  FURL->setText(input.URL);
  FUserName->setText(input.UserName);
  FPassword->setText(input.Password);
  FConfirm->setText(input.Confirm);
  FCreateTask->setChecked(input.CreateTask);
  FTaskName->setText(input.TaskName);
  // Enabled state is set explicitly because setChecked emits toggled only when the state changes.
  FTaskName->setEnabled(input.CreateTask);
}

// Values are taken untrimmed, so the controller's checks and storage see the texts as typed.
TVellSeedingInput TfrVellInitialSyncOut::Fields() const {
  TVellSeedingInput input;
  input.DatabaseName = FName->text();
  input.FileName = FFileName->text();
  input.URL = FURL->text();
  input.UserName = FUserName->text();
  input.Password = FPassword->text();
  input.Confirm = FConfirm->text();
  input.CreateTask = FCreateTask->isChecked();
  input.TaskName = FTaskName->text();
  return input;
}

void TfrVellInitialSyncOut::DoStore() {
  if (!FVell)
    return;
  // The controller's input is replaced as a whole before StoreInput is called.
  FVell->Input() = Fields();
  FVell->StoreInput();
}

void TfrVellInitialSyncOut::ValidateFields(QList<TFieldError>& errors) {
  if (!FVell)
    return;
  // Each error Check returns is placed at the control of its field. Every such field must be one
  // of the six listed, since at throws std::out_of_range for any other. A blank URL reaches FURL
  // through AdjustItemErrors instead.
  const std::map<TVellField, QWidget*> controls{
      {TVellField::DatabaseName, FName}, {TVellField::FileName, FFileName},
      {TVellField::UserName, FUserName}, {TVellField::Password, FPassword},
      {TVellField::Confirm, FConfirm},   {TVellField::TaskName, FTaskName}};
  for (const TVellError& error : FVell->Check(Fields()))
    errors.append({error.Message, controls.at(error.Field)});
}

void TfrVellInitialSyncOut::AdjustItemErrors(QList<TFieldError>& errors) {
  Attach(errors, u"Webservice URL cannot be blank"_s, FURL);
}

void TfrVellInitialSyncOut::NameEdited(const QString& name) {
  SetSettingsModified(true);
  // A blank name proposes nothing. Otherwise both the file and the task name are proposed from it,
  // replacing what was there.
  if (name.trimmed().isEmpty())
    return;
  FFileName->setText(ProposedISOFileName(name, FFileName->text()));
  FTaskName->setText(TInitialSyncOutVellNavController::ProposedTaskName(name));
}

void TfrVellInitialSyncOut::Browse() {
  // The save chooser starts at the current file. Cancelling changes nothing.
  const QString chosen = Dialogs().ChooseSaveFile(
      this,
      InitialSyncFileChoice(u"Initial Sync Out File"_s, FFileName->text().trimmed(), QString()));
  if (chosen.isEmpty())
    return;
  FFileName->setText(chosen);
  SetSettingsModified(true);
}

QStringList TfrVellInitialSyncOut::Summarize() const {
  // The summary shows trimmed values and never the passwords.
  QStringList lines{u"** Vell Initial Sync Out"_s,
                    SummaryLine(NameCaption, FName->text().trimmed()),
                    SummaryLine(ISOFileCaption, FFileName->text().trimmed()),
                    u"** "_s + VellGroupCaption + u":"_s,
                    SummaryLine(u"URL"_s, FURL->text().trimmed()),
                    SummaryLine(u"User Name"_s, FUserName->text().trimmed())};
  // The task lines, including who it runs as, appear only when a task is to be created.
  if (FCreateTask->isChecked())
    lines << u"** "_s + CreateTaskCaption + u":"_s
          << SummaryLine(u"Task Name"_s, FTaskName->text().trimmed())
          << SummaryLine(u"Runs As"_s, CurrentUserName());
  return lines;
}

}  // namespace qvpsync
