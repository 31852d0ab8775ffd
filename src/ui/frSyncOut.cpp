/*
 * Lets the user choose where a Sync Out starts: after the last known export, at a change-log
 * number, or at the entries made on a date. ApplySetup keeps the database and a callback that maps
 * a date to a change-log number. Arrived looks up the receiver, and LoadGUIDInfo fills in the last
 * known number and date, which bound what the number and date fields may hold. NumberLeft and
 * DateLeft warn as soon as a field is left, and ValidateFields applies the same bounds as errors
 * before the page is accepted. DoLoad and DoStore move the choice between the controls and a
 * TSyncOutParams.
 */
#include "ui/frSyncOut.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Databases/SyncBaseDB.h"
#include "base/FormatMsg.h"
#include "base/SyncLists.h"
#include "desktop/DialogService.h"
#include "desktop/SyncOutNavController.h"
#include "syncout/SyncOutParams.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The date field's blank state: its minimum, shown as an empty text.
const QDate BlankDate(1900, 1, 1);

// Shared by the radio caption and the number labels, so both read the same wording.
const QString StartAtNumberCaption = u"Start at Sync Change Log number"_s;

}  // namespace

TfrSyncOut::TfrSyncOut(IDialogService& dialogs, QWidget* parent) : TfrSyncBase(dialogs, parent) {
  setObjectName(u"frSyncOut"_s);
  FGroup = new QGroupBox(u"Sync Out Start Options"_s, this);
  FLastKnown = new QRadioButton(u"Start after last known exported Sync Change Log data"_s, FGroup);
  FLastKnown->setObjectName(u"rbLastKnown"_s);
  FLastKnownLabel = new QLabel(FGroup);
  FLastKnownLabel->setObjectName(u"lblLastKnown"_s);
  FByNumber = new QRadioButton(StartAtNumberCaption, FGroup);
  FByNumber->setObjectName(u"rbChangeLogNo"_s);
  FNumber = new QLineEdit(FGroup);
  FNumber->setObjectName(u"edtChangeLogNo"_s);
  // Accepts only digits in the non-negative int range, 0 to 2147483647. The text can still be
  // empty, which DoStore stores as no number.
  FNumber->setValidator(new QIntValidator(0, 2147483647, FNumber));
  FByDate = new QRadioButton(u"Start on Sync Change Log entries made on"_s, FGroup);
  FByDate->setObjectName(u"rbChangeLogDate"_s);
  FDate = new QDateEdit(FGroup);
  FDate->setObjectName(u"edtChangeLogDate"_s);
  FDate->setCalendarPopup(true);
  // Setting the minimum to BlankDate with a one-space special value text makes that date display
  // as a blank field.
  FDate->setMinimumDate(BlankDate);
  FDate->setSpecialValueText(u" "_s);
  // Uses the locale's short date format, the same one the messages and summary use.
  FDate->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  FDateLabel = new QLabel(FGroup);
  FDateLabel->setObjectName(u"lblChangeLogDate"_s);
  auto* buttons = new QButtonGroup(this);
  // Any toggle shows only the chosen option's field and flags the page as changed.
  for (QRadioButton* radio : {FLastKnown, FByNumber, FByDate}) {
    buttons->addButton(radio);
    connect(radio, &QRadioButton::toggled, this, [this] {
      UpdateVisibility();
      SetSettingsModified(true);
    });
  }
  auto* grid = new QGridLayout(FGroup);
  grid->setColumnMinimumWidth(0, 24);
  grid->addWidget(FLastKnown, 0, 0, 1, 3);
  grid->addWidget(FLastKnownLabel, 1, 1, 1, 2);
  grid->addWidget(FByNumber, 2, 0, 1, 3);
  grid->addWidget(FNumber, 3, 1);
  grid->addWidget(FByDate, 4, 0, 1, 3);
  grid->addWidget(FDate, 5, 1);
  grid->addWidget(FDateLabel, 5, 2);
  grid->setColumnStretch(2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FGroup);
  layout->addStretch();
  setTabOrder(FLastKnown, FByNumber);
  setTabOrder(FByNumber, FNumber);
  setTabOrder(FNumber, FByDate);
  setTabOrder(FByDate, FDate);
  // Leaving the number field checks it against the last known number. Only typing marks the page
  // modified, not a programmatic setText.
  connect(FNumber, &QLineEdit::editingFinished, this, &TfrSyncOut::NumberLeft);
  connect(FNumber, &QLineEdit::textEdited, this, [this] { SetSettingsModified(true); });
  connect(FDate, &QDateEdit::editingFinished, this, &TfrSyncOut::DateLeft);
  UpdateVisibility();
}

