/*
 * Implements the wizard page base: the object the page edits, the reset and load sequence, and the
 * staged check that FieldsAreValid runs before the wizard moves on. It also provides helpers that
 * pages use to reword or place the object's messages and to build summary lines. Pages override
 * the protected hooks; Clear, Load and FieldsAreValid call them in a fixed order and reset the
 * modified flag wherever the hooks' control changes could have set it.
 */
#include "ui/frSyncBase.h"

#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/SyncBase.h"
#include "desktop/DialogService.h"
#include "ui/WaitCursor.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TfrSyncBase::TfrSyncBase(IDialogService& dialogs, QWidget* parent)
    : QWidget(parent), FDialogs(dialogs) {}

TfrSyncBase::~TfrSyncBase() = default;

void TfrSyncBase::SetSyncItem(TCustomSync* item) {
  // A null item passes unchecked and simply detaches the page; only a non-null object has to
  // satisfy the page's AcceptsSyncItem.
  if (item && !AcceptsSyncItem(item))
    throw EDeveloperException(item->ClassName() +
                              u" is not an an acceptable class instance for SyncItem"_s);
  FSyncItem = item;
}

void TfrSyncBase::ApplySetup(const TPageSetup& setup) {
  SetSyncItem(setup.SyncItem);
  // An empty OnValidate in the setup leaves any earlier check in place.
  if (setup.OnValidate)
    SetOnValidate(setup.OnValidate);
}

void TfrSyncBase::Clear() {
  ClearControls();
  InitControls();
  FSettingsModified = false;
}

void TfrSyncBase::Load() {
  Clear();
  DoLoad();
  // Reset again after DoLoad, since filling the controls can fire the change signals that mark the
  // page modified.
  FSettingsModified = false;
}

bool TfrSyncBase::FieldsAreValid() {
  QList<TFieldError> errors;
  ValidateFields(errors);
  if (errors.isEmpty() && FSyncItem) {
    DoStore();
    QStringList itemErrors;
    if (!FSyncItem->SettingsAreValid(itemErrors)) {
      for (const QString& text : itemErrors)
        errors.append({text, nullptr});
      // Called after the object's messages are appended with null controls, so the page can reword
      // them and attach its fields.
      AdjustItemErrors(errors);
    } else if (FOnValidate) {
      QStringList checkErrors;
      {
        const TWaitCursor wait;
        FOnValidate(checkErrors);
      }
      for (const QString& text : checkErrors)
        errors.append({text, nullptr});
      AdjustItemErrors(errors);
    }
  }
  if (errors.isEmpty())
    return true;
  // A false FinalCheck still fails the page; it only suppresses the message box and the focus
  // move.
  if (FinalCheck(errors)) {
    QStringList lines;
    for (const TFieldError& error : errors)
      lines.append(error.Text);
    FDialogs.ShowMessage(this, TMessageKind::Information, lines.join(u"\r\n"_s));
    // The QPointer is null if the control was destroyed meanwhile, so focus is moved only to a
    // control that still exists.
    if (errors.first().Control)
      errors.first().Control->setFocus();
  }
  return false;
}

void TfrSyncBase::ValidateFields(QList<TFieldError>&) {}

void TfrSyncBase::AdjustItemErrors(QList<TFieldError>&) {}

bool TfrSyncBase::FinalCheck(QList<TFieldError>&) {
  return true;
}

bool TfrSyncBase::AcceptsSyncItem(TCustomSync*) const {
  return true;
}

void TfrSyncBase::Translate(QList<TFieldError>& errors, const QString& message,
                            const QString& text, QWidget* control) {
  for (TFieldError& error : errors)
    if (error.Text == message) {
      error.Text = text;
      error.Control = control;
    }
}

void TfrSyncBase::Attach(QList<TFieldError>& errors, const QString& message, QWidget* control) {
  for (TFieldError& error : errors)
    if (error.Text == message)
      error.Control = control;
}

QString SummaryLine(const QString& caption, const QString& value) {
  return FormatMsg(u"    %1: %2"_s, caption, value);
}

QString SummaryLine(const QString& caption) {
  return FormatMsg(u"    %1"_s, caption);
}

QString PlainCaption(QString caption) {
  caption.remove(u'&');
  return caption;
}

}  // namespace qvpsync
