#pragma once

#include "ui/frSyncBase.h"

class QLabel;
class QRadioButton;
class QTreeWidget;

namespace qvpsync {

class TSyncBaseDB;

// The receiver of a Sync Out: all copies ("All Copy Databases", from a primary), the one partner
// (from a copy), or a specific database from the list of partners. Edits a TSyncOutParams. A
// scheduled task made while copies are being seeded also lists those copies.
class TfrSyncOutAgency : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrSyncOutAgency(IDialogService& dialogs, QWidget* parent = nullptr);
  void ApplySetup(const TPageSetup& setup) override;
  QStringList Summarize() const override;

protected:
  void ClearControls() override;
  void InitControls() override;
  void DoLoad() override;
  void DoStore() override;
  void ValidateFields(QList<TFieldError>& errors) override;
  bool AcceptsSyncItem(TCustomSync* item) const override;

private:
  bool IsPrimaryOrUnidentified() const;
  int FocusedGuidNo() const;
  void UpdateEnabled();

  TSyncBaseDB* FDB = nullptr;
  // Databases an Initial Sync Out is about to seed (a scheduled task made for them): number and
  // name.
  QList<QPair<int, QString>> FExpected;
  QLabel* FPrompt;
  QRadioButton* FFirst;
  QRadioButton* FSpecific;
  QTreeWidget* FList;
};

}  // namespace qvpsync