bool TfrSyncOut::AcceptsSyncItem(TCustomSync* item) const {
  return dynamic_cast<TSyncOutParams*>(item) != nullptr;
}

void TfrSyncOut::ApplySetup(const TPageSetup& setup) {
  TfrSyncBase::ApplySetup(setup);
  FDB = setup.Database;
  FOnGetLogNoClosestToDate = setup.OnGetLogNoClosestToDate;
}

void TfrSyncOut::Arrived() {
  const auto* params = static_cast<TSyncOutParams*>(SyncItem());
  // Without a database or a Sync Out params item there is no receiver to look up, and the fields
  // keep their current values.
  if (!FDB || !params)
    return;
  // Fills the page from this database's identity and the receiver found for the params.
  LoadGUIDInfo(FDB->MyGUIDInfo(), StartPageReceiver(*FDB, *params));
}

QString TfrSyncOut::NumberLabelText(int logNo) const {
  // For example, 42 yields "(Start at Sync Change Log number: 42)".
  return FormatMsg(u"(%1)"_s, FormatMsg(u"%1: %2"_s, StartAtNumberCaption, QString::number(logNo)));
}

QDate TfrSyncOut::ChosenDate() const {
  // Maps the blank minimum back to a null date, so callers test isValid() instead of comparing
  // with 1900-01-01.
  return FDate->date() == BlankDate ? QDate() : FDate->date();
}

void TfrSyncOut::SetChosenDate(const QDate& date) {
  // A null date shows as the blank field.
  FDate->setDate(date.isValid() ? date : BlankDate);
}

void TfrSyncOut::LoadGUIDInfo(const TSyncGuidItem* from, const TSyncGuidItem* to) {
  Q_UNUSED(from);
  // A missing receiver, or one with no last-synced info, gives number 0 and no date.
  const TSyncLastSyncedInfo* info = to ? to->LastSyncedInfo() : nullptr;
  FLastLogNo = info ? info->NextSyncOutNo() : 0;
  FLastKnownLabel->setText(NumberLabelText(FLastLogNo));
  // Prefills the number field with the next number, overwriting anything DoLoad put there.
  FNumber->setText(QString::number(FLastLogNo));
  FLastDate = info ? info->LastSyncOutDate() : QDateTime();
  // The stored date-time is turned into a local calendar date before it is shown.
  SetChosenDate(FLastDate.isValid() ? FLastDate.toLocalTime().date() : QDate());
  // Records that the date label already describes this date, so DateLeft does not recompute it
  // when the field is left unchanged.
  FDateShownFor = ChosenDate();
  FDateLabel->setText(FLastDate.isValid() ? NumberLabelText(FLastLogNo) : QString());
  // With number 0, starting by number is disabled; without a last date, starting by date is
  // disabled.
  FByNumber->setEnabled(FLastLogNo > 0);
  FByDate->setEnabled(FLastDate.isValid());
  // The number and date bounds in NumberLeft, DateLeft and ValidateFields apply only when a
  // receiver was found.
  FGUIDInfoLoaded = to != nullptr;
  UpdateVisibility();
}

void TfrSyncOut::UpdateVisibility() {
  FNumber->setVisible(FByNumber->isChecked());
  FDate->setVisible(FByDate->isChecked());
  // The date label stays hidden while it is empty, e.g. after DateLeft cleared it.
  FDateLabel->setVisible(FByDate->isChecked() && !FDateLabel->text().isEmpty());
}

void TfrSyncOut::ClearControls() {
  FLastKnown->setChecked(true);
  UpdateVisibility();
}

void TfrSyncOut::DoLoad() {
  if (!SyncItem())
    return;
  const auto& params = *static_cast<TSyncOutParams*>(SyncItem());
  switch (params.StartAt()) {
    case TSyncOutStartAt::sosLastKnown:
      FLastKnown->setChecked(true);
      break;
    case TSyncOutStartAt::sosChangeLogNo:
      FByNumber->setChecked(true);
      // An item with no number leaves the field empty.
      FNumber->setText(params.ChangeLogNo() ? QString::number(*params.ChangeLogNo()) : QString());
      break;
    case TSyncOutStartAt::sosChangeLogDate:
      FByDate->setChecked(true);
      SetChosenDate(params.ChangeLogDate().date());
      break;
  }
  UpdateVisibility();
}

