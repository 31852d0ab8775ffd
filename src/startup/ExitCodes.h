#pragma once

#include <QList>
#include <QString>

namespace qvpsync {

// The exit code of a run is a message number: the last numbered error of the run, else the last
// numbered information, status or warning entry, else 6 (DefaultExitCode in platform/ExitStatus.h:
// the normal outcome of a successful run). Codes below 10 are informational, except 2.

// An exception that was not logged with a number of its own.
inline constexpr int MsgNoUnexpectedFailure = 10;
// Settings rejected before the operation started (command line, log keys, run type).
inline constexpr int MsgNoInvalidSettings = 11;

// One exit code and what it means.
struct TExitCodeInfo {
  int Code = 0;
  QString Meaning;
};

// The codes of one area of the program (a code may appear in several areas).
struct TExitCodeGroup {
  QString Area;
  QList<TExitCodeInfo> Codes;
};

// Every exit code the program can end with, grouped by where it arises, in the order the help
// text shows them.
const QList<TExitCodeGroup>& ExitCodeGroups();

// One message number above 255 and the exit status that stands for it.
struct TExitStatusMapping {
  int Code = 0;
  int Status = 0;
};

// The message numbers above 255 and their exit statuses (ProcessExitStatus), in the order the
// help text shows them.
const QList<TExitStatusMapping>& LargeExitCodeMappings();

}  // namespace qvpsync
