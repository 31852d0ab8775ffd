/*
 * Shows a text read-only in a dialog, in the system fixed-width font without line wrapping so
 * columns stay aligned, with a single button whose caption the caller chooses.
 */
#include "ui/fmTextViewer.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TfmTextViewer::TfmTextViewer(const QString& title, const QString& text, QWidget* parent,
                             const QString& closeCaption)
    : QDialog(parent) {
  setObjectName(u"fmTextViewer"_s);
  setWindowTitle(title);
  auto* view = new QPlainTextEdit(this);
  view->setObjectName(u"memText"_s);
  view->setReadOnly(true);
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view->setPlainText(text);
  auto* buttons = new QDialogButtonBox(this);
  // In the reject role, the button closes the dialog as rejected, the same result as Escape or the
  // window's close box.
  QPushButton* close = buttons->addButton(closeCaption, QDialogButtonBox::RejectRole);
  close->setObjectName(u"btnClose"_s);
  close->setDefault(true);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view);
  layout->addWidget(buttons);
  resize(760, 480);
}

}  // namespace qvpsync
