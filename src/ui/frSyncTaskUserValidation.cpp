/*
 * Holds two wizard pages. TfrSyncTaskUserValidation reads the task draft from the setup on each
 * arrival and shows the user name, where the run's passwords are kept, which scheduler runs the
 * task and the task's command line; it never writes to the draft. TfrCreateScheduledTask offers a
 * button that calls the setup's create-task callback. Each time that page is shown, it lists the
 * expected receiver numbers from a second callback, or shows why they could not be read. Both
 * pages take their draft and callbacks from ApplySetup, so it has to run before arrival for them
 * to be used.
 */
#include "ui/frSyncTaskUserValidation.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "desktop/DialogService.h"
#include "tasks/SystemdTaskScheduler.h"
#include "tasks/TaskCommandLine.h"
#include "tasks/TaskNavController.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TfrSyncTaskUserValidation::TfrSyncTaskUserValidation(IDialogService& dialogs, QWidget* parent)
    : TfrSyncBase(dialogs, parent) {
  setObjectName(u"frSyncTaskUserValidation"_s);
  auto* intro = new QLabel(
      u"The task will run as if it was started by you: the scheduler starts it under your user "
      u"account. No account password is asked or kept, and the task's command line holds no "
      u"password."_s,
      this);
  intro->setWordWrap(true);
  auto* account = new QGroupBox(u"Account"_s, this);
  FUserName = new QLineEdit(account);
  FUserName->setObjectName(u"edtUserName"_s);
  // Read-only because the task runs under the current account; the name comes from the draft on
  // arrival.
  FUserName->setReadOnly(true);
  auto* userLabel = new QLabel(u"&User Name"_s, account);
  userLabel->setBuddy(FUserName);
  FSecrets = new QLabel(account);
  FSecrets->setObjectName(u"lblSecretsFile"_s);
  FSecrets->setWordWrap(true);
  // Selectable so the secrets file path can be copied.
  FSecrets->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FScheduler = new QLabel(account);
  FScheduler->setObjectName(u"lblSchedulerNote"_s);
  FScheduler->setWordWrap(true);
  FScheduler->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* form = new QFormLayout(account);
  form->addRow(userLabel, FUserName);
  form->addRow(u"Passwords"_s, FSecrets);
  form->addRow(u"Scheduler"_s, FScheduler);
  FCommandLine = new QPlainTextEdit(this);
  FCommandLine->setObjectName(u"memCommandLine"_s);
  FCommandLine->setReadOnly(true);
  // A fixed-width font keeps the spacing of the command line exactly as the task will run it.
  FCommandLine->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* commandLabel = new QLabel(u"&Command line of the task:"_s, this);
  commandLabel->setBuddy(FCommandLine);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addWidget(account);
  layout->addWidget(commandLabel);
  layout->addWidget(FCommandLine, 1);
}

void TfrSyncTaskUserValidation::ApplySetup(const TPageSetup& setup) {
  TfrSyncBase::ApplySetup(setup);
  FDraft = setup.Task;
}

QString TfrSyncTaskUserValidation::SecretsFile() const {
  // Empty when there is no draft or no prepared task yet; Arrived shows an empty result as "needs
  // no password".
  return FDraft && FDraft->Prepared ? SecretsFileOfTask(*FDraft->Prepared) : QString();
}

QString TfrSyncTaskUserValidation::CommandLineText() const {
  if (!FDraft || !FDraft->Prepared)
    return {};
  // The program comes first, followed by its arguments, and ShellCommandText turns them into one
  // line of text.
  return ShellCommandText(QStringList{FDraft->Prepared->Program} + FDraft->Prepared->Arguments);
}

// Everything is refilled on every arrival because earlier pages can change the draft; without a
// draft the controls keep their earlier text.
void TfrSyncTaskUserValidation::Arrived() {
  if (!FDraft)
    return;
  FUserName->setText(FDraft->UserName);
  const QString secrets = SecretsFile();
  FSecrets->setText(secrets.isEmpty()
                        ? u"The run needs no password."_s
                        : FormatMsg(u"The passwords of the run are kept in the task's secrets "
                                    u"file, which only you can read: %1"_s,
                                    secrets));
  // An exact comparison with "systemd"; any other kind, including an empty one, is described as a
  // crontab line.
  if (FDraft->SchedulerKind == u"systemd") {
    // The timer's unit name is derived from the task name with the ".timer" suffix, so it names
    // the unit the scheduler will create for this task.
    const QString timer = TSystemdTaskScheduler::UnitName(FDraft->Name, u".timer"_s);
    FScheduler->setText(FormatMsg(
        u"A systemd user timer (%1). It runs while you are logged in; for runs while nobody "
        u"is, an administrator enables lingering once: loginctl enable-linger %2"_s,
        timer, FDraft->UserName));
  } else {
    FScheduler->setText(u"A line in your crontab (crontab -l); cron runs it whether or not you "
                        u"are logged in."_s);
  }
  FCommandLine->setPlainText(CommandLineText());
}

