#pragma once

namespace qvpsync {

// The exit code of a run that logged no numbered entry: the normal outcome of a successful run.
inline constexpr int DefaultExitCode = 6;

// The run's exit code: a message number (may exceed 255). The run log sets it when it commits;
// the main sequence reads it at the end. Not synchronised.
class TProcessExitCode {
public:
  int Value() const { return FValue; }
  void Set(int value) { FValue = value; }
  // A code still 0 at the end of the run becomes DefaultExitCode.
  void ApplyDefault() {
    if (FValue == 0)
      FValue = DefaultExitCode;
  }

private:
  int FValue = 0;
};

// The process exit status for an exit code. 0 to 255 pass unchanged; the larger message numbers
// take free values: 1101->241, 1102->242, 1103->243, 1104->244, 501->245, 2002->246. Any other
// number outside 0..255 gives 255. The full number stays in the log, the event record and the
// "ExitCode: %1" line.
int ProcessExitStatus(int exitCode);

}  // namespace qvpsync
