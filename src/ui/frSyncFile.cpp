/*
 * Provides the two transfer pages that take a path for a sync run, one for a single file and one
 * for a directory. Both edit either sync-out or sync-in parameters and share the caption, field
 * and browse layout. In DoStore each writes its trimmed text: the file page sets the sync-out file
 * name and clears the directory, the directory page does the reverse, and for sync-in both set the
 * same file-or-directory value. Each page rewords or places the parameters' messages at its field
 * and gives the summary a heading plus one line.
 */
#include "ui/frSyncFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/FormatMsg.h"
#include "desktop/DialogService.h"
#include "syncin/SyncInParams.h"
#include "syncout/SyncOutParams.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The caption above a field and the field with its "..." button beside it.
QPushButton* LayOutField(QWidget* page, QLabel* caption, QLineEdit* field) {
  // The caption goes above a row holding the stretched field and the browse button; as the field's
  // buddy, the caption's accelerator focuses the field. The button is returned for the caller to
  // connect.
  auto* layout = new QVBoxLayout(page);
  auto* row = new QHBoxLayout();
  auto* browse = new QPushButton(u"..."_s, page);
  browse->setObjectName(u"btnBrowse"_s);
  browse->setToolTip(u"Browse"_s);
  browse->setAccessibleName(u"Browse"_s);
  row->addWidget(field, 1);
  row->addWidget(browse);
  caption->setBuddy(field);
  layout->addWidget(caption);
  layout->addLayout(row);
  layout->addStretch();
  return browse;
}

QString FileNameDirError(const QString& path) {
  // Attach finds only errors whose text equals this exactly, so the wording and the path passed in
  // must match what the parameters report.
  return FormatMsg(u"File/Directory \"%1\" does not exist."_s, path);
}

}  // namespace

void TfrSyncBaseTransfer::ApplySetup(const TPageSetup& setup) {
  TfrSyncBase::ApplySetup(setup);
  // Keeps the first non-empty delivery caption the page received; later setups do not replace it.
  if (FDeliveryCaption.isEmpty())
    FDeliveryCaption = setup.DeliveryCaption;
}

TfrSyncFile::TfrSyncFile(IDialogService& dialogs, QWidget* parent)
    : TfrSyncBaseTransfer(dialogs, parent),
      FCaption(new QLabel(this)),
      FFileName(new QLineEdit(this)) {
  setObjectName(u"frSyncFile"_s);
  FFileName->setObjectName(u"edtFileName"_s);
  FBrowse = LayOutField(this, FCaption, FFileName);
  connect(FBrowse, &QPushButton::clicked, this, &TfrSyncFile::Browse);
  // textEdited fires only for typing, not for setText, so Browse marks the page modified itself.
  connect(FFileName, &QLineEdit::textEdited, this, [this] { SetSettingsModified(true); });
}

bool TfrSyncFile::AcceptsSyncItem(TCustomSync* item) const {
  return dynamic_cast<TSyncOutParams*>(item) || dynamic_cast<TSyncInParams*>(item);
}

void TfrSyncFile::ApplySetup(const TPageSetup& setup) {
  TfrSyncBaseTransfer::ApplySetup(setup);
  FCaption->setText(setup.Caption);
  FInitialText = setup.InitialText;
  FInitialDirectory = setup.InitialDirectory;
  FSaveFile = setup.SaveFile;
  // ClearControls restores this same initial text, so Clear leaves the setup's value rather than
  // an empty field.
  FFileName->setText(FInitialText);
}

QString TfrSyncFile::FileName() const {
  return FFileName->text().trimmed();
}

void TfrSyncFile::ClearControls() {
  FFileName->setText(FInitialText);
}

void TfrSyncFile::DoStore() {
  if (auto* out = dynamic_cast<TSyncOutParams*>(SyncItem())) {
    // File and directory are alternatives for sync out; clearing the directory leaves only the
    // file name set.
    out->SetSyncOutDirectory(QString());
    out->SetSyncOutFileName(FileName());
  } else if (auto* in = dynamic_cast<TSyncInParams*>(SyncItem())) {
    in->SetFileNameDir(FileName());
  }
}

void TfrSyncFile::AdjustItemErrors(QList<TFieldError>& errors) {
  // Replaces the parameters' missing-name message with a prompt and sends the person to the field.
  Translate(errors, u"Sync Out Filename not defined."_s, u"Please enter name of file to export"_s,
            FFileName);
  Attach(errors, FileNameDirError(FileName()), FFileName);
}

