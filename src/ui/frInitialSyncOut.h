#pragma once

#include "tasks/VellInitialSyncOutNavController.h"
#include "ui/frSyncBase.h"
#include "ui/frSyncTaskTransferMethod.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace qvpsync {

class TSyncBaseDB;

// The page of the new databases of an Initial Sync Out: one row per new copy with its name, its
// initial sync file and whether it may hold card data ("CC Data Allowed"). The fields edit the
// focused row; the list shows only with two rows or more. Typing a name proposes the file (the
// current file's directory, the name made safe, ".tis"). Edits TInitialSyncOutParams.
class TfrInititalSyncOut : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrInititalSyncOut(IDialogService& dialogs, QWidget* parent = nullptr);
  void ApplySetup(const TPageSetup& setup) override;
  QStringList Summarize() const override;

  // "Add Another Database": a row with empty name and file, "Yes", focused.
  void AddDatabase();
  // "Remove Database": the focused row goes.
  void RemoveDatabase();
  int RowCount() const;

protected:
  void ClearControls() override;
  void DoLoad() override;
  void DoStore() override;
  void ValidateFields(QList<TFieldError>& errors) override;
  void AdjustItemErrors(QList<TFieldError>& errors) override;
  bool AcceptsSyncItem(TCustomSync* item) const override;

private:
  QTreeWidgetItem* AddRow(const QString& name, const QString& file, bool excludeCC);
  // The focused row, else the last one.
  QTreeWidgetItem* EditedRow() const;
  // The fields into the edited row.
  void WriteRow();
  // The focused row into the fields.
  void ShowRow(QTreeWidgetItem* row);
  void NameEdited(const QString& name);
  void Browse();
  void UpdateListShown();
  void Focus(int row, QWidget* field);

  const TSyncBaseDB* FDB = nullptr;
  QString FMyDataBaseName;
  QLineEdit* FName;
  QLineEdit* FFileName;
  QPushButton* FBrowse;
  QCheckBox* FNoCCData;
  QPushButton* FAdd;
  QPushButton* FRemove;
  QTreeWidget* FList;
  bool FShowing = false;
};

// The Initial Sync Out wizard's first choice when an identity waits for its file: a new Initial
// Sync Out, or sending a failed one's file again.
class TfrInitialSyncOutOptions : public TfrSyncTaskTransferMethod {
  Q_OBJECT

public:
  explicit TfrInitialSyncOutOptions(IDialogService& dialogs, QWidget* parent = nullptr);
  QStringList Summarize() const override;
};

// The server's SYSDBA password with its confirmation, for the backup. Edits the database object
// (its server password).
class TfrServerPwd : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrServerPwd(IDialogService& dialogs, QWidget* parent = nullptr);

protected:
  void ClearControls() override;
  void DoLoad() override;
  void DoStore() override;
  void ValidateFields(QList<TFieldError>& errors) override;
  void AdjustItemErrors(QList<TFieldError>& errors) override;
  bool AcceptsSyncItem(TCustomSync* item) const override;

private:
  QLineEdit* FPassword;
  QLineEdit* FConfirm;
};

// A page that names one initial sync file (the parameters' FileNameDir) with an open-file
// chooser, and shows what the file says of itself once it is named (ShowFileFacts): the base of
// the retry's page and Initial Sync In's page.
class TfrInitialSyncFile : public TfrSyncBase {
  Q_OBJECT

public:
  void ApplySetup(const TPageSetup& setup) override;
  QString FileName() const;

protected:
  // text: the line at the top; caption: the field's; chooserTitle: the chooser's.
  TfrInitialSyncFile(IDialogService& dialogs, QWidget* parent, const QString& text,
                     const QString& caption, QString chooserTitle);
  // The file was named (typed and left, chosen, loaded or stored).
  virtual void ShowFileFacts() = 0;
  void ClearControls() override;
  void DoLoad() override;
  void DoStore() override;
  // "File "%1" does not exist." at the field.
  void AdjustItemErrors(QList<TFieldError>& errors) override;
  QLineEdit* FileField() const { return FFileName; }
  // The page's column: derived pages add their widgets below the field.
  QVBoxLayout* Column() const { return FColumn; }

private:
  void Browse();

  QString FChooserTitle;
  QVBoxLayout* FColumn;
  QLineEdit* FFileName;
  QString FInitialDirectory;
};

// The initial sync file to send again, and the name of the database it was made for (read from
// the file). Edits TInitialSyncOutRetryParams; the wizard's check reads the file.
class TfrSyncRetryISO : public TfrInitialSyncFile {
  Q_OBJECT

public:
  explicit TfrSyncRetryISO(IDialogService& dialogs, QWidget* parent = nullptr);
  QStringList Summarize() const override;

protected:
  void ShowFileFacts() override;
  void ClearControls() override;
  void ValidateFields(QList<TFieldError>& errors) override;
  void AdjustItemErrors(QList<TFieldError>& errors) override;
  bool AcceptsSyncItem(TCustomSync* item) const override;

private:
  QLineEdit* FDestination;
};

// Initial Sync In's page: the initial sync file and when it was made (in red when more than 7
// days ago). Edits TInitialSyncInParams.
class TfrInitialSyncIn : public TfrInitialSyncFile {
  Q_OBJECT

public:
  explicit TfrInitialSyncIn(IDialogService& dialogs, QWidget* parent = nullptr);
  QStringList Summarize() const override;

protected:
  void ShowFileFacts() override;
  void ClearControls() override;
  void AdjustItemErrors(QList<TFieldError>& errors) override;
  bool AcceptsSyncItem(TCustomSync* item) const override;

private:
  QLabel* FCreated;
};

// The sibling edition's Initial Sync Out, all on one page: the new database and its file (typing
// the name proposes the file and the task name "<name>-Sync"), the group "Vell Web Service
// Settings" (address, user, password and its confirmation) and "Create Scheduled Task" with the
// task's name. The task runs as the current user, who is named; no account password is asked,
// and the task's passwords go to its secrets file. The fields and their checks are the wizard's
// (TInitialSyncOutVellNavController); the page edits its web-service transfer.
class TfrVellInitialSyncOut : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrVellInitialSyncOut(IDialogService& dialogs, QWidget* parent = nullptr);
  void ApplySetup(const TPageSetup& setup) override;
  QStringList Summarize() const override;

protected:
  void ClearControls() override;
  void DoLoad() override;
  void DoStore() override;
  void ValidateFields(QList<TFieldError>& errors) override;
  void AdjustItemErrors(QList<TFieldError>& errors) override;
  bool AcceptsSyncItem(TCustomSync* item) const override;

private:
  TVellSeedingInput Fields() const;
  void NameEdited(const QString& name);
  void Browse();

  TInitialSyncOutVellNavController* FVell = nullptr;
  QLineEdit* FName;
  QLineEdit* FFileName;
  QLineEdit* FURL;
  QLineEdit* FUserName;
  QLineEdit* FPassword;
  QLineEdit* FConfirm;
  QCheckBox* FCreateTask;
  QLineEdit* FTaskName;
  QLabel* FRunsAs;
};

}  // namespace qvpsync
