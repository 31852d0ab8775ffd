#include "platform/Console.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace qvpsync {

namespace {

// Blocks SIGPIPE on this thread while it lives, so a reader that went away makes write() fail with
// EPIPE instead of ending the process; a SIGPIPE raised meanwhile is consumed before unblocking.
class TSigPipeBlock {
public:
  TSigPipeBlock() {
    sigemptyset(&FPipe);
    sigaddset(&FPipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    FWasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &FPipe, &FOld);
  }
  TSigPipeBlock(const TSigPipeBlock&) = delete;
  TSigPipeBlock& operator=(const TSigPipeBlock&) = delete;
  ~TSigPipeBlock() {
    if (FRaised && !FWasPending) {
      const timespec none{0, 0};
      while (sigtimedwait(&FPipe, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }
  void NoteEpipe() { FRaised = true; }

private:
  sigset_t FPipe;
  sigset_t FOld;
  bool FWasPending = false;
  bool FRaised = false;
};

}  // namespace

TStandardStreamConsole::TStandardStreamConsole(int fd) : FFd(fd) {}

bool TStandardStreamConsole::IsAvailable() {
  if (FAvailable < 0) {
    const int flags = ::fcntl(FFd, F_GETFL);
    FAvailable = (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) ? 1 : 0;
  }
  return FAvailable == 1;
}

void TStandardStreamConsole::WriteLn(const QString& text) {
  if (!IsAvailable())
    return;
  QByteArray bytes = text.toUtf8();
  bytes.append('\n');
  TSigPipeBlock sigPipeBlock;
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t n =
        ::write(FFd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EPIPE)
      sigPipeBlock.NoteEpipe();
    if (n <= 0)
      return;  // a closed pipe or full disk: the echo is best effort
    written += n;
  }
}

IConsole& StandardOutput() {
  static TStandardStreamConsole console(STDOUT_FILENO);
  return console;
}

IConsole& StandardError() {
  static TStandardStreamConsole console(STDERR_FILENO);
  return console;
}

}  // namespace qvpsync
