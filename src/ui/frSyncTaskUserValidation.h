#pragma once

#include <functional>

#include "ui/frSyncBase.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace qvpsync {

struct TTaskDraft;

// The account of a scheduled task: it runs as the current user, so no account name or password is
// asked. The page says so, names the secrets file that keeps the run's passwords (readable only by
// the user) and shows the command line the task runs, which holds no password.
class TfrSyncTaskUserValidation : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrSyncTaskUserValidation(IDialogService& dialogs, QWidget* parent = nullptr);
  void ApplySetup(const TPageSetup& setup) override;
  void Arrived() override;
  QStringList Summarize() const override;

private:
  QString SecretsFile() const;
  QString CommandLineText() const;

  TTaskDraft* FDraft = nullptr;
  QLineEdit* FUserName;
  QLabel* FSecrets;
  QLabel* FScheduler;
  QPlainTextEdit* FCommandLine;
};

// The offer of the wizards that seed copies to automate the ongoing Sync Out and Sync In once the
// seeding is done: "Create Task" opens the scheduled-task list (the wizard's own step, given as
// the page's OnCreateTask); Next goes on without a task. On arrival the page lists the new
// databases with the identity numbers they will receive (OnGetExpectedReceivers), the numbers a
// task's receiver page offers for them; when they cannot be read it says why instead.
class TfrCreateScheduledTask : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrCreateScheduledTask(IDialogService& dialogs, QWidget* parent = nullptr);
  void ApplySetup(const TPageSetup& setup) override;
  void Arrived() override;

private:
  std::function<void()> FOnCreateTask;
  std::function<std::vector<TExpectedReceiver>()> FOnGetExpected;
  QPushButton* FCreate;
  QTreeWidget* FExpected;
  QLabel* FExpectedProblem;
};

}  // namespace qvpsync
