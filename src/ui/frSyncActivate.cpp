/*
 * Asks for this database's unique name and whether an Initial Sync Out should follow the
 * activation. The name is loaded from and stored to a TSyncActivateParams sync item. The follow-on
 * choice goes through an optional bool pointer taken from the page setup. Edits mark the settings
 * modified, and Summarize produces the lines shown before the run.
 */
#include "ui/frSyncActivate.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "base/FormatMsg.h"
#include "initialsync/SyncActivateParams.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The caption used for the name's summary line.
const QString TitleCaption = u"My Database Name"_s;

}  // namespace

TfrSyncActivate::TfrSyncActivate(IDialogService& dialogs, QWidget* parent)
    : TfrSyncBase(dialogs, parent), FTitle(new QLineEdit(this)), FFollow(new QCheckBox(this)) {
  setObjectName(u"frSyncActivate"_s);
  auto* text = new QLabel(
      u"A unique name needs to be assigned to this database and each database you will be "
      u"synchronizing with.  The reason a unique name is required is so that you will be able to "
      u"identify which database you will be synchronizing with.\r\rBy default, this primary "
      u"database name is \"Primary\".  However, you may change this default to any unique name "
      u"desired.  For example \"Main Office\" or \"Houston Database\" or \"Primary Houston\" etc."_s
          .replace(u"\r"_s, u"\n"_s),
      this);
  text->setObjectName(u"lblExplanation"_s);
  text->setWordWrap(true);
  auto* caption = new QLabel(u"My Database Na&me"_s, this);
  caption->setBuddy(FTitle);
  FTitle->setObjectName(u"edtDBTitle"_s);
  FFollow->setObjectName(u"cbInitialSyncOut"_s);
  // A check box does not wrap its caption: the long text goes into a label beside it.
  const QString followText =
      u"I would &also like to setup an Initial Sync Out to be performed automatically after the "
      u"Sync Activation has successfully completed."_s;
  auto* followLabel = new QLabel(followText, this);
  followLabel->setWordWrap(true);
  followLabel->setBuddy(FFollow);
  // The check box has no caption of its own, so screen readers get the label's text as its name.
  FFollow->setAccessibleName(PlainCaption(followText));
  auto* followRow = new QHBoxLayout();
  followRow->addWidget(FFollow, 0, Qt::AlignTop);
  followRow->addWidget(followLabel, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addSpacing(12);
  layout->addWidget(caption);
  layout->addWidget(FTitle);
  layout->addSpacing(12);
  layout->addLayout(followRow);
  layout->addStretch();
  connect(FTitle, &QLineEdit::textEdited, this, [this] { SetSettingsModified(true); });
  connect(FFollow, &QCheckBox::toggled, this, [this] { SetSettingsModified(true); });
}

// Only TSyncActivateParams items are accepted.
bool TfrSyncActivate::AcceptsSyncItem(TCustomSync* item) const {
  return dynamic_cast<TSyncActivateParams*>(item) != nullptr;
}

void TfrSyncActivate::ApplySetup(const TPageSetup& setup) {
  TfrSyncBase::ApplySetup(setup);
  // FOption may be null when the setup offers no follow-on choice; Load and Store then skip it.
  FOption = setup.Option;
}

// Defaults to the name "Primary" with no follow-on sync.
void TfrSyncActivate::ClearControls() {
  FTitle->setText(u"Primary"_s);
  FFollow->setChecked(false);
}

// An empty stored title leaves the field unchanged, for example at the "Primary" default. The box
// is checked only when the option exists and is true.
void TfrSyncActivate::DoLoad() {
  if (const auto* params = dynamic_cast<TSyncActivateParams*>(SyncItem());
      params && !params->DBTitle().isEmpty())
    FTitle->setText(params->DBTitle());
  FFollow->setChecked(FOption && *FOption);
}

// The title is stored untrimmed. The check box is written back only when the setup supplied an
// option.
void TfrSyncActivate::DoStore() {
  if (auto* params = dynamic_cast<TSyncActivateParams*>(SyncItem()))
    params->SetDBTitle(FTitle->text());
  if (FOption)
    *FOption = FFollow->isChecked();
}

// Replaces the generic blank-title error with a friendlier message tied to the name field.
void TfrSyncActivate::AdjustItemErrors(QList<TFieldError>& errors) {
  Translate(errors, u"Database Title cannot be blank."_s, u"Please enter a Name for your Database"_s,
            FTitle);
}

// The name is trimmed and upper-cased, so " main office " becomes "MAIN OFFICE". A 36-dash rule
// and a blank line follow, and "Sync Activation ONLY" is added when no follow-on sync is chosen.
QStringList TfrSyncActivate::Summarize() const {
  QStringList lines{FormatMsg(u"** %1"_s, u"My Database"_s),
                    SummaryLine(TitleCaption, FTitle->text().trimmed().toUpper()),
                    QString(36, u'-'), QString()};
  if (!FFollow->isChecked())
    lines.append(FormatMsg(u"** %1"_s, u"Sync Activation ONLY"_s));
  return lines;
}

}  // namespace qvpsync
