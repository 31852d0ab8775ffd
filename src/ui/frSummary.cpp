/*
 * Shows the settings summary in a read-only, unwrapped, fixed-width text box under a heading that
 * a setup caption can replace.
 */
#include "ui/frSummary.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TfrSummary::TfrSummary(IDialogService& dialogs, QWidget* parent) : TfrSyncBase(dialogs, parent) {
  setObjectName(u"frSummary"_s);
  FHeading = new QLabel(u"Press Finish to start with these settings."_s, this);
  FHeading->setObjectName(u"lblSummaryHeading"_s);
  FText = new QPlainTextEdit(this);
  FText->setObjectName(u"memSummary"_s);
  FText->setReadOnly(true);
  FText->setLineWrapMode(QPlainTextEdit::NoWrap);
  FText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FHeading);
  layout->addWidget(FText, 1);
}

void TfrSummary::ApplySetup(const TPageSetup& setup) {
  TfrSyncBase::ApplySetup(setup);
  if (!setup.Caption.isEmpty())
    FHeading->setText(setup.Caption);
}

void TfrSummary::SetLines(const QStringList& lines) {
  FText->setPlainText(lines.join(u'\n'));
}

QStringList TfrSummary::Lines() const {
  // Splits the text back on newlines. Empty text gives one empty line, not an empty list.
  return FText->toPlainText().split(u'\n');
}

}  // namespace qvpsync
