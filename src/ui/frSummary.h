#pragma once

#include "ui/frSyncBase.h"

class QPlainTextEdit;

namespace qvpsync {

// The summary of the settings before the operation runs (Finish starts it).
class TfrSummary : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrSummary(IDialogService& dialogs, QWidget* parent = nullptr);
  void SetLines(const QStringList& lines);
  QStringList Lines() const;

private:
  QPlainTextEdit* FText;
};

}  // namespace qvpsync