void TfrSyncFile::Browse() {
  TFileChoice choice;
  choice.Title = FCaption->text();
  // Browsing starts at the typed name when there is one, otherwise at the setup's directory.
  choice.StartPath = FileName().isEmpty() ? FInitialDirectory : FileName();
  choice.DefaultSuffix = u"tsf"_s;
  choice.Filter = FormatMsg(u"%1 (*.%2)"_s, u"Quorvex Sync File"_s, u"tsf"_s);
  // FSaveFile from the setup picks a save or an open dialog; an empty result means nothing was
  // chosen.
  const QString chosen = FSaveFile ? Dialogs().ChooseSaveFile(this, choice)
                                   : Dialogs().ChooseOpenFile(this, choice);
  // The page is marked modified only when the chosen path differs from the trimmed current text.
  if (!chosen.isEmpty() && chosen != FileName()) {
    FFileName->setText(chosen);
    SetSettingsModified(true);
  }
}

QStringList TfrSyncFile::Summarize() const {
  return {FormatMsg(u"%1 Settings"_s, DeliveryCaption()), SummaryLine(FCaption->text(), FileName())};
}

TfrSyncDirectory::TfrSyncDirectory(IDialogService& dialogs, QWidget* parent)
    : TfrSyncBaseTransfer(dialogs, parent),
      FCaption(new QLabel(this)),
      FDirectory(new QLineEdit(this)) {
  setObjectName(u"frSyncDirectory"_s);
  FDirectory->setObjectName(u"edtDirectory"_s);
  FBrowse = LayOutField(this, FCaption, FDirectory);
  connect(FBrowse, &QPushButton::clicked, this, &TfrSyncDirectory::Browse);
  connect(FDirectory, &QLineEdit::textEdited, this, [this] { SetSettingsModified(true); });
}

bool TfrSyncDirectory::AcceptsSyncItem(TCustomSync* item) const {
  return dynamic_cast<TSyncOutParams*>(item) || dynamic_cast<TSyncInParams*>(item);
}

void TfrSyncDirectory::ApplySetup(const TPageSetup& setup) {
  TfrSyncBaseTransfer::ApplySetup(setup);
  FCaption->setText(setup.Caption);
  FInitialText = setup.InitialText;
  FDirectory->setText(FInitialText);
}

QString TfrSyncDirectory::Directory() const {
  return FDirectory->text().trimmed();
}

void TfrSyncDirectory::ClearControls() {
  FDirectory->setText(FInitialText);
}

void TfrSyncDirectory::DoStore() {
  if (auto* out = dynamic_cast<TSyncOutParams*>(SyncItem())) {
    // The reverse of TfrSyncFile::DoStore: the file name is cleared so only the directory is set.
    out->SetSyncOutFileName(QString());
    out->SetSyncOutDirectory(Directory());
  } else if (auto* in = dynamic_cast<TSyncInParams*>(SyncItem())) {
    in->SetFileNameDir(Directory());
  }
}

void TfrSyncDirectory::ValidateFields(QList<TFieldError>& errors) {
  // Sync Out writes into the directory: it must be there before the run.
  if (dynamic_cast<TSyncOutParams*>(SyncItem()) && !QFileInfo(Directory()).isDir())
    errors.append({u"Specified Sync Out directory does not exist."_s, FDirectory});
}

void TfrSyncDirectory::AdjustItemErrors(QList<TFieldError>& errors) {
  Translate(errors, u"Sync Out Directory does not exist."_s,
            u"Specified Sync Out directory does not exist."_s, FDirectory);
  Attach(errors, FileNameDirError(Directory()), FDirectory);
}

void TfrSyncDirectory::Browse() {
  // Opens at the current directory text, titled with the page caption.
  const QString chosen = Dialogs().ChooseDirectory(this, FCaption->text(), Directory());
  if (!chosen.isEmpty() && chosen != Directory()) {
    FDirectory->setText(chosen);
    SetSettingsModified(true);
  }
}

QStringList TfrSyncDirectory::Summarize() const {
  return {FormatMsg(u"%1 Settings"_s, DeliveryCaption()),
          SummaryLine(FCaption->text(), Directory())};
}

}  // namespace qvpsync