QStringList TfrSyncTaskUserValidation::Summarize() const {
  // Reads the controls filled in by Arrived, so the summary reflects the last arrival. The secrets
  // line appears only when there is a file, and an empty line separates the command-line section.
  QStringList lines{u"Account"_s, SummaryLine(u"Runs as"_s, FUserName->text())};
  if (!SecretsFile().isEmpty())
    lines << SummaryLine(u"Secrets file"_s, SecretsFile());
  lines << QString() << u"Command Line"_s << SummaryLine(CommandLineText());
  return lines;
}

TfrCreateScheduledTask::TfrCreateScheduledTask(IDialogService& dialogs, QWidget* parent)
    : TfrSyncBase(dialogs, parent) {
  setObjectName(u"frCreateScheduledTask"_s);
  auto* text = new QLabel(
      u"*** Optional:\r\n\r\nOnce the Initial Sync Out completes, you can automate the on-going "
      u"sync out/in\r\nprocess via a scheduled task and the Sync Web Service.\r\n\r\nClick "
      u"\"Create Task\" to setup your automated sync schedule.\r\nIf you do not want to automate "
      u"the on-going sync files, press Next."_s,
      this);
  text->setObjectName(u"lblCreateTask"_s);
  text->setWordWrap(true);
  FCreate = new QPushButton(u"Create Task"_s, this);
  FCreate->setObjectName(u"btnCreateTask"_s);
  auto* row = new QHBoxLayout();
  row->addWidget(FCreate);
  row->addStretch();
  auto* expectedLabel = new QLabel(u"The new databases will receive these numbers:"_s, this);
  FExpected = new QTreeWidget(this);
  FExpected->setObjectName(u"lvExpectedNumbers"_s);
  FExpected->setRootIsDecorated(false);
  FExpected->setSelectionMode(QAbstractItemView::NoSelection);
  FExpected->setHeaderLabels({u"Database No"_s, u"Destination Database Name"_s});
  // Caps the list at about eight text lines.
  FExpected->setMaximumHeight(fontMetrics().height() * 8);
  expectedLabel->setBuddy(FExpected);
  FExpectedProblem = new QLabel(this);
  FExpectedProblem->setObjectName(u"lblExpectedNumbers"_s);
  FExpectedProblem->setWordWrap(true);
  // Hidden until reading the expected numbers fails.
  FExpectedProblem->hide();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addSpacing(12);
  layout->addLayout(row);
  layout->addSpacing(12);
  layout->addWidget(expectedLabel);
  layout->addWidget(FExpected);
  layout->addWidget(FExpectedProblem);
  layout->addStretch();
  // Exceptions from the callback are shown in an error box instead of escaping the slot. Without a
  // callback nothing happens, and ApplySetup has already disabled the button in that case.
  connect(FCreate, &QPushButton::clicked, this, [this] {
    if (!FOnCreateTask)
      return;
    try {
      FOnCreateTask();
    } catch (const std::exception& e) {
      Dialogs().ShowMessage(this, TMessageKind::Error, ExceptionMessage(e));
    }
  });
}

void TfrCreateScheduledTask::ApplySetup(const TPageSetup& setup) {
  TfrSyncBase::ApplySetup(setup);
  FOnCreateTask = setup.OnCreateTask;
  FOnGetExpected = setup.OnGetExpectedReceivers;
  // The button is enabled only when a create-task callback was supplied.
  FCreate->setEnabled(static_cast<bool>(FOnCreateTask));
}

void TfrCreateScheduledTask::Arrived() {
  // Read again on every arrival: the new-databases page may have changed since.
  FExpected->clear();
  FExpectedProblem->hide();
  if (!FOnGetExpected)
    return;
  // If the callback throws partway through the list, the rows added before the exception stay
  // listed beside the message.
  try {
    for (const TExpectedReceiver& receiver : FOnGetExpected())
      new QTreeWidgetItem(FExpected, {QString::number(receiver.GuidNo), receiver.Name});
  } catch (const std::exception& e) {
    // Only shown: the button reads them again and reports a failure in a box.
    FExpectedProblem->setText(ExceptionMessage(e));
    FExpectedProblem->show();
  }
  // The number column is sized only after all rows are in.
  FExpected->resizeColumnToContents(0);
}

}  // namespace qvpsync
