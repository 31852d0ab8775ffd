#pragma once

#include "ui/frSyncBase.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qvpsync {

class TSyncNavController;

// Base of the transfer pages: the delivery caption (the transfer's, taken on first use) heads
// their summary.
class TfrSyncBaseTransfer : public TfrSyncBase {
  Q_OBJECT

public:
  using TfrSyncBase::TfrSyncBase;
  void ApplySetup(const TPageSetup& setup) override;
  const QString& DeliveryCaption() const { return FDeliveryCaption; }

private:
  QString FDeliveryCaption;
};

// A file name with its caption and a "..." chooser. Edits the operation's parameters: Sync Out's
// file name, or Sync In's file.
class TfrSyncFile : public TfrSyncBaseTransfer {
  Q_OBJECT

public:
  explicit TfrSyncFile(IDialogService& dialogs, QWidget* parent = nullptr);
  void ApplySetup(const TPageSetup& setup) override;
  QStringList Summarize() const override;
  QString FileName() const;

protected:
  void ClearControls() override;
  void DoStore() override;
  void AdjustItemErrors(QList<TFieldError>& errors) override;
  bool AcceptsSyncItem(TCustomSync* item) const override;

private:
  void Browse();

  QLabel* FCaption;
  QLineEdit* FFileName;
  QPushButton* FBrowse;
  QString FInitialText;
  QString FInitialDirectory;
  bool FSaveFile = false;
};

// A directory with its caption and a "..." directory chooser. Edits the operation's parameters:
// Sync Out's directory, or Sync In's directory.
class TfrSyncDirectory : public TfrSyncBaseTransfer {
  Q_OBJECT

public:
  explicit TfrSyncDirectory(IDialogService& dialogs, QWidget* parent = nullptr);
  void ApplySetup(const TPageSetup& setup) override;
  QStringList Summarize() const override;
  QString Directory() const;

protected:
  void ClearControls() override;
  void DoStore() override;
  void ValidateFields(QList<TFieldError>& errors) override;
  void AdjustItemErrors(QList<TFieldError>& errors) override;
  bool AcceptsSyncItem(TCustomSync* item) const override;

private:
  void Browse();

  QLabel* FCaption;
  QLineEdit* FDirectory;
  QPushButton* FBrowse;
  QString FInitialText;
};

}  // namespace qvpsync
