#include <cstdio>

#include <QCoreApplication>
#include <QTextStream>

#include "ServiceCommands.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTextStream in(stdin);
  QTextStream out(stdout);
  QTextStream err(stderr);
  const int status = qvpsync::RunServiceCommand(app.arguments().mid(1), in, out, err);
  out.flush();
  err.flush();
  return status;
}
