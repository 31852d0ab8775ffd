#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>

#include "desktop/DialogService.h"
#include "log/EventLevel.h"

namespace qvpsync {

// One line of a run's output.
struct TRunOutputLine {
  QDateTime Time;  // local
  TEventLevel Level = TEventLevel::alInformation;
  QString Text;    // without TABs
};

// The output of one run as the progress page lists it: at most MaxLines lines (adding one more
// drops the oldest), and the errors and warnings counted over the whole run.
class TRunOutput {
public:
  static constexpr int MaxLines = 1000;

  // Adds a line (TABs removed); returns whether the oldest line was dropped to make room.
  bool Add(const QDateTime& time, TEventLevel level, const QString& text);
  void Clear();
  const std::deque<TRunOutputLine>& Lines() const { return FLines; }
  int ErrorCount() const { return FErrorCount; }
  int WarningCount() const { return FWarningCount; }

private:
  std::deque<TRunOutputLine> FLines;
  int FErrorCount = 0;
  int FWarningCount = 0;
};

// A line as "Copy Selected To Clipboard" writes it: date/time, TAB, the text with "Error: " or
// "Warning: " before it for those levels.
QString ClipboardLine(const TRunOutputLine& line);

// The overall bar: the status texts the operation passes through (its overall progress
// indicators). A status equal to one of the remaining indicators advances the bar to it and drops
// the indicators up to it.
class TOverallProgress {
public:
  explicit TOverallProgress(QStringList indicators = {});
  // True when status was one of the remaining indicators.
  bool Pass(const QString& status);
  int Position() const { return FPosition; }
  int Size() const { return FSize; }
  void Complete() { FPosition = FSize; }

private:
  QStringList FRemaining;
  int FPosition = 0;
  int FSize = 0;
};

// What the wizard says when its operation has ended.
struct TCompletionMessage {
  TMessageKind Kind = TMessageKind::Information;
  QString Text;
  bool AskToClose = false;  // a Yes/No question: Yes closes the wizard
};
// No errors and no warnings: "%1 Complete.  Do You Want to Close the Window?" (a question);
// otherwise "%1 Completed, but with %2 errors(s) and %3 warning(s).", "%1 Completed, but with %2
// warning(s)." or "%1 Completed, but with %2 error(s)." in a warning box (no errors) or an error
// box. %1 is the process title.
TCompletionMessage CompletionMessage(const QString& processTitle, int errors, int warnings);

// The run's exit code by the run log's rule, from the message numbers of its entries: the last
// numbered error, else the last numbered other entry, else 6.
class TRunExitCode {
public:
  void Note(TEventLevel level, int msgNo);
  int Value() const;

private:
  int FErrorCode = 0;
  int FInfoCode = 0;
};

// "Exit status %1: %2" with the code and its meaning from the table of exit codes (the first
// area that lists it); the meaning is "unknown" for a code the table lacks.
QString ExitCodeText(int code);

}  // namespace qvpsync
