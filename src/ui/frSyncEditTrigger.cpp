/*
 * Builds and drives the schedule page of a scheduled task: a kind chooser (one time, daily,
 * weekly, monthly) switches a stack of per-kind panels, beside a start time and an advanced group.
 * Input reads every control into a TTaskScheduleInput, and ShowInput writes one back.
 * UpdateEnabled keeps the visible panel and the enabled state of dependent controls in step after
 * each toggle. ValidateFields hands the input to ValidateSchedule and sends each error to the
 * control mapped for its field. It then lets the draft's CannotExpress reject the result, and only
 * then writes input and schedule into the task draft received through ApplySetup.
 */
#include "ui/frSyncEditTrigger.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "tasks/TaskNavController.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Order matters: a caption's index is the TScheduleKind value that Input and ShowInput convert to
// and from, and also the panel index in FPanels.
const QStringList KindCaptions{u"One time"_s, u"Daily"_s, u"Weekly"_s, u"Monthly"_s};
// Index i of each list becomes bit i in the masks BitsOf builds, so Sunday is bit 0 and Saturday
// bit 6; likewise January is bit 0, and First is bit 0 with Last at bit 4.
const QStringList WeekdayNames{u"Sunday"_s,   u"Monday"_s, u"Tuesday"_s, u"Wednesday"_s,
                               u"Thursday"_s, u"Friday"_s, u"Saturday"_s};
const QStringList MonthNames{u"January"_s, u"February"_s, u"March"_s,     u"April"_s,
                             u"May"_s,     u"June"_s,     u"July"_s,      u"August"_s,
                             u"September"_s, u"October"_s, u"November"_s, u"December"_s};
const QStringList OccurrenceNames{u"First"_s, u"Second"_s, u"Third"_s, u"Fourth"_s, u"Last"_s};
const QString DateTimeFormat = u"yyyy-MM-dd HH:mm:ss"_s;

QComboBox* DurationBox(const QString& name, const QStringList& items, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  // Editable with NoInsert: the person may type any text or pick a listed one, typed text is not
  // added to the list, and Input passes the text on as shown.
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems(items);
  box->setMinimumContentsLength(12);
  return box;
}

// Check boxes in a grid of `columns`, named prefix + the caption without blanks.
QList<QCheckBox*> CheckBoxes(const QStringList& captions, const QString& prefix, int columns,
                             QGridLayout* grid, QWidget* parent, int firstRow = 0) {
  QList<QCheckBox*> boxes;
  for (qsizetype i = 0; i < captions.size(); ++i) {
    auto* box = new QCheckBox(captions[i], parent);
    // For example, prefix cbDay with caption 31 gives cbDay31, and rb with One time gives
    // rbOnetime.
    box->setObjectName(prefix + QString(captions[i]).remove(u' '));
    // Boxes fill row by row: box i sits at row firstRow + i / columns, column i % columns; with 31
    // days in 11 columns, day 31 (i = 30) lands at row 2, column 8.
    grid->addWidget(box, firstRow + static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    boxes.append(box);
  }
  return boxes;
}

template <class TBits>
TBits BitsOf(const QList<QCheckBox*>& boxes) {
  // TBits must hold one bit per box: quint8 for seven weekdays or five occurrences, quint16 for
  // twelve months, quint32 for 31 days.
  TBits bits = 0;
  for (qsizetype i = 0; i < boxes.size(); ++i)
    if (boxes[i]->isChecked())
      bits |= static_cast<TBits>(TBits(1) << i);
  // For example, Sunday and Tuesday checked set bits 0 and 2, giving 5.
  return bits;
}

void ShowBits(const QList<QCheckBox*>& boxes, quint32 bits) {
  // The inverse of BitsOf: box i is checked exactly when bit i is set, and bits above the box
  // count are ignored.
  for (qsizetype i = 0; i < boxes.size(); ++i)
    boxes[i]->setChecked(bits & (1u << i));
}

void SetDurationText(QComboBox* box, const QString& text) {
  // MatchFixedString compares the whole text without regard to case, so a stored "1 Hour" still
  // selects the listed "1 hour".
  const int index = box->findText(text, Qt::MatchFixedString);
  if (index >= 0)
    box->setCurrentIndex(index);
  // Set even after a match, so a value that is not in the list still shows in the editable field.
  box->setEditText(text);
}

QDateTimeEdit* DateTimeBox(const QString& name, QWidget* parent) {
  auto* edit = new QDateTimeEdit(parent);
  edit->setObjectName(name);
  edit->setDisplayFormat(DateTimeFormat);
  edit->setCalendarPopup(true);
  return edit;
}

}  // namespace

