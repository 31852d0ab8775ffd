#pragma once

#include "ui/frSyncBase.h"

class QLabel;
class QPlainTextEdit;

namespace qvpsync {

// The summary of the settings before the operation runs (Finish starts it).
class TfrSummary : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrSummary(IDialogService& dialogs, QWidget* parent = nullptr);
  // A caption in the setup replaces the heading (a wizard whose Finish runs nothing says so).
  void ApplySetup(const TPageSetup& setup) override;
  void SetLines(const QStringList& lines);
  QStringList Lines() const;

private:
  QLabel* FHeading;
  QPlainTextEdit* FText;
};

}  // namespace qvpsync
