#pragma once

#include "desktop/DialogService.h"

namespace qvpsync {

// The dialog service of the real desktop: Qt's message boxes and its own (non-native) file and
// directory choosers. The only place of the program that shows them directly. Texts written with
// "\r\n" line ends are shown with plain line ends.
class TWidgetsDialogService final : public IDialogService {
public:
  void ShowMessage(QWidget* parent, TMessageKind kind, const QString& text) override;
  bool AskYesNo(QWidget* parent, TMessageKind kind, const QString& question) override;
  TAnswer AskYesNoCancel(QWidget* parent, TMessageKind kind, const QString& question) override;
  QString ChooseOpenFile(QWidget* parent, const TFileChoice& choice) override;
  QString ChooseSaveFile(QWidget* parent, const TFileChoice& choice) override;
  QString ChooseDirectory(QWidget* parent, const QString& title,
                          const QString& startDirectory) override;
};

}  // namespace qvpsync