TfrSyncEditTrigger::TfrSyncEditTrigger(IDialogService& dialogs, QWidget* parent)
    : TfrSyncBase(dialogs, parent) {
  setObjectName(u"frSyncEditTrigger"_s);

  auto* kinds = new QGroupBox(u"Schedule Task:"_s, this);
  kinds->setObjectName(u"grpScheduleKind"_s);
  auto* kindLayout = new QVBoxLayout(kinds);
  // One exclusive group for the four kind radios; ShowInput reaches it through the first radio's
  // group() to clear them all.
  auto* kindGroup = new QButtonGroup(this);
  for (const QString& caption : KindCaptions) {
    auto* radio = new QRadioButton(caption, kinds);
    radio->setObjectName(u"rb"_s + QString(caption).remove(u' '));
    kindGroup->addButton(radio);
    kindLayout->addWidget(radio);
    FKinds.append(radio);
    // Switches the panel, updates enabled states and marks the page modified; toggled fires for
    // both the radio losing the check and the one gaining it.
    connect(radio, &QRadioButton::toggled, this, [this] {
      UpdateEnabled();
      SetSettingsModified(true);
    });
  }
  kindLayout->addStretch();

  auto* settings = new QGroupBox(u"Settings"_s, this);
  FStart = DateTimeBox(u"dtStart"_s, settings);
  FStartUtc = new QCheckBox(u"Synchronize across time zones"_s, settings);
  FStartUtc->setObjectName(u"cbStartUtc"_s);
  auto* startLabel = new QLabel(u"&Start:"_s, settings);
  startLabel->setBuddy(FStart);
  auto* startRow = new QHBoxLayout();
  startRow->addWidget(startLabel);
  startRow->addWidget(FStart);
  startRow->addWidget(FStartUtc);
  startRow->addStretch();
  // Panels are added in KindCaptions order, because UpdateEnabled shows the panel at the checked
  // radio's index.
  FPanels = new QStackedWidget(settings);
  FPanels->addWidget(MakeOncePanel());
  FPanels->addWidget(MakeDailyPanel());
  FPanels->addWidget(MakeWeeklyPanel());
  FPanels->addWidget(MakeMonthlyPanel());
  auto* settingsLayout = new QVBoxLayout(settings);
  settingsLayout->addLayout(startRow);
  settingsLayout->addWidget(FPanels, 1);

  auto* top = new QHBoxLayout();
  top->addWidget(kinds);
  top->addWidget(settings, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top, 1);
  layout->addWidget(MakeAdvanced());

  // Maps each schedule field the model can report to the control that gets focus for its error.
  // For a field made of several boxes the first box stands in, except Weekdays, which uses the
  // second box (Monday).
  FFieldControls = {{TScheduleField::Kind, FKinds.first()},
                    {TScheduleField::Start, FStart},
                    {TScheduleField::DailyEvery, FDailyEvery},
                    {TScheduleField::WeeklyEvery, FWeeklyEvery},
                    {TScheduleField::Weekdays, FWeekdays.value(1)},
                    {TScheduleField::Months, FMonths.first()},
                    {TScheduleField::MonthlyBy, FByDays},
                    {TScheduleField::Days, FDays.first()},
                    {TScheduleField::Occurrences, FOccurrences.first()},
                    {TScheduleField::OccurrenceWeekdays, FOccurrenceWeekdays.first()},
                    {TScheduleField::RandomDelay, FRandomDelay},
                    {TScheduleField::RepeatEvery, FRepeatEvery},
                    {TScheduleField::RepeatFor, FRepeatFor},
                    {TScheduleField::TimeLimit, FTimeLimit},
                    {TScheduleField::Expire, FExpire}};
  // Covers every check box on the page, including those the panel builders made, so it must run
  // after all of them exist; radios are connected separately.
  for (QCheckBox* box : findChildren<QCheckBox*>())
    connect(box, &QCheckBox::toggled, this, [this] {
      UpdateEnabled();
      SetSettingsModified(true);
    });
  // Sets the first panel and enabled states, since no toggle has fired during construction.
  UpdateEnabled();
}

