/*
 * Holds two scheduled-task pages: one names the task and one chooses its operation. Both pages
 * keep the task draft given by ApplySetup. Their ValidateFields write the accepted name or
 * operation into the draft only when there is no error, so the draft changes when a page is
 * accepted, not as the user types. The name page also shows the database, the program and the
 * scheduler read-only.
 */
#include "ui/frSyncTaskName.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "desktop/DialogService.h"
#include "tasks/TaskNavController.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Read-only value field, selectable with the mouse so it can be copied and wrapped so long paths
// fit.
QLabel* ValueLabel(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  return label;
}

// Describes the two known scheduler kinds; any other kind is shown as it is.
QString SchedulerText(const QString& kind) {
  if (kind == u"systemd")
    return u"systemd user timers (systemctl --user)"_s;
  if (kind == u"cron")
    return u"cron (your crontab)"_s;
  return kind;
}

}  // namespace

QString DatabaseText(const TSyncBaseDB& db) {
  // Without an alias "%1 (%2)" would show only a path in brackets.
  if (db.DBPathTitle().isEmpty())
    return db.DBPath();
  return FormatMsg(u"%1 (%2)"_s, db.DBPathTitle(), db.DBPath());
}

namespace {

// An option as a button caption: "&" is the caption's accelerator sign.
QString Caption(const QString& option) {
  // For example, an option "In & Out" becomes "In && Out". The button then shows a literal
  // ampersand instead of an underlined accelerator.
  return QString(option).replace(u"&"_s, u"&&"_s);
}

}  // namespace

TfrSyncTaskName::TfrSyncTaskName(IDialogService& dialogs, QWidget* parent)
    : TfrSyncBase(dialogs, parent) {
  setObjectName(u"frSyncTaskName"_s);
  auto* intro = new QLabel(
      u"A scheduled task runs an operation on this database unattended, on the schedule you "
      u"choose, as the user you are now."_s,
      this);
  intro->setWordWrap(true);
  auto* about = new QGroupBox(u"Task"_s, this);
  FDatabase = ValueLabel(u"lblDatabase"_s, about);
  FProgram = ValueLabel(u"lblProgram"_s, about);
  FScheduler = ValueLabel(u"lblScheduler"_s, about);
  FName = new QLineEdit(about);
  FName->setObjectName(u"edtTaskName"_s);
  // Caps the name at 200 characters as typed.
  FName->setMaxLength(200);
  auto* nameLabel = new QLabel(u"&Task Name"_s, about);
  nameLabel->setBuddy(FName);
  auto* form = new QFormLayout(about);
  form->addRow(u"Quorvex Database"_s, FDatabase);
  form->addRow(u"Application"_s, FProgram);
  form->addRow(u"Scheduler"_s, FScheduler);
  form->addRow(nameLabel, FName);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addWidget(about);
  layout->addStretch();
  // Only user typing marks the page modified; DoLoad's setText does not.
  connect(FName, &QLineEdit::textEdited, this, [this] { SetSettingsModified(true); });
}

void TfrSyncTaskName::ApplySetup(const TPageSetup& setup) {
  TfrSyncBase::ApplySetup(setup);
  FDraft = setup.Task;
  // Without a database the label keeps its previous text.
  if (setup.Database)
    FDatabase->setText(DatabaseText(*setup.Database));
}

void TfrSyncTaskName::DoLoad() {
  // Without a draft the fields stay as they are.
  if (!FDraft)
    return;
  FName->setText(FDraft->Name);
  FProgram->setText(FDraft->Program);
  FScheduler->setText(SchedulerText(FDraft->SchedulerKind));
}

