/*
 * Implements the dialog service with Qt widgets. Every message box carries the application title
 * and shows its text with line ends turned into plain "\n". Questions use the question icon for
 * informational kinds, and they default to the harmless answer. The file and directory choosers
 * use Qt's own dialogs rather than native ones, and they return an empty string when nothing is
 * chosen.
 */
#include "ui/WidgetsDialogService.h"

#include <QFileDialog>
#include <QMessageBox>

#include "ui/AppTitle.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// "\r\n" is replaced first so that it becomes one line end rather than two. For example,
// "a\r\nb\rc" becomes "a\nb\nc".
QString Shown(const QString& text) {
  QString shown = text;
  shown.replace(u"\r\n"_s, u"\n"_s);
  shown.replace(u'\r', u'\n');
  return shown;
}

// Information, and any value outside the listed cases, gets the information icon.
QMessageBox::Icon IconOf(TMessageKind kind) {
  switch (kind) {
    case TMessageKind::Warning:
      return QMessageBox::Warning;
    case TMessageKind::Error:
      return QMessageBox::Critical;
    case TMessageKind::Information:
      break;
  }
  return QMessageBox::Information;
}

QString FileDialog(QWidget* parent, const TFileChoice& choice, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(parent, choice.Title, choice.StartPath, choice.Filter);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(mode);
  // Opening requires an existing file, while saving accepts any name. The default suffix is added
  // to a name typed without one.
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  dialog.setDefaultSuffix(choice.DefaultSuffix);
  // A cancelled dialog and an accepted one with no selection both give an empty string.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return {};
  return dialog.selectedFiles().first();
}

}  // namespace

void TWidgetsDialogService::ShowMessage(QWidget* parent, TMessageKind kind, const QString& text) {
  QMessageBox box(IconOf(kind), ApplicationTitle(), Shown(text), QMessageBox::Ok, parent);
  box.exec();
}

bool TWidgetsDialogService::AskYesNo(QWidget* parent, TMessageKind kind,
                                     const QString& question) {
  // An informational question is shown with the question icon; warnings and errors keep their own
  // icons.
  QMessageBox box(kind == TMessageKind::Information ? QMessageBox::Question : IconOf(kind),
                  ApplicationTitle(), Shown(question), QMessageBox::Yes | QMessageBox::No,
                  parent);
  // No is the default, so pressing Enter declines.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

TAnswer TWidgetsDialogService::AskYesNoCancel(QWidget* parent, TMessageKind kind,
                                              const QString& question) {
  QMessageBox box(kind == TMessageKind::Information ? QMessageBox::Question : IconOf(kind),
                  ApplicationTitle(), Shown(question),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
  // Escape, closing the box and any unexpected result all map to Cancel.
  box.setDefaultButton(QMessageBox::Cancel);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return TAnswer::Yes;
    case QMessageBox::No:
      return TAnswer::No;
    default:
      return TAnswer::Cancel;
  }
}

QString TWidgetsDialogService::ChooseOpenFile(QWidget* parent, const TFileChoice& choice) {
  return FileDialog(parent, choice, QFileDialog::AcceptOpen);
}

QString TWidgetsDialogService::ChooseSaveFile(QWidget* parent, const TFileChoice& choice) {
  return FileDialog(parent, choice, QFileDialog::AcceptSave);
}

QString TWidgetsDialogService::ChooseDirectory(QWidget* parent, const QString& title,
                                               const QString& startDirectory) {
  QFileDialog dialog(parent, title, startDirectory);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  // The result is empty on cancel, as with the file choosers.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return {};
  return dialog.selectedFiles().first();
}

}  // namespace qvpsync
