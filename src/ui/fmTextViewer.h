#pragma once

#include <QDialog>

namespace qvpsync {

// A window that shows a text read-only, with "Close" (the run's log, the driver information) or
// another caption ("OK" of the unresolved log's summaries).
class TfmTextViewer : public QDialog {
  Q_OBJECT

public:
  TfmTextViewer(const QString& title, const QString& text, QWidget* parent = nullptr,
                const QString& closeCaption = QStringLiteral("&Close"));
};

}  // namespace qvpsync