QWidget* TfrSyncEditTrigger::MakeOncePanel() {
  auto* panel = new QWidget(FPanels);
  panel->setObjectName(u"pnlOnce"_s);
  auto* layout = new QVBoxLayout(panel);
  layout->addWidget(new QLabel(u"The task runs once, at the start."_s, panel));
  layout->addStretch();
  return panel;
}

namespace {

// "Recur every:" n <unit>, the first row of the daily and weekly panels; gives the number's field.
QLineEdit* AddRecurRow(QWidget* panel, QVBoxLayout* layout, const QString& name,
                       const QString& unit) {
  auto* every = new QLineEdit(panel);
  every->setObjectName(name);
  // Room for about eight average characters.
  every->setMaximumWidth(panel->fontMetrics().averageCharWidth() * 8);
  auto* label = new QLabel(u"&Recur every:"_s, panel);
  label->setBuddy(every);
  auto* row = new QHBoxLayout();
  row->addWidget(label);
  row->addWidget(every);
  row->addWidget(new QLabel(unit, panel));
  row->addStretch();
  layout->addLayout(row);
  return every;
}

}  // namespace

QWidget* TfrSyncEditTrigger::MakeDailyPanel() {
  auto* panel = new QWidget(FPanels);
  panel->setObjectName(u"pnlDaily"_s);
  auto* layout = new QVBoxLayout(panel);
  FDailyEvery = AddRecurRow(panel, layout, u"edtDailyEvery"_s, u"days"_s);
  layout->addStretch();
  return panel;
}

QWidget* TfrSyncEditTrigger::MakeWeeklyPanel() {
  auto* panel = new QWidget(FPanels);
  panel->setObjectName(u"pnlWeekly"_s);
  auto* layout = new QVBoxLayout(panel);
  FWeeklyEvery = AddRecurRow(panel, layout, u"edtWeeklyEvery"_s, u"weeks on:"_s);
  auto* days = new QGridLayout();
  FWeekdays = CheckBoxes(WeekdayNames, u"cbWeekly"_s, 4, days, panel);
  layout->addLayout(days);
  layout->addStretch();
  return panel;
}

QWidget* TfrSyncEditTrigger::MakeMonthlyPanel() {
  auto* panel = new QWidget(FPanels);
  panel->setObjectName(u"pnlMonthly"_s);
  auto* grid = new QGridLayout(panel);
  grid->setVerticalSpacing(2);
  int row = 0;
  // Every row of this grid spans 11 columns, the width of the day grid below.
  grid->addWidget(new QLabel(u"Months:"_s, panel), row++, 0, 1, 11);
  auto* months = new QGridLayout();
  FMonths = CheckBoxes(MonthNames, u"cbMonth"_s, 6, months, panel);
  grid->addLayout(months, row++, 0, 1, 11);

  FByDays = new QRadioButton(u"Days:"_s, panel);
  FByDays->setObjectName(u"rbMonthlyDays"_s);
  FByWeekdays = new QRadioButton(u"On:"_s, panel);
  FByWeekdays->setObjectName(u"rbMonthlyOn"_s);
  auto* by = new QButtonGroup(this);
  by->addButton(FByDays);
  by->addButton(FByWeekdays);
  for (QRadioButton* radio : {FByDays, FByWeekdays})
    connect(radio, &QRadioButton::toggled, this, [this] {
      UpdateEnabled();
      SetSettingsModified(true);
    });
  grid->addWidget(FByDays, row++, 0, 1, 11);
  auto* days = new QGridLayout();
  days->setHorizontalSpacing(4);
  days->setVerticalSpacing(0);
  QStringList dayCaptions;
  for (int day = 1; day <= 31; ++day)
    dayCaptions.append(QString::number(day));
  // 31 days in 11 columns fill rows 0 and 1 and columns 0 to 8 of row 2, leaving columns 9 and 10
  // of row 2 for the Last box.
  FDays = CheckBoxes(dayCaptions, u"cbDay"_s, 11, days, panel);
  FLastDay = new QCheckBox(u"Last"_s, panel);
  FLastDay->setObjectName(u"cbDayLast"_s);
  days->addWidget(FLastDay, 2, 9, 1, 2);
  days->setColumnMinimumWidth(0, 0);
  auto* indentDays = new QHBoxLayout();
  indentDays->addSpacing(20);
  indentDays->addLayout(days);
  indentDays->addStretch();
  grid->addLayout(indentDays, row++, 0, 1, 11);

  grid->addWidget(FByWeekdays, row++, 0, 1, 11);
  auto* on = new QGridLayout();
  on->setVerticalSpacing(0);
  FOccurrences = CheckBoxes(OccurrenceNames, u"cbOn"_s, 5, on, panel);
  // Occurrences fill row 0 of this grid and, with firstRow 1, the weekdays fill row 1 below them.
  FOccurrenceWeekdays = CheckBoxes(WeekdayNames, u"cbOnDay"_s, 7, on, panel, 1);
  auto* indentOn = new QHBoxLayout();
  indentOn->addSpacing(20);
  indentOn->addLayout(on);
  indentOn->addStretch();
  grid->addLayout(indentOn, row++, 0, 1, 11);
  // Stretch below the last row keeps the content at the top of the panel.
  grid->setRowStretch(row, 1);
  return panel;
}

