#pragma once

#include <QList>
#include <map>

#include "tasks/TaskSchedule.h"
#include "ui/frSyncBase.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QRadioButton;
class QStackedWidget;

namespace qvpsync {

struct TTaskDraft;

// The schedule of a scheduled task: once, daily, weekly or monthly from a start, with the advanced
// settings (random delay, repetition, time limit, expiry, enabled). The page only collects what
// was chosen; the schedule model checks it (ValidateSchedule, with its messages at the fields
// concerned), then the scheduler says whether it can keep it. Edits the wizard's task draft.
class TfrSyncEditTrigger : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrSyncEditTrigger(IDialogService& dialogs, QWidget* parent = nullptr);
  void ApplySetup(const TPageSetup& setup) override;
  QStringList Summarize() const override;

  // What the fields hold now.
  TTaskScheduleInput Input() const;
  // Shows a schedule's fields.
  void ShowInput(const TTaskScheduleInput& input);

protected:
  void DoLoad() override;
  void ValidateFields(QList<TFieldError>& errors) override;

private:
  void UpdateEnabled();
  QWidget* MakeOncePanel();
  QWidget* MakeDailyPanel();
  QWidget* MakeWeeklyPanel();
  QWidget* MakeMonthlyPanel();
  QWidget* MakeAdvanced();

  TTaskDraft* FDraft = nullptr;
  std::map<TScheduleField, QWidget*> FFieldControls;

  QList<QRadioButton*> FKinds;  // One time, Daily, Weekly, Monthly
  QStackedWidget* FPanels;
  QDateTimeEdit* FStart;
  QCheckBox* FStartUtc;
  QLineEdit* FDailyEvery;
  QLineEdit* FWeeklyEvery;
  QList<QCheckBox*> FWeekdays;  // Sunday ... Saturday
  QList<QCheckBox*> FMonths;    // January ... December
  QRadioButton* FByDays;
  QRadioButton* FByWeekdays;
  QList<QCheckBox*> FDays;  // 1 ... 31
  QCheckBox* FLastDay;
  QList<QCheckBox*> FOccurrences;         // First ... Last
  QList<QCheckBox*> FOccurrenceWeekdays;  // Sunday ... Saturday
  QCheckBox* FRandomDelayOn;
  QComboBox* FRandomDelay;
  QCheckBox* FRepeatOn;
  QComboBox* FRepeatEvery;
  QComboBox* FRepeatFor;
  QCheckBox* FStopAtRepeatEnd;
  QCheckBox* FTimeLimitOn;
  QComboBox* FTimeLimit;
  QCheckBox* FExpireOn;
  QDateTimeEdit* FExpire;
  QCheckBox* FExpireUtc;
  QCheckBox* FEnabled;
};

}  // namespace qvpsync
