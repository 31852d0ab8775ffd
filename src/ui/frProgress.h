#pragma once

#include <QString>

#include "desktop/RunProgress.h"
#include "desktop/SyncProcessRunThread.h"
#include "ui/frSyncBase.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qvpsync {

// The page of a running operation: the current and overall bars, the status, the output (at most
// 1000 lines, errors and warnings marked and counted), and once the run has ended its exit status
// and "Show log".
class TfrProgress : public TfrSyncBase {
  Q_OBJECT

public:
  explicit TfrProgress(IDialogService& dialogs, QWidget* parent = nullptr);

  // Before a run: the output emptied, the counters reset, the overall indicators given.
  void Prepare(const QStringList& overallIndicators);
  // Shows what the worker reported: its log lines (of many, only the last 1000 are listed, all
  // counted) and its latest status.
  void ShowReport(const TRunUpdate& report);
  void AddLogLine(const TRunLogLine& line);
  void ShowProgress(const QString& status, qint64 position, qint64 size);
  // The run has ended: the overall bar completed ("Process Complete"), the current bar hidden, the
  // exit status shown; "Show log" opens logFile from byte logOffset on.
  void Finish(int exitCode, const QString& logFile, qint64 logOffset);

  const TRunOutput& Output() const { return FOutput; }
  int ErrorCount() const { return FOutput.ErrorCount(); }
  int WarningCount() const { return FOutput.WarningCount(); }
  // The texts of the output list, top to bottom.
  QStringList OutputTexts() const;
  // "Copy Selected To Clipboard"'s text for the selected lines.
  QString SelectedText() const;

private:
  void ShowLog();
  QTreeWidgetItem* NewItem(const TRunOutputLine& line);

  TRunOutput FOutput;
  TOverallProgress FOverall;
  QString FLastStatus;
  QString FLogFile;
  qint64 FLogOffset = 0;
  QLabel* FStatus;
  QLabel* FCurrentLabel;
  QProgressBar* FCurrent;
  QLabel* FOverallLabel;
  QProgressBar* FOverallBar;
  QTreeWidget* FList;
  QLabel* FCounts;
  QLabel* FExitStatus;
  QPushButton* FCopy;
  QPushButton* FShowLog;
};

}  // namespace qvpsync