QWidget* TfrSyncEditTrigger::MakeAdvanced() {
  auto* group = new QGroupBox(u"Advanced settings"_s, this);
  group->setObjectName(u"grpAdvanced"_s);
  FRandomDelayOn = new QCheckBox(u"Delay tas&k for up to (random delay):"_s, group);
  FRandomDelayOn->setObjectName(u"cbRandomDelay"_s);
  FRandomDelay = DurationBox(u"cmbRandomDelay"_s,
                             {u"30 seconds"_s, u"1 minute"_s, u"30 minutes"_s, u"1 hour"_s,
                              u"8 hours"_s, u"1 day"_s},
                             group);
  // Deviation: "Re&peat" would take Alt+P, the wizard's Previous (an ambiguous shortcut only
  // moves the focus): the repetition takes the "e".
  FRepeatOn = new QCheckBox(u"R&epeat task every:"_s, group);
  FRepeatOn->setObjectName(u"cbRepeat"_s);
  FRepeatEvery = DurationBox(u"cmbRepeatEvery"_s,
                             {u"5 minutes"_s, u"10 minutes"_s, u"15 minutes"_s, u"30 minutes"_s,
                              u"1 hour"_s},
                             group);
  FRepeatFor = DurationBox(u"cmbRepeatFor"_s,
                           {u"Indefinitely"_s, u"15 minutes"_s, u"30 minutes"_s, u"1 hour"_s,
                            u"12 hours"_s, u"1 day"_s},
                           group);
  auto* repeatForLabel = new QLabel(u"for a duration of:"_s, group);
  repeatForLabel->setBuddy(FRepeatFor);
  FStopAtRepeatEnd = new QCheckBox(u"Stop all running tasks at end of reptition durat&ion"_s, group);
  FStopAtRepeatEnd->setObjectName(u"cbStopAtRepeatEnd"_s);
  FTimeLimitOn = new QCheckBox(u"Stop task if it runs &longer than:"_s, group);
  FTimeLimitOn->setObjectName(u"cbTimeLimit"_s);
  FTimeLimit = DurationBox(u"cmbTimeLimit"_s,
                           {u"30 minutes"_s, u"1 hour"_s, u"2 hours"_s, u"4 hours"_s, u"8 hours"_s,
                            u"12 hours"_s, u"1 day"_s, u"3 days"_s},
                           group);
  FExpireOn = new QCheckBox(u"E&xpire:"_s, group);
  FExpireOn->setObjectName(u"cbExpire"_s);
  FExpire = DateTimeBox(u"dtExpire"_s, group);
  FExpireUtc = new QCheckBox(u"Synchronize across time zones"_s, group);
  FExpireUtc->setObjectName(u"cbExpireUtc"_s);
  FEnabled = new QCheckBox(u"Enabled"_s, group);
  FEnabled->setObjectName(u"cbEnabled"_s);

  auto* grid = new QGridLayout(group);
  grid->setVerticalSpacing(3);
  grid->addWidget(FRandomDelayOn, 0, 0);
  grid->addWidget(FRandomDelay, 0, 1);
  grid->addWidget(FRepeatOn, 1, 0);
  grid->addWidget(FRepeatEvery, 1, 1);
  grid->addWidget(repeatForLabel, 1, 2);
  grid->addWidget(FRepeatFor, 1, 3);
  auto* stopRow = new QHBoxLayout();
  stopRow->addSpacing(20);
  stopRow->addWidget(FStopAtRepeatEnd);
  grid->addLayout(stopRow, 2, 0, 1, 4);
  grid->addWidget(FTimeLimitOn, 3, 0);
  grid->addWidget(FTimeLimit, 3, 1);
  grid->addWidget(FExpireOn, 4, 0);
  grid->addWidget(FExpire, 4, 1);
  grid->addWidget(FExpireUtc, 4, 2, 1, 2);
  grid->addWidget(FEnabled, 5, 0);
  grid->setColumnStretch(4, 1);
  return group;
}

