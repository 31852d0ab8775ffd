#pragma once

#include "ui/frSyncBase.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace qvpsync {

struct TTaskDraft;
class TSyncBaseDB;

// The database as the task pages name it: "alias (path)", or the path alone without an alias.
QString DatabaseText(const TSyncBaseDB& db);

// The first page of the scheduled-task wizard: the database, the program the task starts and the
// task's name. A name that an existing task has exactly is replaced only after the person agrees
// (a name differing only in case is the same task and is replaced without asking). Edits the
// wizard's task draft.
class TfrSyncTaskName : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrSyncTaskName(IDialogService& dialogs, QWidget* parent = nullptr);
  void ApplySetup(const TPageSetup& setup) override;
  QStringList Summarize() const override;

protected:
  void DoLoad() override;
  void ValidateFields(QList<TFieldError>& errors) override;

private:
  TTaskDraft* FDraft = nullptr;
  QLabel* FDatabase;
  QLabel* FProgram;
  QLabel* FScheduler;
  QLineEdit* FName;
};

// "Select an operation": Sync Out, Sync In or Sync In & Out (preselected for a new task).
class TfrSyncTaskOperation : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrSyncTaskOperation(IDialogService& dialogs, QWidget* parent = nullptr);
  void ApplySetup(const TPageSetup& setup) override;
  QStringList Summarize() const override;

protected:
  void ClearControls() override;
  void DoLoad() override;
  void ValidateFields(QList<TFieldError>& errors) override;

private:
  QString Chosen() const;

  TTaskDraft* FDraft = nullptr;
  QList<QRadioButton*> FRadios;
};

}  // namespace qvpsync
