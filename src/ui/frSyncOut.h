#pragma once

#include <QDate>
#include <functional>

#include "ui/frSyncBase.h"

class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace qvpsync {

class TSyncBaseDB;
class TSyncGuidItem;

// "Sync Out Start Options": where a Sync Out to a file starts: after the last known export, at a
// change-log number, or at the changes made on a date. Edits a TSyncOutParams; loaded for this
// database's identity and the receiver each time it is shown.
class TfrSyncOut : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrSyncOut(IDialogService& dialogs, QWidget* parent = nullptr);
  void ApplySetup(const TPageSetup& setup) override;
  void Arrived() override;
  QStringList Summarize() const override;

  // Shows the receiver's next Sync Out number and last Sync Out date (none: 0 and no date).
  void LoadGUIDInfo(const TSyncGuidItem* from, const TSyncGuidItem* to);

protected:
  void ClearControls() override;
  void DoLoad() override;
  void DoStore() override;
  void ValidateFields(QList<TFieldError>& errors) override;
  void AdjustItemErrors(QList<TFieldError>& errors) override;
  bool AcceptsSyncItem(TCustomSync* item) const override;

private:
  void UpdateVisibility();
  void NumberLeft();
  void DateLeft();
  // The date of the field; null when the field is blank.
  QDate ChosenDate() const;
  void SetChosenDate(const QDate& date);
  QString NumberLabelText(int logNo) const;

  TSyncBaseDB* FDB = nullptr;
  std::function<int(const QDate&)> FOnGetLogNoClosestToDate;
  QDateTime FLastDate;
  int FLastLogNo = 0;
  bool FGUIDInfoLoaded = false;
  QDate FDateShownFor;  // the date whose number the date label shows

  QGroupBox* FGroup;
  QRadioButton* FLastKnown;
  QLabel* FLastKnownLabel;
  QRadioButton* FByNumber;
  QLineEdit* FNumber;
  QRadioButton* FByDate;
  QDateEdit* FDate;
  QLabel* FDateLabel;
};

}  // namespace qvpsync
