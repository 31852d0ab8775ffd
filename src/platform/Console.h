#pragma once

#include <QString>

namespace qvpsync {

// A line-oriented text output: the caller's console (standard output) for the progress echo and
// the "ExitCode: %1" line, standard error for problems that cannot go into the run log.
// Best effort: a write that fails is dropped, nothing is thrown.
class IConsole {
public:
  virtual ~IConsole() = default;
  // Writes Text and a line end (UTF-8).
  virtual void WriteLn(const QString& text) = 0;
};

// Writes to a standard descriptor (1 or 2) when it is open for writing; otherwise stays silent.
// Not synchronised: use from one thread at a time.
class TStandardStreamConsole final : public IConsole {
public:
  explicit TStandardStreamConsole(int fd);
  void WriteLn(const QString& text) override;
  // Whether the descriptor was found open for writing (tested once, on first use).
  bool IsAvailable();

private:
  int FFd;
  int FAvailable = -1;  // -1 not yet tested, 0 no, 1 yes
};

// The process's standard output and standard error.
IConsole& StandardOutput();
IConsole& StandardError();

}  // namespace qvpsync