void TfrSyncTaskName::ValidateFields(QList<TFieldError>& errors) {
  const QString name = FName->text().trimmed();
  // A blank name stops here, so the later checks run only on a non-blank name.
  if (name.isEmpty()) {
    errors.append({u"Please enter a Task Name."_s, FName});
    return;
  }
  try {
    // CheckTaskName rejects a name by throwing ETaskSchedulerError, whose message is shown on the
    // field.
    CheckTaskName(name);
  } catch (const ETaskSchedulerError& e) {
    errors.append({e.Message(), FName});
    return;
  }
  if (!FDraft)
    return;
  // Keeping the name of the task being edited, in any letter case, does not count as a clash.
  const bool editedOne = name.compare(FDraft->EditedName.trimmed(), Qt::CaseInsensitive) == 0;
  // When the NameTaken callback reports another task with this name, the user may replace it.
  // Answering No keeps the page from being accepted.
  if (!editedOne && FDraft->NameTaken && FDraft->NameTaken(name) &&
      !Dialogs().AskYesNo(this, TMessageKind::Warning,
                          FormatMsg(u"A task with the name \"%1\" already exists.  Do you want to "
                                    u"replace it?"_s,
                                    name))) {
    errors.append({u"Please enter a unique name for this task."_s, FName});
    return;
  }
  // The draft gets the trimmed name only after every check passed.
  FDraft->Name = name;
}

QStringList TfrSyncTaskName::Summarize() const {
  return {u"Task"_s, SummaryLine(u"Task Name"_s, FName->text().trimmed()),
          SummaryLine(u"Application"_s, FProgram->text()),
          SummaryLine(u"Scheduler"_s, FScheduler->text())};
}

TfrSyncTaskOperation::TfrSyncTaskOperation(IDialogService& dialogs, QWidget* parent)
    : TfrSyncBase(dialogs, parent) {
  setObjectName(u"frSyncTaskOperation"_s);
  auto* group = new QGroupBox(u"Select an operation"_s, this);
  group->setObjectName(u"grpOperation"_s);
  auto* choices = new QVBoxLayout(group);
  auto* buttons = new QButtonGroup(this);
  const struct {
    QString Option;
    QString Name;
    QString Hint;
  } operations[] = {
      {TaskOperationSyncOut, u"rbSyncOut"_s, u"sends this database's changes to its partners"_s},
      {TaskOperationSyncIn, u"rbSyncIn"_s, u"applies the changes its partners sent"_s},
      {TaskOperationSyncInOut, u"rbSyncInOut"_s,
       u"both in one run, through the web service: first in, then out"_s}};
  for (const auto& operation : operations) {
    // The option string is the caption and, through the "option" property, the value that Chosen
    // returns.
    auto* radio = new QRadioButton(Caption(operation.Option), group);
    radio->setObjectName(operation.Name);
    radio->setProperty("option", operation.Option);
    radio->setToolTip(operation.Hint);
    auto* hint = new QLabel(operation.Hint, group);
    // The hint sits under its radio, indented 24 pixels.
    hint->setIndent(24);
    choices->addWidget(radio);
    choices->addWidget(hint);
    buttons->addButton(radio);
    FRadios.append(radio);
    connect(radio, &QRadioButton::toggled, this, [this] { SetSettingsModified(true); });
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addStretch();
}

void TfrSyncTaskOperation::ApplySetup(const TPageSetup& setup) {
  TfrSyncBase::ApplySetup(setup);
  FDraft = setup.Task;
}

void TfrSyncTaskOperation::ClearControls() {
  // Defaults to the combined in-and-out option.
  for (QRadioButton* radio : FRadios)
    radio->setChecked(radio->property("option").toString() == TaskOperationSyncInOut);
}

void TfrSyncTaskOperation::DoLoad() {
  if (!FDraft)
    return;
  // Checks the radio whose option matches the draft's choice.
  for (QRadioButton* radio : FRadios)
    radio->setChecked(radio->property("option").toString() == FDraft->Operation.Chosen);
}

QString TfrSyncTaskOperation::Chosen() const {
  for (const QRadioButton* radio : FRadios)
    if (radio->isChecked())
      return radio->property("option").toString();
  // An empty string means no radio is checked.
  return {};
}

void TfrSyncTaskOperation::ValidateFields(QList<TFieldError>& errors) {
  if (Chosen().isEmpty()) {
    // The error is pinned to the first radio, and the draft is left unchanged.
    errors.append({u"Please select an item"_s, FRadios.first()});
    return;
  }
  // Saves the choice into the draft only once one is made.
  if (FDraft)
    FDraft->Operation.Chosen = Chosen();
}

QStringList TfrSyncTaskOperation::Summarize() const {
  return {u"Operation"_s, SummaryLine(Chosen())};
}

}  // namespace qvpsync
