/*
 * Shows a running operation as it reports. Prepare resets the page for a run. ShowReport (and
 * AddLogLine for one line) adds worker lines to FOutput and makes the tree list mirror FOutput's
 * retained lines row for row, which SelectedText depends on to map rows back. ShowProgress updates
 * the status, the current bar and, through TOverallProgress, the overall bar. Finish completes the
 * bars and enables the log viewer.
 */
#include "ui/frProgress.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <limits>

#include "base/FormatMsg.h"
#include "ui/fmTextViewer.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The line's level is kept on column 0 under this role.
constexpr int LevelRole = Qt::UserRole;

// QProgressBar takes int, so larger values are clamped: 5,000,000,000 becomes 2,147,483,647.
int BarValue(qint64 value) {
  return value > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                 : static_cast<int>(value);
}

}  // namespace

// Ends with Prepare({}), so a new page is already in the reset state.
TfrProgress::TfrProgress(IDialogService& dialogs, QWidget* parent) : TfrSyncBase(dialogs, parent) {
  setObjectName(u"frProgress"_s);
  FStatus = new QLabel(this);
  FStatus->setObjectName(u"lblStatus"_s);
  FStatus->setWordWrap(true);
  FCurrentLabel = new QLabel(this);
  FCurrent = new QProgressBar(this);
  FCurrent->setObjectName(u"pbCurrent"_s);
  FOverallLabel = new QLabel(this);
  FOverallBar = new QProgressBar(this);
  FOverallBar->setObjectName(u"pbOverall"_s);
  FList = new QTreeWidget(this);
  FList->setObjectName(u"lvOutput"_s);
  FList->setRootIsDecorated(false);
  FList->setHeaderLabels({u"Date/Time"_s, u"Message"_s});
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FList->setUniformRowHeights(true);
  // A fixed date column: sizing it to its contents would measure every line on every addition.
  FList->header()->resizeSection(
      0, fontMetrics().horizontalAdvance(u"0000-00-00 00:00:00"_s) + 2 * fontMetrics().height());
  FCounts = new QLabel(this);
  FCounts->setObjectName(u"lblCounts"_s);
  FExitStatus = new QLabel(this);
  FExitStatus->setObjectName(u"lblExitStatus"_s);
  FExitStatus->setWordWrap(true);
  FCopy = new QPushButton(u"Cop&y Selected To Clipboard"_s, this);
  FCopy->setObjectName(u"btnCopySelected"_s);
  FShowLog = new QPushButton(u"Show &log"_s, this);
  FShowLog->setObjectName(u"btnShowLog"_s);
  // Stays disabled until Finish receives a log file name.
  FShowLog->setEnabled(false);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(FCounts, 1);
  buttons->addWidget(FCopy);
  buttons->addWidget(FShowLog);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FStatus);
  layout->addWidget(FCurrentLabel);
  layout->addWidget(FCurrent);
  layout->addWidget(FOverallLabel);
  layout->addWidget(FOverallBar);
  layout->addWidget(FList, 1);
  layout->addLayout(buttons);
  layout->addWidget(FExitStatus);
  connect(FCopy, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(SelectedText()); });
  connect(FShowLog, &QPushButton::clicked, this, &TfrProgress::ShowLog);
  Prepare({});
}

// The overall range is at least 0..1, because a 0..0 range would make QProgressBar show a busy
// indicator when there are no indicators.
void TfrProgress::Prepare(const QStringList& overallIndicators) {
  FOutput.Clear();
  FList->clear();
  FOverall = TOverallProgress(overallIndicators);
  // Clearing FLastStatus means the next status always differs and is written.
  FLastStatus.clear();
  FStatus->clear();
  FCurrent->setVisible(false);
  FCurrentLabel->setVisible(false);
  FOverallBar->setRange(0, std::max(1, FOverall.Size()));
  FOverallBar->setValue(0);
  FOverallLabel->setText(FormatMsg(u"Overall Progress: %1"_s, QString()));
  FCounts->setText(FormatMsg(u"Errors: %1   Warnings: %2"_s, 0, 0));
  FExitStatus->clear();
  FShowLog->setEnabled(false);
}

// Column 0 gets the time and column 1 the text. Errors and warnings also get a standard icon.
QTreeWidgetItem* TfrProgress::NewItem(const TRunOutputLine& line) {
  auto* item = new QTreeWidgetItem({line.Time.toString(u"yyyy-MM-dd hh:mm:ss"_s), line.Text});
  item->setData(0, LevelRole, static_cast<int>(line.Level));
  item->setToolTip(1, line.Text);  // a long line is elided in its column
  if (line.Level == TEventLevel::alError)
    item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxCritical));
  else if (line.Level == TEventLevel::alWarning)
    item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
  return item;
}

