#pragma once

#include <QString>

namespace qvpsync {

// Whether the program was asked for its help text: one of the arguments (argv after the program
// path) is exactly "--help" or "-h". These are not keys of the command line: a run that asks for
// help does nothing else.
bool IsHelpRequest(int argc, const char* const* argv);

// The help text: usage, the run types, the keys each run type accepts with the run-wide keys
// explained, the exit codes grouped by area, the exit statuses of the numbers above 255 and the
// environment the program reads. Lines end with '\n'; the text ends with one.
QString HelpText();

}  // namespace qvpsync