void TfrSyncEditTrigger::ApplySetup(const TPageSetup& setup) {
  TfrSyncBase::ApplySetup(setup);
  // The draft may be null; the page then loads nothing and validation stores nothing.
  FDraft = setup.Task;
}

void TfrSyncEditTrigger::UpdateEnabled() {
  // With no kind checked the index stays 0, so the One time panel shows but the stack is disabled
  // below.
  int kind = 0;
  for (qsizetype i = 0; i < FKinds.size(); ++i)
    if (FKinds[i]->isChecked())
      kind = static_cast<int>(i);
  FPanels->setCurrentIndex(kind);
  // Enabled only once a kind is chosen; Input reads every control just to learn this.
  FPanels->setEnabled(Input().Kind.has_value());
  // The day boxes follow the Days radio and the occurrence grid follows the On radio; when neither
  // radio is checked, both are disabled.
  for (QCheckBox* box : FDays)
    box->setEnabled(FByDays->isChecked());
  FLastDay->setEnabled(FByDays->isChecked());
  for (const auto& boxes : {FOccurrences, FOccurrenceWeekdays})
    for (QCheckBox* box : boxes)
      box->setEnabled(FByWeekdays->isChecked());
  // Each duration or date field follows its own check box, and the repeat box also governs the
  // repeat duration and the stop option.
  FRandomDelay->setEnabled(FRandomDelayOn->isChecked());
  FRepeatEvery->setEnabled(FRepeatOn->isChecked());
  FRepeatFor->setEnabled(FRepeatOn->isChecked());
  FStopAtRepeatEnd->setEnabled(FRepeatOn->isChecked());
  FTimeLimit->setEnabled(FTimeLimitOn->isChecked());
  FExpire->setEnabled(FExpireOn->isChecked());
  FExpireUtc->setEnabled(FExpireOn->isChecked());
}

TTaskScheduleInput TfrSyncEditTrigger::Input() const {
  TTaskScheduleInput input;
  // Kind stays empty unless a radio is checked.
  for (qsizetype i = 0; i < FKinds.size(); ++i)
    if (FKinds[i]->isChecked())
      input.Kind = static_cast<TScheduleKind>(i);
  input.Start = FStart->dateTime();
  input.StartUtc = FStartUtc->isChecked();
  input.DailyEvery = FDailyEvery->text();
  input.WeeklyEvery = FWeeklyEvery->text();
  input.Weekdays = BitsOf<quint8>(FWeekdays);
  input.Months = BitsOf<quint16>(FMonths);
  // MonthlyBy keeps its default when neither radio is checked.
  if (FByDays->isChecked())
    input.MonthlyBy = TMonthlyBy::Days;
  else if (FByWeekdays->isChecked())
    input.MonthlyBy = TMonthlyBy::Weekdays;
  input.Days = BitsOf<quint32>(FDays);
  input.LastDay = FLastDay->isChecked();
  input.Occurrences = BitsOf<quint8>(FOccurrences);
  input.OccurrenceWeekdays = BitsOf<quint8>(FOccurrenceWeekdays);
  input.RandomDelayOn = FRandomDelayOn->isChecked();
  input.RandomDelay = FRandomDelay->currentText();
  input.RepeatOn = FRepeatOn->isChecked();
  input.RepeatEvery = FRepeatEvery->currentText();
  input.RepeatFor = FRepeatFor->currentText();
  input.StopAtRepeatEnd = FStopAtRepeatEnd->isChecked();
  input.TimeLimitOn = FTimeLimitOn->isChecked();
  input.TimeLimit = FTimeLimit->currentText();
  input.ExpireOn = FExpireOn->isChecked();
  input.Expire = FExpire->dateTime();
  input.ExpireUtc = FExpireUtc->isChecked();
  input.Enabled = FEnabled->isChecked();
  return input;
}