void TfrProgress::ShowReport(const TRunUpdate& report) {
  if (!report.Lines.isEmpty()) {
    for (const TRunLogLine& line : report.Lines)
      FOutput.Add(line.Time, line.Level, line.Text);
    // The list mirrors the output's last lines: drop from its top what the output dropped, then
    // add the new lines that remain.
    const auto kept = static_cast<int>(FOutput.Lines().size());
    // For example, with 1000 lines kept and shown, a report of 30 gives added 30, stay 970 and
    // drop 30. A report of 1500 gives added 1000, stay 0, and the whole list is replaced. Five
    // lines into an empty page drop nothing.
    const int added = std::min(static_cast<int>(report.Lines.size()), kept);
    const int stay = kept - added;
    const int drop = FList->topLevelItemCount() - stay;
    for (int i = 0; i < drop; ++i)
      delete FList->takeTopLevelItem(0);
    QList<QTreeWidgetItem*> items;
    for (auto it = FOutput.Lines().end() - added; it != FOutput.Lines().end(); ++it)
      items.append(NewItem(*it));
    FList->addTopLevelItems(items);
    FList->scrollToBottom();
    FCounts->setText(
        FormatMsg(u"Errors: %1   Warnings: %2"_s, FOutput.ErrorCount(), FOutput.WarningCount()));
  }
  // The status is applied after the lines, so the bars reflect the latest state.
  if (report.Status)
    ShowProgress(report.Status->Text, report.Status->Position, report.Status->Size);
}

void TfrProgress::AddLogLine(const TRunLogLine& line) {
  ShowReport(TRunUpdate{{line}, std::nullopt});
}

// Position and size appear only when size is positive. The bar clamps position to size, so 120 of
// 100 shows a full bar while the text still says 120.
void TfrProgress::ShowProgress(const QString& status, qint64 position, qint64 size) {
  QString text = FormatMsg(u"Status: %1"_s, status);
  if (size > 0)
    text = FormatMsg(u"Status: %1 @ %2 of %3"_s, status, QString::number(position),
                     QString::number(size));
  // The label is rewritten only when its text changes.
  if (text != FLastStatus) {
    FLastStatus = text;
    FStatus->setText(text);
  }
  FCurrent->setVisible(size > 0);
  FCurrentLabel->setVisible(size > 0);
  if (size > 0) {
    FCurrent->setRange(0, BarValue(size));
    FCurrent->setValue(BarValue(std::min(position, size)));
    FCurrentLabel->setText(FormatMsg(u"Current Progress: %1"_s, status));
  }
  // The overall bar moves only when Pass accepts this status, and then takes FOverall's position.
  if (FOverall.Pass(status)) {
    FOverallBar->setValue(FOverall.Position());
    FOverallLabel->setText(FormatMsg(u"Overall Progress: %1"_s, status));
  }
}

// The overall bar jumps to its maximum whatever steps were passed. Show log is enabled only when a
// log file name is given.
void TfrProgress::Finish(int exitCode, const QString& logFile, qint64 logOffset) {
  FOverall.Complete();
  FOverallBar->setValue(FOverallBar->maximum());
  FOverallLabel->setText(FormatMsg(u"Overall Progress: %1"_s, u"Process Complete"_s));
  FCurrent->setVisible(false);
  FCurrentLabel->setVisible(false);
  FExitStatus->setText(ExitCodeText(exitCode));
  FLogFile = logFile;
  FLogOffset = logOffset;
  FShowLog->setEnabled(!logFile.isEmpty());
}

QStringList TfrProgress::OutputTexts() const {
  QStringList texts;
  for (int i = 0; i < FList->topLevelItemCount(); ++i)
    texts.append(FList->topLevelItem(i)->text(1));
  return texts;
}

// The list is the tail of FOutput, so row i is output line size - rows + i. The subtraction gives
// the offset of the list's first row in the output.
QString TfrProgress::SelectedText() const {
  QStringList lines;
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = FList->topLevelItem(i);
    if (!item->isSelected())
      continue;
    const auto index = FOutput.Lines().size() - static_cast<std::size_t>(FList->topLevelItemCount()) +
                       static_cast<std::size_t>(i);
    lines.append(ClipboardLine(FOutput.Lines()[index]));
  }
  return lines.join(u'\n');
}

// Shows the log from FLogOffset on, decoded as UTF-8. If the file cannot be opened, the viewer
// shows the error text instead.
void TfrProgress::ShowLog() {
  QFile file(FLogFile);
  QString text;
  if (file.open(QIODevice::ReadOnly)) {
    file.seek(FLogOffset);
    text = QString::fromUtf8(file.readAll());
  } else {
    text = FormatMsg(u"Cannot read the file \"%1\": %2"_s, FLogFile, file.errorString());
  }
  TfmTextViewer viewer(FormatMsg(u"Log: %1"_s, FLogFile), text, window());
  viewer.exec();
}

}  // namespace qvpsync
