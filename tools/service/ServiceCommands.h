#pragma once

#include <QStringList>
#include <QTextStream>

namespace qvpsync {

// The qvpsync-service command line (usage in UsageText()). `args` excludes the program name.
// `serve` runs the event loop of the QCoreApplication that must exist; the others return at
// once; `--help` (or `-h`, `help`) prints the usage on `out`. Returns the process exit status:
// 0 success, 1 failure, 2 usage error.
int RunServiceCommand(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err);

QString UsageText();

// The folder of the default SQLite store: the systemd unit's StateDirectory.
inline const QString DefaultStateDirectory = QStringLiteral("/var/lib/qvpsync-service");

}  // namespace qvpsync
