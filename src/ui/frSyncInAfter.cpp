/*
 * Lets the user choose what Sync In does with a sync file after applying it: nothing, delete it,
 * rename its extension, or move it to a directory. The four radios form one exclusive group, and
 * each toggle runs UpdateEnabled and marks the settings modified. UpdateEnabled lets the user edit
 * only the chosen option's text field, plus Browse when moving. DoLoad copies a TSyncInParams into
 * the controls and DoStore copies them back. AdjustItemErrors rewords the item's own messages for
 * the extension and directory fields.
 */
#include "ui/frSyncInAfter.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "base/FormatMsg.h"
#include "desktop/DialogService.h"
#include "syncin/SyncInParams.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TfrSyncInAfter::TfrSyncInAfter(IDialogService& dialogs, QWidget* parent)
    : TfrSyncBase(dialogs, parent) {
  setObjectName(u"frSyncInAfter"_s);
  auto* group = new QGroupBox(u"After Sync In Options"_s, this);
  group->setObjectName(u"grpAfterSyncIn"_s);
  FDoNothing = new QRadioButton(u"Do nothing"_s, group);
  FDelete = new QRadioButton(u"Delete file"_s, group);
  FRename = new QRadioButton(u"Rename file extension (*.tsf)"_s, group);
  FMove = new QRadioButton(u"Move file"_s, group);
  FDoNothing->setObjectName(u"rbDoNothing"_s);
  FDelete->setObjectName(u"rbDeleteFile"_s);
  FRename->setObjectName(u"rbRenameFileExt"_s);
  FMove->setObjectName(u"rbMoveFile"_s);
  auto* buttons = new QButtonGroup(this);
  // Every toggle, including the one that unchecks the previous choice, refreshes which fields are
  // editable and flags the page as changed.
  for (QRadioButton* radio : {FDoNothing, FDelete, FRename, FMove}) {
    buttons->addButton(radio);
    connect(radio, &QRadioButton::toggled, this, [this] {
      UpdateEnabled();
      SetSettingsModified(true);
    });
  }
  FExtension = new QLineEdit(group);
  FExtension->setObjectName(u"edtNewExtension"_s);
  FDirectory = new QLineEdit(group);
  FDirectory->setObjectName(u"edtNewDirectory"_s);
  FBrowse = new QPushButton(u"..."_s, group);
  FBrowse->setObjectName(u"btnBrowseDirectory"_s);
  FBrowse->setToolTip(u"Browse"_s);
  FBrowse->setAccessibleName(u"Browse"_s);
  auto* extensionLabel = new QLabel(u"New e&xtension"_s, group);
  extensionLabel->setBuddy(FExtension);
  auto* directoryLabel = new QLabel(u"New &directory"_s, group);
  directoryLabel->setBuddy(FDirectory);

  auto* grid = new QGridLayout(group);
  // Column 0 is a fixed 24-pixel indent. The radios span all four columns while the labels and
  // fields start at column 1, so each field sits under its option.
  grid->setColumnMinimumWidth(0, 24);
  grid->addWidget(FDoNothing, 0, 0, 1, 4);
  grid->addWidget(FDelete, 1, 0, 1, 4);
  grid->addWidget(FRename, 2, 0, 1, 4);
  grid->addWidget(extensionLabel, 3, 1);
  grid->addWidget(FExtension, 3, 2, 1, 2);
  grid->addWidget(FMove, 4, 0, 1, 4);
  grid->addWidget(directoryLabel, 5, 1);
  grid->addWidget(FDirectory, 5, 2);
  grid->addWidget(FBrowse, 5, 3);
  // Only the field column stretches, so the Browse button keeps its size at the right end.
  grid->setColumnStretch(2, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addStretch();
  // Tab order follows the visual order and visits each option's field right after it.
  setTabOrder(FDoNothing, FDelete);
  setTabOrder(FDelete, FRename);
  setTabOrder(FRename, FExtension);
  setTabOrder(FExtension, FMove);
  setTabOrder(FMove, FDirectory);
  setTabOrder(FDirectory, FBrowse);

  connect(FBrowse, &QPushButton::clicked, this, [this] {
    // The chooser starts from the current, trimmed directory text. A cancelled dialog returns an
    // empty string, which leaves both the field and the modified flag untouched.
    const QString chosen = Dialogs().ChooseDirectory(this, u"Select Directory"_s,
                                                     FDirectory->text().trimmed());
    if (!chosen.isEmpty()) {
      FDirectory->setText(chosen);
      SetSettingsModified(true);
    }
  });
  // Sets the initial enabled state before any item is loaded.
  UpdateEnabled();
}

bool TfrSyncInAfter::AcceptsSyncItem(TCustomSync* item) const {
  return dynamic_cast<TSyncInParams*>(item) != nullptr;
}

void TfrSyncInAfter::UpdateEnabled() {
  // Disabled fields keep their text, so switching options back and forth does not lose what was
  // typed.
  FExtension->setEnabled(FRename->isChecked());
  FDirectory->setEnabled(FMove->isChecked());
  FBrowse->setEnabled(FMove->isChecked());
}

void TfrSyncInAfter::ClearControls() {
  // Checking Do nothing unchecks any other option through the exclusive group.
  FDoNothing->setChecked(true);
  FExtension->clear();
  FDirectory->clear();
  UpdateEnabled();
}

void TfrSyncInAfter::DoLoad() {
  if (!SyncItem())
    return;
  const auto& params = *static_cast<TSyncInParams*>(SyncItem());
  // Each handler value checks only its own radio; the group unchecks the rest.
  switch (params.AfterSyncInFileHandler()) {
    case TSyncInFileHandler::sifhDoNothing:
      FDoNothing->setChecked(true);
      break;
    case TSyncInFileHandler::sifhDeleteFile:
      FDelete->setChecked(true);
      break;
    case TSyncInFileHandler::sifhRenameFileExt:
      FRename->setChecked(true);
      break;
    case TSyncInFileHandler::sifhMoveFile:
      FMove->setChecked(true);
      break;
  }
  // Both texts are loaded whatever the handler, so an extension or directory kept in the params
  // reappears if the user later picks that option.
  FExtension->setText(params.RenameFileExtension());
  FDirectory->setText(params.MoveToDirectory());
  UpdateEnabled();
}

void TfrSyncInAfter::DoStore() {
  auto& params = *static_cast<TSyncInParams*>(SyncItem());
  // With no radio checked the handler falls back to Do nothing.
  TSyncInFileHandler handler = TSyncInFileHandler::sifhDoNothing;
  if (FDelete->isChecked())
    handler = TSyncInFileHandler::sifhDeleteFile;
  else if (FRename->isChecked())
    handler = TSyncInFileHandler::sifhRenameFileExt;
  else if (FMove->isChecked())
    handler = TSyncInFileHandler::sifhMoveFile;
  params.SetAfterSyncInFileHandler(handler);
  // The extension and directory are stored even when their option is not chosen, so they stay in
  // the params for a later edit.
  params.SetRenameFileExtension(FExtension->text());
  params.SetMoveToDirectory(FDirectory->text());
}

void TfrSyncInAfter::AdjustItemErrors(QList<TFieldError>& errors) {
  // The item's message is matched by its exact text. The page's wording names the field by its
  // on-screen caption, "New extension".
  Translate(errors, u"Sync In Rename File Extension cannot be blank."_s,
            FormatMsg(u"%1 cannot be blank"_s, u"New extension"_s), FExtension);
  // The replacement names the directory as typed and trimmed, e.g. Directory "/data/out" does not
  // exist.
  Translate(errors, u"Sync In Move To Directory does not exist."_s,
            FormatMsg(u"Directory \"%1\" does not exist."_s, FDirectory->text().trimmed()),
            FDirectory);
}

QStringList TfrSyncInAfter::Summarize() const {
  QStringList lines{u"After Sync In Options"_s};
  // Lists the checked option's caption through PlainCaption. Only the rename and move options then
  // add the value that belongs to them.
  for (const QRadioButton* radio : {FDoNothing, FDelete, FRename, FMove})
    if (radio->isChecked())
      lines << SummaryLine(PlainCaption(radio->text()));
  if (FRename->isChecked())
    lines << SummaryLine(u"New extension"_s, FExtension->text().trimmed());
  if (FMove->isChecked())
    lines << SummaryLine(u"New directory"_s, FDirectory->text().trimmed());
  return lines;
}

}  // namespace qvpsync
