#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include <malloc.h>
#include <sys/stat.h>

#include "ServiceCommands.h"

int main(int argc, char** argv) {
  // Every call moves buffers of hundreds of kilobytes. Left to itself the allocator maps and
  // unmaps such blocks, or gives the heap's top back to the system, call after call, and each
  // time the pages must be faulted in and cleared again.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  // What the service writes (its store above all) is for its own user only, whatever the umask
  // of the shell that started it.
  ::umask(077);
  QCoreApplication app(argc, argv);
  QTextStream in(stdin);
  QTextStream out(stdout);
  QTextStream err(stderr);
  const int status = qvpsync::RunServiceCommand(app.arguments().mid(1), in, out, err);
  out.flush();
  err.flush();
  return status;
}
