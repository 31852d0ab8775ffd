#include "ui/frSummary.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TfrSummary::TfrSummary(IDialogService& dialogs, QWidget* parent) : TfrSyncBase(dialogs, parent) {
  setObjectName(u"frSummary"_s);
  auto* heading = new QLabel(u"Press Finish to start with these settings."_s, this);
  FText = new QPlainTextEdit(this);
  FText->setObjectName(u"memSummary"_s);
  FText->setReadOnly(true);
  FText->setLineWrapMode(QPlainTextEdit::NoWrap);
  FText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(FText, 1);
}

void TfrSummary::SetLines(const QStringList& lines) {
  FText->setPlainText(lines.join(u'\n'));
}

QStringList TfrSummary::Lines() const {
  return FText->toPlainText().split(u'\n');
}

}  // namespace qvpsync