void TfrSyncEditTrigger::ShowInput(const TTaskScheduleInput& input) {
  for (qsizetype i = 0; i < FKinds.size(); ++i)
    FKinds[i]->setChecked(input.Kind && static_cast<qsizetype>(*input.Kind) == i);
  if (!input.Kind) {
    // An exclusive group keeps one button checked: no kind needs it open for a moment.
    FKinds.first()->group()->setExclusive(false);
    for (QRadioButton* radio : FKinds)
      radio->setChecked(false);
    FKinds.first()->group()->setExclusive(true);
  }
  FStart->setDateTime(input.Start);
  FStartUtc->setChecked(input.StartUtc);
  FDailyEvery->setText(input.DailyEvery);
  FWeeklyEvery->setText(input.WeeklyEvery);
  ShowBits(FWeekdays, input.Weekdays);
  ShowBits(FMonths, input.Months);
  FByDays->setChecked(input.MonthlyBy == TMonthlyBy::Days);
  FByWeekdays->setChecked(input.MonthlyBy == TMonthlyBy::Weekdays);
  ShowBits(FDays, input.Days);
  FLastDay->setChecked(input.LastDay);
  ShowBits(FOccurrences, input.Occurrences);
  ShowBits(FOccurrenceWeekdays, input.OccurrenceWeekdays);
  FRandomDelayOn->setChecked(input.RandomDelayOn);
  SetDurationText(FRandomDelay, input.RandomDelay);
  FRepeatOn->setChecked(input.RepeatOn);
  SetDurationText(FRepeatEvery, input.RepeatEvery);
  SetDurationText(FRepeatFor, input.RepeatFor);
  FStopAtRepeatEnd->setChecked(input.StopAtRepeatEnd);
  FTimeLimitOn->setChecked(input.TimeLimitOn);
  SetDurationText(FTimeLimit, input.TimeLimit);
  FExpireOn->setChecked(input.ExpireOn);
  // An expiry that is not valid is shown as the start plus 365 days, so the field never holds an
  // empty date; ExpireOn decides whether the expiry counts.
  FExpire->setDateTime(input.Expire.isValid() ? input.Expire : input.Start.addDays(365));
  FExpireUtc->setChecked(input.ExpireUtc);
  FEnabled->setChecked(input.Enabled);
  // Setting a check to the state it already has fires no toggled signal, so this final call makes
  // the enabled states match the shown input.
  UpdateEnabled();
}

void TfrSyncEditTrigger::DoLoad() {
  // Without a draft the controls keep the values Clear gave them.
  if (FDraft)
    ShowInput(FDraft->ScheduleInput);
}

void TfrSyncEditTrigger::ValidateFields(QList<TFieldError>& errors) {
  // FieldsAreValid calls this before DoStore, so the draft is written here rather than in a store
  // hook.
  const TTaskScheduleInput input = Input();
  const TScheduleValidation checked = ValidateSchedule(input);
  for (const TScheduleError& error : checked.Errors)
    errors.append({error.Message, FFieldControls[error.Field]});
  // Errors may come with or without a built schedule; the draft changes only when the model built
  // one.
  if (!checked.Schedule || !FDraft)
    return;
  // The draft's CannotExpress hook can reject a schedule the model accepted; its message goes to
  // the kind radios, and the draft keeps its earlier values.
  if (FDraft->CannotExpress) {
    const QString cannot = FDraft->CannotExpress(*checked.Schedule);
    if (!cannot.isEmpty()) {
      errors.append({cannot, FFieldControls[TScheduleField::Kind]});
      return;
    }
  }
  // Input and schedule are stored together, so a later Load shows exactly what was accepted.
  FDraft->ScheduleInput = input;
  FDraft->Schedule = checked.Schedule;
}

QStringList TfrSyncEditTrigger::Summarize() const {
  QStringList lines{u"Schedule"_s};
  // Summarizes the last accepted schedule in the draft, not the current controls.
  const std::optional<TTaskSchedule> schedule = FDraft ? FDraft->Schedule : std::nullopt;
  if (!schedule)
    return lines << SummaryLine(u"<none>"_s);
  lines << SummaryLine(ScheduleDescription(*schedule));
  // The random delay and time limit lines appear only for values above zero.
  if (schedule->RandomDelay > 0)
    lines << SummaryLine(u"Random delay"_s, u"up to "_s + ScheduleDurationText(schedule->RandomDelay));
  if (schedule->TimeLimit > 0)
    lines << SummaryLine(u"Stop task if it runs longer than"_s,
                         ScheduleDurationText(schedule->TimeLimit));
  return lines;
}

}  // namespace qvpsync