void TfrSyncOut::DoStore() {
  auto& params = *static_cast<TSyncOutParams*>(SyncItem());
  TSyncOutStartAt startAt = TSyncOutStartAt::sosLastKnown;
  if (FByNumber->isChecked())
    startAt = TSyncOutStartAt::sosChangeLogNo;
  else if (FByDate->isChecked())
    startAt = TSyncOutStartAt::sosChangeLogDate;
  params.SetStartAt(startAt);
  bool isNumber = false;
  // Parsed whatever the option, but used only when starting by number; unparsable text stores no
  // number.
  const int number = FNumber->text().trimmed().toInt(&isNumber);
  if (startAt == TSyncOutStartAt::sosChangeLogNo)
    params.SetChangeLogNo(isNumber ? std::optional<int>(number) : std::nullopt);
  // Stores the start of that local day; a blank field stores a null date-time.
  if (startAt == TSyncOutStartAt::sosChangeLogDate)
    params.SetChangeLogDate(ChosenDate().isValid() ? ChosenDate().startOfDay() : QDateTime());
}

void TfrSyncOut::NumberLeft() {
  bool isNumber = false;
  const int number = FNumber->text().trimmed().toInt(&isNumber);
  // For example, with last known 120, leaving the field at 125 shows the message and puts focus
  // back. The typed value itself is kept.
  if (FGUIDInfoLoaded && isNumber && number > FLastLogNo) {
    Dialogs().ShowMessage(this, TMessageKind::Information,
                          u"Sync Change Log number cannot be greater than last known."_s);
    FNumber->setFocus();
  }
}

void TfrSyncOut::DateLeft() {
  const QDate date = ChosenDate();
  // Returns early for a blank field or a date already handled, so the message and the lookup run
  // once per new date.
  if (!date.isValid() || date == FDateShownFor)
    return;
  FDateShownFor = date;
  const QDate lastDate = FLastDate.isValid() ? FLastDate.toLocalTime().date() : QDate();
  // A date after the last Sync Out date gets a message and leaves the label empty.
  if (FGUIDInfoLoaded && lastDate.isValid() && date > lastDate) {
    Dialogs().ShowMessage(
        this, TMessageKind::Information,
        FormatMsg(u"%1 is greater than that of last known sync out date (%2)"_s,
                  QLocale().toString(date, QLocale::ShortFormat),
                  QLocale().toString(lastDate, QLocale::ShortFormat)));
    FDate->setFocus();
    FDateLabel->clear();
  } else if (lastDate.isValid() && date != lastDate && FOnGetLogNoClosestToDate) {
    // An earlier date asks the callback for the closest log number and replaces FLastLogNo with
    // it. Later number checks then compare against that number instead of the receiver's next
    // number.
    FLastLogNo = FOnGetLogNoClosestToDate(date);
    FDateLabel->setText(NumberLabelText(FLastLogNo));
  } else {
    // The last Sync Out date itself, or a missing last date or callback, leaves the label blank.
    FDateLabel->clear();
  }
  UpdateVisibility();
}

void TfrSyncOut::ValidateFields(QList<TFieldError>& errors) {
  bool isNumber = false;
  const int number = FNumber->text().trimmed().toInt(&isNumber);
  // Applies NumberLeft's bound as a blocking error, only when that option is chosen.
  if (FByNumber->isChecked() && FGUIDInfoLoaded && isNumber && number > FLastLogNo)
    errors.append({u"Sync Change Log number cannot be greater than last known."_s, FNumber});
  const QDate lastDate = FLastDate.isValid() ? FLastDate.toLocalTime().date() : QDate();
  // Same bound for dates, compared as local calendar dates; a blank date passes this check.
  if (FByDate->isChecked() && FGUIDInfoLoaded && lastDate.isValid() && ChosenDate().isValid() &&
      ChosenDate() > lastDate)
    errors.append({FormatMsg(u"%1 greater than that of last known (%2)"_s,
                             QLocale().toString(ChosenDate(), QLocale::ShortFormat),
                             QLocale().toString(lastDate, QLocale::ShortFormat)),
                   FDate});
}

void TfrSyncOut::AdjustItemErrors(QList<TFieldError>& errors) {
  // Ties the item's own message about a missing number to the number field. The date message gets
  // the page's wording instead.
  Attach(errors, u"Sync Out Start At Change Log No not defined."_s, FNumber);
  Translate(errors, u"Sync Out Start At Change Log Date not defined."_s,
            u"Please provide date of last sync out"_s, FDate);
}

QStringList TfrSyncOut::Summarize() const {
  QStringList lines{FGroup->title()};
  // The last known option also lists the label showing its number. The date option lists the date
  // label, which may be empty.
  if (FLastKnown->isChecked())
    lines << SummaryLine(FLastKnown->text()) << SummaryLine(FLastKnownLabel->text());
  else if (FByNumber->isChecked())
    lines << SummaryLine(FByNumber->text(), FNumber->text().trimmed());
  else if (FByDate->isChecked())
    lines << SummaryLine(FByDate->text(), QLocale().toString(ChosenDate(), QLocale::ShortFormat))
          << SummaryLine(FDateLabel->text());
  return lines;
}

}  // namespace qvpsync
