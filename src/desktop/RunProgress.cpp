/*
 * Works out what the run page shows and reports. TRunOutput keeps a bounded list of log lines and
 * counts errors and warnings, and TOverallProgress advances through an ordered list of status
 * indicators. The free functions turn counts and message numbers into the completion message, the
 * exit code and its text.
 */
#include "desktop/RunProgress.h"

#include "base/FormatMsg.h"
#include "platform/ExitStatus.h"
#include "startup/ExitCodes.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

// The counts include lines later dropped. Returns true when the oldest line was dropped because
// the list grew past MaxLines, so the caller can drop its first shown row.
bool TRunOutput::Add(const QDateTime& time, TEventLevel level, const QString& text) {
  if (level == TEventLevel::alError)
    ++FErrorCount;
  else if (level == TEventLevel::alWarning)
    ++FWarningCount;
  QString line = text;
  line.remove(u'\t');
  FLines.push_back({time, level, line});
  if (FLines.size() <= MaxLines)
    return false;
  FLines.pop_front();
  return true;
}

void TRunOutput::Clear() {
  FLines.clear();
  FErrorCount = 0;
  FWarningCount = 0;
}

QString ClipboardLine(const TRunOutputLine& line) {
  QString text = line.Text;
  if (line.Level == TEventLevel::alError)
    text = u"Error: "_s + text;
  else if (line.Level == TEventLevel::alWarning)
    text = u"Warning: "_s + text;
  // The time and the level-prefixed text are separated by a tab; tabs were already stripped from
  // the text in Add.
  return line.Time.toString(u"yyyy-MM-dd hh:mm:ss"_s) + u'\t' + text;
}

// FSize keeps the original count, so the position is always measured against the full list.
TOverallProgress::TOverallProgress(QStringList indicators)
    : FRemaining(std::move(indicators)), FSize(static_cast<int>(FRemaining.size())) {}

// An unknown or already passed status returns false. A found one is removed together with every
// indicator before it; for example, with 4 indicators, passing the third leaves 1 and sets the
// position to 3.
bool TOverallProgress::Pass(const QString& status) {
  const qsizetype index = FRemaining.indexOf(status);
  if (index < 0)
    return false;
  FRemaining.remove(0, index + 1);
  FPosition = FSize - static_cast<int>(FRemaining.size());
  return true;
}

// Only a run without errors or warnings offers closing (the third member true). For example, 2
// errors and 0 warnings give an Error with "…Completed, but with 2 error(s).".
TCompletionMessage CompletionMessage(const QString& processTitle, int errors, int warnings) {
  if (errors == 0 && warnings == 0)
    return {TMessageKind::Information,
            FormatMsg(u"%1 Complete.  Do You Want to Close the Window?"_s, processTitle), true};
  if (errors > 0 && warnings > 0)
    return {TMessageKind::Error,
            FormatMsg(u"%1 Completed, but with %2 errors(s) and %3 warning(s)."_s, processTitle,
                      errors, warnings),
            false};
  if (errors == 0)
    return {TMessageKind::Warning,
            FormatMsg(u"%1 Completed, but with %2 warning(s)."_s, processTitle, warnings), false};
  return {TMessageKind::Error,
          FormatMsg(u"%1 Completed, but with %2 error(s)."_s, processTitle, errors), false};
}

// Zero message numbers are ignored; for each kind the latest nonzero number wins, and every
// non-error level counts as info.
void TRunExitCode::Note(TEventLevel level, int msgNo) {
  if (msgNo == 0)
    return;
  if (level == TEventLevel::alError)
    FErrorCode = msgNo;
  else
    FInfoCode = msgNo;
}

int TRunExitCode::Value() const {
  // A positive error code takes precedence over the info code; when neither is positive,
  // DefaultExitCode is returned.
  const int code = FErrorCode > 0 ? FErrorCode : FInfoCode;
  return code > 0 ? code : DefaultExitCode;
}

QString ExitCodeText(int code) {
  QString meaning = u"unknown"_s;
  // The first code that matches, searching the groups in order, gives the meaning; with no match
  // the text says "unknown".
  for (const TExitCodeGroup& group : ExitCodeGroups()) {
    for (const TExitCodeInfo& info : group.Codes)
      if (info.Code == code) {
        meaning = info.Meaning;
        break;
      }
    if (meaning != u"unknown"_s)
      break;
  }
  return FormatMsg(u"Exit status %1: %2"_s, code, meaning);
}

}  // namespace qvpsync
